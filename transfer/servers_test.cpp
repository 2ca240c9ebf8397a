// The clients against real servers on loopback: vsftpd with explicit TLS,
// vsftpd without TLS, and sshd with the SFTP subsystem.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/base64.hpp"
#include "testsupport/files.hpp"
#include "testsupport/servers.hpp"
#include "testsupport/temp_dir.hpp"
#include "transfer/ftp.hpp"
#include "transfer/ftp_client.hpp"
#include "transfer/sftp.hpp"

namespace brevantis::transfer {
namespace {

namespace fs = std::filesystem;
using namespace testing;

::testing::AssertionResult Ok(const Status& status) {
  if (status) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.error();
}

class FtpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    pki_ = TestPki::Make(scratch_ / "pki", "trusted");
    setenv(kExtraCaEnv, pki_.caCert.c_str(), 1);
    user_ = std::make_unique<TestUser>(scratch_ / "home");
  }
  void TearDown() override { unsetenv(kExtraCaEnv); }

  FTP Client(int port, const std::string& password = "") const {
    return FTP("127.0.0.1", user_->name(), password.empty() ? user_->password() : password, port);
  }

  TempDir scratch_{TempDir::Access::Everyone};
  TestPki pki_;
  std::unique_ptr<TestUser> user_;
};

TEST_F(FtpServerTest, ExplicitTlsKeepsThePositionOnTheServer) {
  Vsftpd server(scratch_ / "ftps", {true, &pki_});
  FTP ftp = Client(server.port);
  ASSERT_TRUE(Ok(ftp.Connect()));
  EXPECT_TRUE(ftp.Secure());
  EXPECT_TRUE(Ok(ftp.CreateDir("a")));
  BytesSource x("xx"), y("yyy");
  ASSERT_TRUE(Ok(ftp.WriteFile("x.tif", x)));
  ASSERT_TRUE(Ok(ftp.ChangeDir("..")));
  ASSERT_TRUE(Ok(ftp.WriteFile("y.tif", y)));
  BytesSource again("replaced");
  ASSERT_TRUE(Ok(ftp.WriteFile("y.tif", again)));
  EXPECT_FALSE(ftp.CreateDir("a").ok());  // exists: refused, but entered
  BytesSource z("z");
  ASSERT_TRUE(Ok(ftp.WriteFile("z.tif", z)));
  EXPECT_TRUE(Ok(ftp.Close()));
  EXPECT_EQ(ReadFile(user_->home() / "a" / "x.tif"), "xx");
  EXPECT_EQ(ReadFile(user_->home() / "y.tif"), "replaced");
  EXPECT_EQ(ReadFile(user_->home() / "a" / "z.tif"), "z");
  const std::string log = server.Log();
  for (const char* command : {"\"AUTH TLS\"", "\"PBSZ 0\"", "\"PROT P\"", "\"FEAT\"", "\"TYPE I\"", "\"PASV\""})
    EXPECT_NE(log.find(command), std::string::npos) << command;
  EXPECT_EQ(log.find("FTP command: Client \"127.0.0.1\", \"EPSV"), std::string::npos);
}

TEST_F(FtpServerTest, ServerRefusingAuthTlsIsReachedInPlainText) {
  Vsftpd server(scratch_ / "ftp", {false, nullptr});
  FTP ftp = Client(server.port);
  ASSERT_TRUE(Ok(ftp.Connect()));
  EXPECT_FALSE(ftp.Secure());
  BytesSource data("plain");
  ASSERT_TRUE(Ok(ftp.WriteFile("p.tif", data)));
  EXPECT_EQ(ReadFile(user_->home() / "p.tif"), "plain");
  EXPECT_NE(server.Log().find("\"AUTH TLS\""), std::string::npos);
}

TEST_F(FtpServerTest, ServerSpeakingOnlyTls13IsReachedOverTls) {
  Vsftpd server(scratch_ / "ftps13", {true, &pki_, true});
  FTP ftp = Client(server.port);
  ASSERT_TRUE(Ok(ftp.Connect()));
  EXPECT_TRUE(ftp.Secure());
  BytesSource data("tls13");
  ASSERT_TRUE(Ok(ftp.WriteFile("t.tif", data)));
  EXPECT_EQ(ReadFile(user_->home() / "t.tif"), "tls13");
  // The TLS 1.2 attempt failed in the handshake, before any login.
  const std::string log = server.Log();
  size_t auths = 0;
  for (size_t at = log.find("\"AUTH TLS\""); at != std::string::npos; at = log.find("\"AUTH TLS\"", at + 1)) ++auths;
  EXPECT_EQ(auths, 2u) << log;
  EXPECT_EQ(log.find("FAIL LOGIN"), std::string::npos) << log;
}

