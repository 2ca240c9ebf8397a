// SFTP client: SSH with password login to a server whose host key is known.
// The position in the remote tree is kept here, in PathPrefix; the server is
// never told to change folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "transfer/ftp_wrapper.hpp"
#include "transfer/host_keys.hpp"
#include "transfer/sftp_session.hpp"
#include "transfer/ssh_connection.hpp"

namespace brevantis::transfer {

class SFTP : public FTPWrapper {
 public:
  // ChangeDir enters only a folder that exists (".." always).
  SFTP(std::string host, std::string user, std::string password, int64_t port, KnownHosts knownHosts);

  Status ChangeDir(const std::string& name) override;
  Status Close() override;
  Status Connect() override;
  Status CreateDir(const std::string& name) override;
  Status WriteFile(const std::string& name, DataSource& data) override;
  void Upcoming(const std::string& name) override;
  Status RemovePartial(const std::string& name) override;
  Result<std::vector<std::optional<RemoteFile>>> Describe(const std::vector<std::string>& names) override;
  Result<std::string> CurrentFolder() override;
  Status RemoveDir(const std::string& name) override;
  Status RemoveFile(const std::string& name) override;

  // Moves PathPrefix: a name with a leading "/" replaces it (absolute, from
  // the server's root), anything else is appended and cleaned (".." to the
  // parent); a relative prefix starts at the login folder.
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
  // The host name and port as checked for a URL; the error names a bad one.
  Status CheckAddress() const;
  // Opens the SSH connection as far as the checked host key; the error
  // names an untrusted key.
  Status OpenChecked(const std::string& preferredKeyTypes);
  // The path as the server reads it: absolute, or relative to the login
  // folder.
  static std::string Remote(const std::string& path);
  // Whether the path names a file on the server (true where that cannot be
  // told).
  bool Exists(const std::string& path);
  // Ends the connection where a request failed in a way that leaves it
  // unusable, noting the file opened ahead for RemovePartial.
  void DropIfBroken(const Status& status);
  std::string Target(const std::string& name) const;

  KnownHosts knownHosts_;
  std::unique_ptr<SshConnection> ssh_;
  std::unique_ptr<SftpSession> Connection;
  std::string upcoming_;
  // The file opened ahead on a connection that ended before storing it.
  std::string lostPrepared_;
};

}  // namespace brevantis::transfer
