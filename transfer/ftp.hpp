// FTP client: explicit TLS (AUTH TLS, protected data connections) where the
// server agrees; plain FTP only where the configuration allows it, the
// server refuses AUTH TLS and it has never completed TLS before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transfer/curl_session.hpp"
#include "transfer/ftp_wrapper.hpp"
#include "transfer/tls_hosts.hpp"

namespace brevantis::transfer {

// Why a server that refuses AUTH TLS is not logged in to, unless plain FTP
// is allowed.
inline constexpr const char* kTlsRefusedError =
    "Der Server lehnt Verschlüsselung ab (AUTH TLS). Unverschlüsseltes FTP ist in dieser Konfiguration nicht erlaubt.";

class FTP : public FTPWrapper {
 public:
  // tlsHosts: the servers that completed TLS before; a server that does so
  // now is added.
  FTP(std::string host, std::string user, std::string password, int64_t port, TlsHosts tlsHosts = {});

  Status ChangeDir(const std::string& name) override;
  Status Close() override;
  Status Connect() override;
  Status CreateDir(const std::string& name) override;
  Status WriteFile(const std::string& name, DataSource& data) override;
  Status RemovePartial(const std::string& name) override;
  bool PlainTextLogin() const override { return Connection && !secure_; }
  // Sizes and times from one listing (LIST) per folder.
  Result<std::vector<std::optional<RemoteFile>>> Describe(const std::vector<std::string>& names) override;
  Result<std::optional<int64_t>> ExactModTime(const std::string& name) override;
  Result<std::string> CurrentFolder() override;
  Status RemoveDir(const std::string& name) override;
  Status RemoveFile(const std::string& name) override;

  // Whether the connection runs over TLS (known after Connect).
  bool Secure() const { return secure_; }

  std::string Host;
  std::string User;
  std::string Password;
  int64_t Port = 21;
  // Whether a server that refuses AUTH TLS may get the login in the clear.
  // Off, such a server is refused before the user name is sent.
  bool PlainAllowed = false;

 private:
  // A new handle with the connection settings (not yet connected); tls:
  // AUTH TLS and protected data connections required, else plain FTP.
  void Open(bool tls);
  // The server answered AUTH TLS (and AUTH SSL) with a refusal.
  bool RefusedTls() const;
  // Sends commands one after another on the control connection; answers the
  // reply code and last line of each (0 where it was not sent).
  Result<std::vector<FtpExchange>> Commands(const std::vector<std::string>& commands);
  // A request that opened a new connection lost the remote position.
  Status CheckSameConnection();

  std::unique_ptr<CurlSession> Connection;
  FtpTlsContexts tlsContexts_;
  std::string url_;
  TlsHosts tlsHosts_;
  bool secure_ = false;
  // The folders entered since the login, for commands on a new connection.
  std::vector<std::string> position_;
  // Folders the client was asked to enter but could not: the position on the
  // server is still their parent, so nothing may be stored until they are
  // left again.
  int missingDepth_ = 0;
  std::string missingError_;
};

}  // namespace brevantis::transfer