TEST_F(FtpServerTest, UntrustedCertificateFailsWithoutPlainRetry) {
  // The server would accept a plain login: only the client's refusal to
  // fall back keeps the password off the wire.
  TestPki other = TestPki::Make(scratch_ / "pki", "untrusted");
  Vsftpd server(scratch_ / "ftps", {true, &other});
  FTP ftp = Client(server.port);
  const Status status = ftp.Connect();
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("certificate"), std::string::npos) << status.error();
  const std::string log = server.Log();
  EXPECT_NE(log.find("\"AUTH TLS\""), std::string::npos);
  EXPECT_EQ(log.find("\"USER "), std::string::npos) << log;
  EXPECT_EQ(log.find("PASS"), std::string::npos) << log;
}

TEST_F(FtpServerTest, WrongPasswordAnswersTheServersRefusal) {
  Vsftpd server(scratch_ / "ftps", {true, &pki_});
  FTP ftp = Client(server.port, "wrong-password");
  const Status status = ftp.Connect();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "530 Login incorrect.");
}

TEST_F(FtpServerTest, FolderThatCannotBeEnteredStoresNothingElsewhere) {
  Vsftpd server(scratch_ / "ftps", {true, &pki_});
  FTP ftp = Client(server.port);
  ASSERT_TRUE(Ok(ftp.Connect()));
  EXPECT_FALSE(ftp.CreateDir("missing/root").ok());
  EXPECT_FALSE(ftp.CreateDir("sub").ok());
  BytesSource data("x");
  const Status write = ftp.WriteFile("x.tif", data);
  ASSERT_FALSE(write.ok());
  EXPECT_NE(write.error().find("missing/root"), std::string::npos) << write.error();
  EXPECT_TRUE(Ok(ftp.ChangeDir("..")));
  EXPECT_TRUE(Ok(ftp.ChangeDir("..")));
  BytesSource back("y");
  EXPECT_TRUE(Ok(ftp.WriteFile("y.tif", back)));  // back where the login placed us
  EXPECT_FALSE(fs::exists(user_->home() / "x.tif"));
  EXPECT_FALSE(fs::exists(user_->home() / "sub"));
  EXPECT_EQ(ReadFile(user_->home() / "y.tif"), "y");
}

TEST_F(FtpServerTest, UnusedOperationsAnswerEmptyWithoutContact) {
  // Nothing listens on port 1: any contact would fail.
  FTP ftp("127.0.0.1", "u", "p", 1);
  SFTP sftp("127.0.0.1", "u", "p", 1, KnownHosts({}, scratch_ / "kh"));
  for (FTPWrapper* client : {static_cast<FTPWrapper*>(&ftp), static_cast<FTPWrapper*>(&sftp)}) {
    auto list = client->ReadDir();
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(list->empty());
    auto file = client->ReadFile("x");
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(file->empty());
    EXPECT_TRUE(client->RemoveDir("x").ok());
    EXPECT_TRUE(client->RemoveFile("x").ok());
    EXPECT_TRUE(client->RenameDir("x", "y").ok());
    EXPECT_TRUE(client->RenameFile("x", "y").ok());
  }
}

class SftpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    user_ = std::make_unique<TestUser>(scratch_ / "home");
    server_ = std::make_unique<Sshd>(scratch_ / "sshd");
  }

  KnownHosts Hosts() const { return KnownHosts({scratch_ / "ssh_known_hosts"}, scratch_ / "own" / "known_hosts"); }
  SFTP Client(const std::string& password = "") const {
    return SFTP("127.0.0.1", user_->name(), password.empty() ? user_->password() : password, server_->port,
                Hosts());
  }
  HostKey ServerKey() const { return HostKey{*Base64Decode(server_->HostKeyBase64())}; }

  TempDir scratch_{TempDir::Access::Everyone};
  std::unique_ptr<TestUser> user_;
  std::unique_ptr<Sshd> server_;
};

