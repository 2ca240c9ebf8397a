// Real FTP and SFTP servers on loopback for the transfer tests: vsftpd
// (plain or explicit TLS with a certificate from an authority made here) and
// OpenSSH's sshd with the SFTP subsystem, each with a fresh local user.
// Everything needs root (users, PAM logins); SkipReason() says why when not.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brevantis::testing {

// Runs a shell command line, input on its standard input and its output
// dropped; its exit status. The command is test-made text, never outside input.
int RunShell(const std::string& command, const std::string& input = "");

// Why the server tests cannot run here, or empty.
std::string SkipReason();

// Random letters and digits, none that could be mistaken for another.
std::string RandomText(size_t length);

// A local user with a password and a home folder of its own; removed again
// at the end. The user database is locked by every useradd, so parallel test
// processes retry.
class TestUser {
 public:
  explicit TestUser(const std::filesystem::path& home);
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  const std::string& name() const { return name_; }
  const std::string& password() const { return password_; }
  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
  std::string name_;
  std::string password_;
};

// A free TCP port on loopback (the kernel's pick).
int FreePort();

// The fields of an OpenSSH public key line "type base64 comment".
struct PublicKeyLine {
  std::string type;
  std::string base64;
};
PublicKeyLine ParsePublicKey(const std::string& line);

// A server process in the foreground of its own; stopped at the end.
class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { Stop(); }

  // Starts argv with standard input and output on outputFile (vsftpd writes
  // its start-up errors to descriptor 0) and waits until port accepts.
  void Start(const std::vector<std::string>& argv, const std::filesystem::path& outputFile, int port,
             const std::vector<std::string>& extraEnv = {});
  void Stop();

 private:
  pid_t pid_ = -1;
};

// A certificate authority and a server certificate for 127.0.0.1/localhost
// signed by it.
struct TestPki {
  std::filesystem::path caCert, serverCert, serverKey;

  static TestPki Make(const std::filesystem::path& dir, const std::string& name);
};

struct VsftpdOptions {
  bool tls = true;
  const TestPki* pki = nullptr;
  bool tls13Only = false;  // through OpenSSL's configuration of the server process
  // vsftpd's own cipher list (no ssl_ciphers line), as a stock installation
  // has, instead of HIGH.
  bool defaultCiphers = false;
  int port = 0;  // 0: a free port
};

class Vsftpd {
 public:
  Vsftpd(const std::filesystem::path& dir, const VsftpdOptions& options);
  std::string Log() const;

  int port = 0;

 private:
  std::filesystem::path dir_;
  ServerProcess process_;
};

class Sshd {
 public:
  // allKeyTypes: rsa and ecdsa host keys beside the ed25519 one, as a stock
  // installation has.
  explicit Sshd(const std::filesystem::path& dir, bool allKeyTypes = false);
  // The public key line of the host key of that type ("ssh-ed25519",
  // "ecdsa-sha2-nistp256", "ssh-rsa").
  std::string PublicKey(const std::string& type) const;
  // The public host key line "type base64 comment".
  std::string PublicKey() const;
  // The base64 text of the public host key.
  std::string HostKeyBase64() const { return ParsePublicKey(PublicKey()).base64; }
  std::string Log() const;

  int port = 0;
  std::filesystem::path hostKey;

 private:
  std::filesystem::path dir_;
  ServerProcess process_;
};

// The server a connection test needs: sshd for SFTP, else vsftpd with
// explicit TLS and a certificate of an authority made for it (caFile, to be
// added through the client's extra-authority variable).
class ProtocolServer {
 public:
  ProtocolServer(const std::filesystem::path& dir, bool sftp);
  // The base64 text of sshd's public host key.
  std::string HostKeyBase64() const;

  int port = 0;
  std::filesystem::path caFile;
  TestPki pki;
  std::unique_ptr<Sshd> ssh;
  std::unique_ptr<Vsftpd> ftp;
};

}  // namespace brevantis::testing
