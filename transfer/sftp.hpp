// SFTP client: SSH with password login to a server whose host key is known.
// The position in the remote tree is kept here, in PathPrefix; the server is
// never told to change folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "transfer/curl_session.hpp"
#include "transfer/ftp_wrapper.hpp"
#include "transfer/host_keys.hpp"

namespace brevantis::transfer {

class SFTP : public FTPWrapper {
 public:
  SFTP(std::string host, std::string user, std::string password, int64_t port, KnownHosts knownHosts);

  Status ChangeDir(const std::string& name) override;
  Status Close() override;
  Status Connect() override;
  Status CreateDir(const std::string& name) override;
  Status WriteFile(const std::string& name, DataSource& data) override;
  Status RemovePartial(const std::string& name) override;

  // Moves PathPrefix: ".." to the parent, anything else appended and cleaned
  // (a leading "/" in name does not make the result absolute).
  void ModifyPath(const std::string& name);

  // Connects only as far as reading the server's host key; no password is
  // sent.
  Result<HostKey> ReadHostKey();

  std::string Host;
  std::string User;
  std::string Password;
  int64_t Port = 21;
  std::string PathPrefix;

 private:
  static int OnHostKey(void* self, int keyType, const char* key, size_t length);
  Result<std::string> Url(const std::string& path) const;
  // One SFTP command ("mkdir", "rm") on a path relative to the session's
  // starting folder.
  Status Command(const std::string& command, const std::string& path);
  // Whether the path names a file on the server (true where that cannot be
  // told).
  bool Exists(const std::string& path);

  KnownHosts knownHosts_;
  std::unique_ptr<CurlSession> Connection;
  std::optional<HostKey> seenKey_;
  std::string keyError_;
  bool onlyReadKey_ = false;
};

}  // namespace brevantis::transfer