TEST_F(SftpServerTest, UnknownKeyFailsNamingTypeAndFingerprintUntilTrusted) {
  SFTP sftp = Client();
  const Status status = sftp.Connect();
  ASSERT_FALSE(status.ok());
  const HostKey key = ServerKey();
  EXPECT_NE(status.error().find("Unbekannter Host-Schlüssel"), std::string::npos) << status.error();
  EXPECT_NE(status.error().find("ssh-ed25519 " + key.Fingerprint()), std::string::npos) << status.error();
  // No login was tried with an unknown key.
  EXPECT_EQ(server_->Log().find("Accepted password"), std::string::npos);

  auto read = Client().ReadHostKey();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->blob, key.blob);
  ASSERT_TRUE(Ok(Hosts().Trust("127.0.0.1", server_->port, *read)));
  SFTP again = Client();
  EXPECT_TRUE(Ok(again.Connect()));
  EXPECT_TRUE(Ok(again.Close()));
}

TEST_F(SftpServerTest, ChangedKeyFails) {
  // The user's own known_hosts lists another key for this server.
  const fs::path other = scratch_ / "otherkey";
  ASSERT_EQ(RunShell("ssh-keygen -q -t ed25519 -N '' -f '" + other.string() + "'"), 0);
  WriteFile(scratch_ / "ssh_known_hosts",
            KnownHosts::HostPattern("127.0.0.1", server_->port) + " " + ReadFile(other.string() + ".pub"));
  SFTP sftp = Client();
  const Status status = sftp.Connect();
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("hat sich geändert"), std::string::npos) << status.error();
  EXPECT_NE(status.error().find(ServerKey().Fingerprint()), std::string::npos) << status.error();
}

TEST_F(SftpServerTest, PositionIsKeptInThePrefix) {
  ASSERT_TRUE(Ok(Hosts().Trust("127.0.0.1", server_->port, ServerKey())));
  fs::create_directories(user_->home() / "data");
  RunShell("chown " + user_->name() + " '" + (user_->home() / "data").string() + "'");
  SFTP sftp = Client();
  ASSERT_TRUE(Ok(sftp.Connect()));
  EXPECT_TRUE(Ok(sftp.CreateDir("/data/in")));
  EXPECT_EQ(sftp.PathPrefix, "data/in");
  EXPECT_TRUE(Ok(sftp.CreateDir("sub")));
  EXPECT_EQ(sftp.PathPrefix, "data/in/sub");
  BytesSource deep("deep");
  ASSERT_TRUE(Ok(sftp.WriteFile("d.jpg", deep)));
  EXPECT_TRUE(Ok(sftp.ChangeDir("..")));
  EXPECT_EQ(sftp.PathPrefix, "data/in");
  BytesSource p("first version"), q("2nd");
  ASSERT_TRUE(Ok(sftp.WriteFile("p.jpg", p)));
  ASSERT_TRUE(Ok(sftp.WriteFile("p.jpg", q)));
  EXPECT_FALSE(sftp.CreateDir("sub").ok());  // exists; the prefix moves anyway
  EXPECT_EQ(sftp.PathPrefix, "data/in/sub");
  EXPECT_FALSE(sftp.CreateDir("no/such").ok());
  BytesSource lost("x");
  EXPECT_FALSE(sftp.WriteFile("x.jpg", lost).ok());
  EXPECT_TRUE(Ok(sftp.Close()));
  // Refused requests do not cost the session: one login for everything.
  const std::string log = server_->Log();
  size_t logins = 0;
  for (size_t at = log.find("Accepted password"); at != std::string::npos; at = log.find("Accepted password", at + 1))
    ++logins;
  EXPECT_EQ(logins, 1u) << log;
  EXPECT_EQ(ReadFile(user_->home() / "data/in/sub/d.jpg"), "deep");
  EXPECT_EQ(ReadFile(user_->home() / "data/in/p.jpg"), "2nd");
}

TEST_F(SftpServerTest, WrongPasswordFails) {
  ASSERT_TRUE(Ok(Hosts().Trust("127.0.0.1", server_->port, ServerKey())));
  SFTP sftp = Client("wrong-password");
  const Status status = sftp.Connect();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().find("Host-Schlüssel"), std::string::npos) << status.error();
}

}  // namespace
}  // namespace brevantis::transfer
