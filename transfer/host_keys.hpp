// Known SSH host keys: the user's ~/.ssh/known_hosts and the program's own
// file in the user's configuration folder. A server's key must be listed in
// one of them for an SFTP connection to go on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace brevantis::transfer {

// A server's public host key in SSH wire form.
struct HostKey {
  std::string blob;  // raw bytes
  std::string Type() const;         // e.g. "ssh-ed25519", read from the key itself
  std::string Fingerprint() const;  // "SHA256:" + unpadded base64 of the key's SHA-256
  std::string Base64() const;
};

struct HostKeyCheck {
  bool known = false;  // listed for this host and port
  // The host is listed with another key of this key's type (or this key is
  // revoked). A key of a type not listed for the host is unknown, not
  // changed: servers hold keys of several types, and a client may have
  // seen only one of them.
  bool changed = false;
};

class KnownHosts {
 public:
  // files: read in this order; ownFile: the program's file (read as well,
  // and the only file ever written).
  KnownHosts(std::vector<std::filesystem::path> files, std::filesystem::path ownFile);

  // The user's ~/.ssh/known_hosts and <programDir>/known_hosts, where
  // programDir is the program's folder in the user's configuration folder.
  static KnownHosts ForUser(const std::filesystem::path& programDir);

  // The name under which known_hosts files list a server: "host" for port
  // 22, "[host]:port" otherwise.
  static std::string HostPattern(const std::string& host, int64_t port);

  HostKeyCheck Check(const std::string& host, int64_t port, const HostKey& key) const;
  // The keys listed for host and port and not revoked, the type a client
  // should ask the server for first (as OpenSSH orders them) in front.
  std::vector<HostKey> TrustedKeys(const std::string& host, int64_t port) const;
  // Records the key as the trusted key of its type for host and port in the
  // program's own file (an earlier entry of that host and type there is
  // replaced).
  Status Trust(const std::string& host, int64_t port, const HostKey& key) const;

  const std::filesystem::path& OwnFile() const { return ownFile_; }

 private:
  std::vector<std::filesystem::path> files_;
  std::filesystem::path ownFile_;
};

// The German message for a key that is not trusted.
std::string UntrustedKeyMessage(const std::string& host, int64_t port, const HostKey& key,
                                const HostKeyCheck& check);

}  // namespace brevantis::transfer
