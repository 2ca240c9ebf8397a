// The clients against real servers on loopback: vsftpd with explicit TLS,
// vsftpd without TLS, and sshd with the SFTP subsystem.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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
  // Carries the status's error text into the test output, so that a failing ASSERT_TRUE(Ok(...))
  // says what went wrong.
  if (status) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.error();
}

// Provides a certificate authority, a test user and a client factory, but no server: each test
// starts a Vsftpd with the options it needs and keeps it for its own scope.
class FtpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body does not run, so the members below may stay
    // unset. TearDown still runs, which is harmless as it only clears the variable.
    if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    pki_ = TestPki::Make(scratch_ / "pki", "trusted");
    // The environment belongs to the whole process, so TearDown has to take the variable back or
    // later tests would inherit this authority.
    setenv(kExtraCaEnv, pki_.caCert.c_str(), 1);
    user_ = std::make_unique<TestUser>(scratch_ / "home");
  }
  void TearDown() override { unsetenv(kExtraCaEnv); }

  // An empty password stands for the test user's real one, so tests pass one only to provoke a
  // refusal.
  FTP Client(int port, const std::string& password = "") const {
    return FTP("127.0.0.1", user_->name(), password.empty() ? user_->password() : password, port);
  }

  // Declared first and therefore destroyed last: the user's home and the certificates lie inside
  // it.
  TempDir scratch_{TempDir::Access::Everyone};
  TestPki pki_;
  std::unique_ptr<TestUser> user_;
};

TEST_F(FtpServerTest, ExplicitTlsKeepsThePositionOnTheServer) {
  Vsftpd server(scratch_ / "ftps", {true, &pki_});
  FTP ftp = Client(server.port);
  ASSERT_TRUE(Ok(ftp.Connect()));
  EXPECT_TRUE(ftp.Secure());
  // Creating a folder also enters it, which is why x.tif is expected in "a" further down.
  EXPECT_TRUE(Ok(ftp.CreateDir("a")));
  BytesSource x("xx"), y("yyy");
  ASSERT_TRUE(Ok(ftp.WriteFile("x.tif", x)));
  ASSERT_TRUE(Ok(ftp.ChangeDir("..")));
  ASSERT_TRUE(Ok(ftp.WriteFile("y.tif", y)));
  BytesSource again("replaced");
  // The second store must replace the first, so y.tif ends as "replaced" and not as "yyy".
  ASSERT_TRUE(Ok(ftp.WriteFile("y.tif", again)));
  EXPECT_FALSE(ftp.CreateDir("a").ok());  // exists: refused, but entered
  BytesSource z("z");
  // Lands in "a" although the creation was refused, which shows that the client's position moved
  // all the same.
  ASSERT_TRUE(Ok(ftp.WriteFile("z.tif", z)));
  EXPECT_TRUE(Ok(ftp.Close()));
  EXPECT_EQ(ReadFile(user_->home() / "a" / "x.tif"), "xx");
  EXPECT_EQ(ReadFile(user_->home() / "y.tif"), "replaced");
  EXPECT_EQ(ReadFile(user_->home() / "a" / "z.tif"), "z");
  const std::string log = server.Log();
  // The quotes belong to the server's log format and keep a command from matching inside other
  // text.
  for (const char* command : {"\"AUTH TLS\"", "\"PBSZ 0\"", "\"PROT P\"", "\"FEAT\"", "\"TYPE I\"", "\"PASV\""})
    EXPECT_NE(log.find(command), std::string::npos) << command;
  // Data connections are opened with PASV, and EPSV must not even be tried.
  EXPECT_EQ(log.find("FTP command: Client \"127.0.0.1\", \"EPSV"), std::string::npos);
}

TEST_F(FtpServerTest, ServerRefusingAuthTlsIsRefusedUnlessPlainFtpIsAllowed) {
  // Without TLS support the server answers AUTH TLS with a refusal, which is the case under test.
  Vsftpd server(scratch_ / "ftp", {false, nullptr});
  FTP refused = Client(server.port);
  const Status status = refused.Connect();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), kTlsRefusedError);
  EXPECT_FALSE(refused.PlainTextLogin());
  const std::string log = server.Log();
  EXPECT_NE(log.find("\"AUTH TLS\""), std::string::npos) << log;
  // Checked in the server's log rather than in the client: neither the user name nor the password
  // may have reached the wire.
  EXPECT_EQ(log.find("FTP command: Client \"127.0.0.1\", \"USER"), std::string::npos) << log;
  EXPECT_EQ(log.find("FTP command: Client \"127.0.0.1\", \"PASS"), std::string::npos) << log;
}

TEST_F(FtpServerTest, ServerRefusingAuthTlsIsReachedInPlainTextWhenAllowed) {
  Vsftpd server(scratch_ / "ftp", {false, nullptr});
  FTP ftp = Client(server.port);
  // Has to be set before Connect, because the decision to go on without TLS is made there.
  ftp.PlainAllowed = true;
  ASSERT_TRUE(Ok(ftp.Connect()));
  EXPECT_FALSE(ftp.Secure());
  EXPECT_TRUE(ftp.PlainTextLogin());
  BytesSource data("plain");
  ASSERT_TRUE(Ok(ftp.WriteFile("p.tif", data)));
  EXPECT_EQ(ReadFile(user_->home() / "p.tif"), "plain");
  // Permission for plain text does not skip the attempt at TLS; it only allows going on after the
  // refusal.
  EXPECT_NE(server.Log().find("\"AUTH TLS\""), std::string::npos);
}

struct TlsServerCase {
  const char* name;
  bool defaultCiphers;
  bool tls13Only;
};

class FtpsServerKinds : public FtpServerTest, public ::testing::WithParamInterface<TlsServerCase> {};

// Many files: every data connection must resume the control connection's
// session (with TLS 1.3 a lost ticket showed only after a few files), and
// files of some hundred KB lost their end when the client's close turned
// into a reset (with TLS 1.3 about every second one).
TEST_P(FtpsServerKinds, ManyFilesEachResumeTheControlSession) {
  const TlsServerCase c = GetParam();
  // The options take tls13Only before defaultCiphers, the reverse of their order in TlsServerCase.
  Vsftpd server(scratch_ / "ftps", {true, &pki_, c.tls13Only, c.defaultCiphers});
  FTP ftp = Client(server.port);
  ASSERT_TRUE(Ok(ftp.Connect()));
  EXPECT_TRUE(ftp.Secure());
  // Every fourth file is large: number 4 has 300004 bytes of "e", number 5 has 20005 bytes of "f".
  // As each length is unique, a truncated or swapped file shows up.
  auto content = [](int i) {
    return std::string(i % 4 == 0 ? 300000 + i : 20000 + i, static_cast<char>('a' + i % 26));
  };
  for (int i = 0; i < 40; ++i) {
    BytesSource data(content(i));
    ASSERT_TRUE(Ok(ftp.WriteFile("f" + std::to_string(i) + ".tif", data))) << "file " << i;
  }
  EXPECT_TRUE(Ok(ftp.Close()));
  // Compared inside EXPECT_TRUE, so a mismatch reports the file number instead of printing
  // hundreds of kilobytes.
  for (int i = 0; i < 40; ++i)
    EXPECT_TRUE(ReadFile(user_->home() / ("f" + std::to_string(i) + ".tif")) == content(i)) << "file " << i;
  // One TLS attempt, no retry, and no refused data connection.
  const std::string log = server.Log();
  size_t auths = 0;
  // Counts the occurrences by searching on from one character past the last hit.
  for (size_t at = log.find("\"AUTH TLS\""); at != std::string::npos; at = log.find("\"AUTH TLS\"", at + 1)) ++auths;
  EXPECT_EQ(auths, 1u) << log;
  // As a reply ("522 SSL connection failed"), not as a figure in a
  // transfer rate such as "522.54Kbyte/sec".
  EXPECT_EQ(log.find("\"522 "), std::string::npos) << log;
}

// All four combinations of cipher setting and TLS version restriction; the name of each case
// becomes part of the test name.
INSTANTIATE_TEST_SUITE_P(Servers, FtpsServerKinds,
                         ::testing::Values(TlsServerCase{"DefaultCiphers", true, false},
                                           TlsServerCase{"HighCiphers", false, false},
                                           TlsServerCase{"Tls13OnlyDefaultCiphers", true, true},
                                           TlsServerCase{"Tls13OnlyHighCiphers", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpServerTest, ServerThatSpokeTlsOnceIsNeverLoggedInToInPlainText) {
  // The record of servers seen with TLS. Both connections to the port below share it, which is
  // what links the two halves of the test.
  const TlsHosts remembered(scratch_ / "config" / "tls_hosts");
  int port = 0;
  {
    // The inner scope ends this server and frees its port, which the plain server then takes over.
    Vsftpd tls(scratch_ / "ftps", {true, &pki_});
    port = tls.port;
    FTP ftp("127.0.0.1", user_->name(), user_->password(), port, remembered);
    ASSERT_TRUE(Ok(ftp.Connect()));
    EXPECT_FALSE(ftp.PlainTextLogin());
    EXPECT_TRUE(Ok(ftp.Close()));
  }
  EXPECT_TRUE(remembered.Seen("127.0.0.1", port));
  // The record is kept by host and port together: the neighbouring port on the same host stays
  // unknown.
  EXPECT_FALSE(remembered.Seen("127.0.0.1", port + 1));

  // The same address now refuses AUTH TLS, as an attacker on the way would
  // make it.
  VsftpdOptions plainOptions;
  plainOptions.tls = false;
  // The same port is essential: on another one the server would count as never seen.
  plainOptions.port = port;
  Vsftpd plain(scratch_ / "ftp", plainOptions);
  FTP ftp("127.0.0.1", user_->name(), user_->password(), port, remembered);
  // Plain text is allowed on purpose, so that only the remembered TLS login can be the reason for
  // the refusal.
  ftp.PlainAllowed = true;
  const Status status = ftp.Connect();
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("lehnt TLS ab"), std::string::npos) << status.error();
  EXPECT_NE(status.error().find("kein Passwort gesendet"), std::string::npos) << status.error();
  const std::string log = plain.Log();
  EXPECT_NE(log.find("\"AUTH TLS\""), std::string::npos) << log;
  EXPECT_EQ(log.find("FTP command: Client \"127.0.0.1\", \"USER"), std::string::npos) << log;
  EXPECT_EQ(log.find("FTP command: Client \"127.0.0.1\", \"PASS"), std::string::npos) << log;

  // A server never seen with TLS is still reached in plain text, where
  // that is allowed.
  FTP fresh("127.0.0.1", user_->name(), user_->password(), port, TlsHosts(scratch_ / "other" / "tls_hosts"));
  // Same server and same permission, but an empty record. That this login succeeds shows the
  // earlier refusal came from the record alone.
  fresh.PlainAllowed = true;
  ASSERT_TRUE(Ok(fresh.Connect()));
  EXPECT_TRUE(fresh.PlainTextLogin());
}

TEST_F(FtpServerTest, UntrustedCertificateFailsWithoutPlainRetry) {
  // The server would accept a plain login: only the client's refusal to
  // fall back keeps the password off the wire.
  TestPki other = TestPki::Make(scratch_ / "pki", "untrusted");
  // The certificate comes from an authority other than the one SetUp put into the environment, so
  // verification has to fail.
  Vsftpd server(scratch_ / "ftps", {true, &other});
  FTP ftp = Client(server.port);
  const Status status = ftp.Connect();
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("certificate"), std::string::npos) << status.error();
  const std::string log = server.Log();
  // TLS was begun, so the failure belongs to the certificate and not to an earlier connection
  // problem.
  EXPECT_NE(log.find("\"AUTH TLS\""), std::string::npos);
  EXPECT_EQ(log.find("\"USER "), std::string::npos) << log;
  EXPECT_EQ(log.find("PASS"), std::string::npos) << log;
}

TEST_F(FtpServerTest, WrongPasswordAnswersTheServersRefusal) {
  Vsftpd server(scratch_ / "ftps", {true, &pki_});
  FTP ftp = Client(server.port, "wrong-password");
  const Status status = ftp.Connect();
  ASSERT_FALSE(status.ok());
  // The server's reply is passed on word for word, code included.
  EXPECT_EQ(status.error(), "530 Login incorrect.");
}

TEST_F(FtpServerTest, FolderThatCannotBeEnteredStoresNothingElsewhere) {
  Vsftpd server(scratch_ / "ftps", {true, &pki_});
  FTP ftp = Client(server.port);
  ASSERT_TRUE(Ok(ftp.Connect()));
  // Fails because the parent "missing" does not exist. The client must still regard itself as
  // standing in "missing/root", or later files would end up in the login folder.
  EXPECT_FALSE(ftp.CreateDir("missing/root").ok());
  // A second level below the folder that could not be entered, so two steps up are needed to get
  // back.
  EXPECT_FALSE(ftp.CreateDir("sub").ok());
  BytesSource data("x");
  const Status write = ftp.WriteFile("x.tif", data);
  ASSERT_FALSE(write.ok());
  // The error has to name the folder that could not be entered, not just the file.
  EXPECT_NE(write.error().find("missing/root"), std::string::npos) << write.error();
  EXPECT_TRUE(Ok(ftp.ChangeDir("..")));
  EXPECT_TRUE(Ok(ftp.ChangeDir("..")));
  BytesSource back("y");
  EXPECT_TRUE(Ok(ftp.WriteFile("y.tif", back)));  // back where the login placed us
  EXPECT_FALSE(fs::exists(user_->home() / "x.tif"));
  // "sub" must not have been created in the login folder either, where the server still stood
  // after the first refusal.
  EXPECT_FALSE(fs::exists(user_->home() / "sub"));
  EXPECT_EQ(ReadFile(user_->home() / "y.tif"), "y");
}

TEST_F(FtpServerTest, UnusedOperationsAnswerEmptyWithoutContact) {
  // Nothing listens on port 1: any contact would fail.
  FTP ftp("127.0.0.1", "u", "p", 1);
  SFTP sftp("127.0.0.1", "u", "p", 1, KnownHosts({}, scratch_ / "kh"));
  // Runs the same expectations through the common base class; the casts give the initializer list
  // a single element type.
  for (FTPWrapper* client : {static_cast<FTPWrapper*>(&ftp), static_cast<FTPWrapper*>(&sftp)}) {
    auto list = client->ReadDir();
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(list->empty());
    auto file = client->ReadFile("x");
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(file->empty());
    // Removing is real: without a connection it fails rather than pretend.
    EXPECT_FALSE(client->RemoveDir("x").ok());
    EXPECT_FALSE(client->RemoveFile("x").ok());
    // Renaming reports success without a connection, in contrast to the removals above.
    EXPECT_TRUE(client->RenameDir("x", "y").ok());
    EXPECT_TRUE(client->RenameFile("x", "y").ok());
  }
}

// Starts an sshd before each test. Nothing is trusted at first, so a test that needs a login has
// to record the server's key beforehand.
class SftpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    user_ = std::make_unique<TestUser>(scratch_ / "home");
    server_ = std::make_unique<Sshd>(scratch_ / "sshd");
  }

  // Each call builds a new object, and what is shared is the files. A key trusted through one
  // object is therefore seen by clients created later. Neither file exists at the start.
  KnownHosts Hosts() const { return KnownHosts({scratch_ / "ssh_known_hosts"}, scratch_ / "own" / "known_hosts"); }
  SFTP Client(const std::string& password = "") const {
    return SFTP("127.0.0.1", user_->name(), password.empty() ? user_->password() : password, server_->port,
                Hosts());
  }
  // Dereferences the decoded value directly, so it relies on the server helper returning valid
  // base64.
  HostKey ServerKey() const { return HostKey{*Base64Decode(server_->HostKeyBase64())}; }

  // Members are destroyed in reverse order: the server goes first, then the user, and last the
  // folder both of them use.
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

  // Reads the key with a client of its own while the server is still unknown, so fetching a key
  // does not depend on trusting it.
  auto read = Client().ReadHostKey();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->blob, key.blob);
  ASSERT_TRUE(Ok(Hosts().Trust("127.0.0.1", server_->port, *read)));
  // A new client picks up the known hosts file that Trust has just written.
  SFTP again = Client();
  EXPECT_TRUE(Ok(again.Connect()));
  EXPECT_TRUE(Ok(again.Close()));
}

TEST_F(SftpServerTest, ChangedKeyFails) {
  // The user's own known_hosts lists another key for this server.
  const fs::path other = scratch_ / "otherkey";
  ASSERT_EQ(RunShell("ssh-keygen -q -t ed25519 -N '' -f '" + other.string() + "'"), 0);
  // The .pub file holds type, key and comment; with the host pattern in front it forms a complete
  // known_hosts line.
  WriteFile(scratch_ / "ssh_known_hosts",
            KnownHosts::HostPattern("127.0.0.1", server_->port) + " " + ReadFile(other.string() + ".pub"));
  SFTP sftp = Client();
  const Status status = sftp.Connect();
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("hat sich geändert"), std::string::npos) << status.error();
  // The message must show the fingerprint the server presented, not that of the listed key.
  EXPECT_NE(status.error().find(ServerKey().Fingerprint()), std::string::npos) << status.error();
}

// One combination of the keys the server holds and the single key the client knows, with the
// outcome expected of Connect.
struct KeyTypeCase {
  const char* name;
  bool serverHasAllTypes;
  const char* knownType;  // the one key the client lists for the server
  bool knownKeyIsTheServers;
  const char* expected;  // "" (connects) or a part of the error
};

class SftpKeyTypes : public SftpServerTest, public ::testing::WithParamInterface<KeyTypeCase> {
 protected:
  // Replaces the inherited SetUp instead of calling it, because the server has to be started with
  // the key types of the case.
  void SetUp() override {
    if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    user_ = std::make_unique<TestUser>(scratch_ / "home");
    server_ = std::make_unique<Sshd>(scratch_ / "sshd", GetParam().serverHasAllTypes);
  }
};

// The client lists one key, as after one ssh login: the server is asked for
// that type first, and a key of a type the client does not list is unknown,
// never "changed".
TEST_P(SftpKeyTypes, KnownTypeIsAskedForFirst) {
  const KeyTypeCase c = GetParam();
  std::string keyLine;
  if (c.knownKeyIsTheServers) {
    keyLine = server_->PublicKey(c.knownType);
  } else {
    const fs::path other = scratch_ / "otherkey";
    // Translates the SSH type name into the argument of ssh-keygen, whose default for "ecdsa" is
    // the 256-bit curve and so matches "ecdsa-sha2-nistp256".
    const std::string type = std::string(c.knownType) == "ssh-rsa" ? "rsa" : std::string(c.knownType) == "ssh-ed25519" ? "ed25519" : "ecdsa";
    ASSERT_EQ(RunShell("ssh-keygen -q -t " + type + " -N '' -f '" + other.string() + "'"), 0);
    keyLine = ReadFile(other.string() + ".pub");
  }
  WriteFile(scratch_ / "ssh_known_hosts", KnownHosts::HostPattern("127.0.0.1", server_->port) + " " + keyLine);
  SFTP sftp = Client();
  const Status status = sftp.Connect();
  if (std::string(c.expected).empty()) {
    EXPECT_TRUE(Ok(status));
    // Storing a file shows that the session is usable, not merely that the key was accepted.
    BytesSource data("k");
    EXPECT_TRUE(Ok(sftp.WriteFile("k.tif", data)));
    EXPECT_TRUE(Ok(sftp.Close()));
  } else {
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find(c.expected), std::string::npos) << status.error();
    // No password may have been accepted when the key was refused.
    EXPECT_EQ(server_->Log().find("Accepted password"), std::string::npos);
  }
}

// The last two cases differ only in the server. If it holds an ECDSA key too, the wrong listed one
// means "changed"; if it has none, it presents a type the client does not list, which is merely
// unknown.
INSTANTIATE_TEST_SUITE_P(
    Servers, SftpKeyTypes,
    ::testing::Values(KeyTypeCase{"Ed25519OfThree", true, "ssh-ed25519", true, ""},
                      KeyTypeCase{"EcdsaOfThree", true, "ecdsa-sha2-nistp256", true, ""},
                      // A known RSA key is asked for as "ssh-rsa" (SHA-1
                      // signatures), which OpenSSH 9 no longer offers: the
                      // server's own choice is then unknown, never changed.
                      KeyTypeCase{"RsaOfThree", true, "ssh-rsa", true, "Unbekannter Host-Schlüssel"},
                      KeyTypeCase{"OtherEcdsaOfThree", true, "ecdsa-sha2-nistp256", false, "hat sich geändert"},
                      KeyTypeCase{"EcdsaTheServerLacks", false, "ecdsa-sha2-nistp256", false,
                                  "Unbekannter Host-Schlüssel"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SftpServerTest, PositionIsKeptInThePrefix) {
  ASSERT_TRUE(Ok(Hosts().Trust("127.0.0.1", server_->port, ServerKey())));
  fs::create_directories(user_->home() / "data");
  // The test process creates the folder, so it has to be handed to the user before the server can
  // write into it for that login.
  RunShell("chown " + user_->name() + " '" + (user_->home() / "data").string() + "'");
  SFTP sftp = Client();
  ASSERT_TRUE(Ok(sftp.Connect()));
  // A leading "/" names the folder from the server's root.
  const std::string in = (user_->home() / "data" / "in").string();
  EXPECT_TRUE(Ok(sftp.CreateDir(in)));
  EXPECT_EQ(sftp.PathPrefix, in);
  EXPECT_TRUE(Ok(sftp.CreateDir("sub")));
  EXPECT_EQ(sftp.PathPrefix, in + "/sub");
  BytesSource deep("deep");
  ASSERT_TRUE(Ok(sftp.WriteFile("d.jpg", deep)));
  EXPECT_TRUE(Ok(sftp.ChangeDir("..")));
  EXPECT_EQ(sftp.PathPrefix, in);
  // The second content is shorter on purpose: a store that did not truncate would leave "2ndst
  // version".
  BytesSource p("first version"), q("2nd");
  ASSERT_TRUE(Ok(sftp.WriteFile("p.jpg", p)));
  ASSERT_TRUE(Ok(sftp.WriteFile("p.jpg", q)));
  EXPECT_FALSE(sftp.CreateDir("sub").ok());  // exists; the prefix moves anyway
  EXPECT_EQ(sftp.PathPrefix, in + "/sub");
  // The parent "no" is missing, so nothing is created and the store after it must fail rather than
  // land in another folder.
  EXPECT_FALSE(sftp.CreateDir("no/such").ok());
  BytesSource lost("x");
  EXPECT_FALSE(sftp.WriteFile("x.jpg", lost).ok());
  EXPECT_TRUE(Ok(sftp.Close()));
  // Refused requests do not cost the session: one login for everything.
  const std::string log = server_->Log();
  size_t logins = 0;
  for (size_t at = log.find("Accepted password"); at != std::string::npos; at = log.find("Accepted password", at + 1))
    ++logins;
  // A client that reconnected after a refused request would show a second login here.
  EXPECT_EQ(logins, 1u) << log;
  EXPECT_EQ(ReadFile(user_->home() / "data/in/sub/d.jpg"), "deep");
  EXPECT_EQ(ReadFile(user_->home() / "data/in/p.jpg"), "2nd");
}

// A file named as the next one is opened ahead while the current store
// ends, but only where none exists: an existing file keeps its content until
// its own store replaces all of it, and a file prepared for a store that
// never comes does not stay behind.
TEST_F(SftpServerTest, FilesOpenedAheadNeverCostExistingContentOrLeaveEmptyFiles) {
  ASSERT_TRUE(Ok(Hosts().Trust("127.0.0.1", server_->port, ServerKey())));
  const fs::path home = user_->home();
  // Longer than its replacement, so remains of the old content would be noticed.
  WriteFile(home / "existing.tif", "old content, longer than the new one");
  WriteFile(home / "kept.tif", "untouched");
  RunShell("chown " + user_->name() + " '" + (home / "existing.tif").string() + "' '" +
           (home / "kept.tif").string() + "'");
  SFTP sftp = Client();
  ASSERT_TRUE(Ok(sftp.Connect()));
  BytesSource a("a"), b("b"), c("c"), d("d"), renewed("new"), e("e");
  // The announcement has to come before the store during which the next file is opened ahead.
  sftp.Upcoming("b.tif");
  ASSERT_TRUE(Ok(sftp.WriteFile("a.tif", a)));
  // An empty name announces that no file is known to follow.
  sftp.Upcoming("");
  ASSERT_TRUE(Ok(sftp.WriteFile("b.tif", b)));  // the file opened ahead
  // Announced but never stored: the file must be gone at the end although other stores came after
  // it.
  sftp.Upcoming("skipped.tif");
  ASSERT_TRUE(Ok(sftp.WriteFile("c.tif", c)));
  sftp.Upcoming("existing.tif");
  ASSERT_TRUE(Ok(sftp.WriteFile("d.tif", d)));  // another file than announced comes next
  // An existing file that is announced and then not stored must keep its content.
  sftp.Upcoming("kept.tif");
  ASSERT_TRUE(Ok(sftp.WriteFile("existing.tif", renewed)));
  // Announced before the last store, so only Close is left to clear it away.
  sftp.Upcoming("never.tif");
  ASSERT_TRUE(Ok(sftp.WriteFile("e.tif", e)));
  EXPECT_TRUE(Ok(sftp.Close()));  // kept.tif and never.tif are not stored
  EXPECT_EQ(ReadFile(home / "a.tif"), "a");
  EXPECT_EQ(ReadFile(home / "b.tif"), "b");
  EXPECT_EQ(ReadFile(home / "d.tif"), "d");
  EXPECT_EQ(ReadFile(home / "existing.tif"), "new");
  EXPECT_EQ(ReadFile(home / "kept.tif"), "untouched");
  EXPECT_FALSE(fs::exists(home / "skipped.tif"));
  EXPECT_FALSE(fs::exists(home / "never.tif"));
}

TEST_F(SftpServerTest, WrongPasswordFails) {
  ASSERT_TRUE(Ok(Hosts().Trust("127.0.0.1", server_->port, ServerKey())));
  SFTP sftp = Client("wrong-password");
  const Status status = sftp.Connect();
  ASSERT_FALSE(status.ok());
  // The key was trusted beforehand, so the error must be about the login and not mention the host
  // key.
  EXPECT_EQ(status.error().find("Host-Schlüssel"), std::string::npos) << status.error();
}

// A port that takes connections but never says a word: without the cancel
// the connection would wait for its time limit.
TEST(ClientCancel, CancelEndsTheConnectingAtOnce) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nobody calls accept: the system completes the TCP handshake from the backlog, and the client
  // then waits for a greeting that never comes.
  ASSERT_EQ(listen(listener, 8), 0);
  socklen_t length = sizeof address;
  // The address was zeroed and asked for port 0, so the system chose a free port, which is read
  // back here.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  TempDir scratch;
  for (bool sftp : {false, true}) {
    std::unique_ptr<FTPWrapper> client;
    if (sftp) client = std::make_unique<SFTP>("127.0.0.1", "u", "p", port, KnownHosts({}, scratch / "kh"));
    else client = std::make_unique<FTP>("127.0.0.1", "u", "p", port);
    // Shared ownership, because the client and the raising thread both hold the signal.
    auto cancel = std::make_shared<CancelSignal>();
    client->SetCancel(cancel);
    std::thread raise([cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel->Raise();
    });
    const auto start = std::chrono::steady_clock::now();
    const Status status = client->Connect();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before the first ASSERT: a failing one returns at once, and destroying a thread that
    // is still joinable ends the program.
    raise.join();
    ASSERT_FALSE(status.ok()) << (sftp ? "SFTP" : "FTP");
    EXPECT_TRUE(status.IsCancelled()) << status.error();
    EXPECT_EQ(status.error(), kCancelledError);
    // The signal is raised after 300 ms, which leaves 1200 ms for the client to react.
    EXPECT_LT(waited, std::chrono::milliseconds(1500)) << (sftp ? "SFTP" : "FTP");
  }
  close(listener);
}

// The server's own view of the files an upload would resume: size and
// modification time, nothing for what is not there, and the folder it
// stands in as an absolute path.
void ExpectDescribes(FTPWrapper& client, const fs::path& home, int64_t precision) {
  // A failing ASSERT leaves only this helper, so the tests call it as their last statement. The
  // client must stand in the login folder.
  ASSERT_TRUE(Ok(client.CreateDir("d")));
  BytesSource a("abc");
  ASSERT_TRUE(Ok(client.WriteFile("a.jpg", a)));
  // Enters "sub", so the next file is stored in "d/sub"; the step up afterwards returns to "d".
  ASSERT_TRUE(Ok(client.CreateDir("sub")));
  BytesSource b("bbbbb");
  ASSERT_TRUE(Ok(client.WriteFile("b name.jpg", b)));
  ASSERT_TRUE(Ok(client.ChangeDir("..")));
  auto where = client.CurrentFolder();
  ASSERT_TRUE(where.ok()) << where.error();
  EXPECT_EQ(*where, (home / "d").string());
  struct stat info {};
  ASSERT_EQ(stat((home / "d" / "a.jpg").c_str(), &info), 0);
  const int64_t mtime = static_cast<int64_t>(info.st_mtime);
  // The paths are relative to "d": a file, a file with a blank in its name, a missing file, a file
  // in a missing folder, and a folder. The answers are expected in this order.
  auto described = client.Describe({"a.jpg", "sub/b name.jpg", "missing.jpg", "nofolder/x.jpg", "sub"});
  ASSERT_TRUE(described.ok()) << described.error();
  ASSERT_EQ(described->size(), 5u);
  ASSERT_TRUE((*described)[0]);
  EXPECT_EQ((*described)[0]->size, 3u);
  ASSERT_TRUE((*described)[0]->mtime);
  EXPECT_LE(*(*described)[0]->mtime, mtime + 1);
  // The reported time may lie behind the real one by the precision. With 60, a listing without
  // seconds that shows 12:34:00 for 12:34:56 passes; with 1 it would not.
  EXPECT_GT(*(*described)[0]->mtime + precision, mtime - 1);
  ASSERT_TRUE((*described)[1]);
  EXPECT_EQ((*described)[1]->size, 5u);
  EXPECT_FALSE((*described)[2]);
  EXPECT_FALSE((*described)[3]);
  ASSERT_TRUE((*described)[4]);
  EXPECT_TRUE((*described)[4]->folder);
  auto exact = client.ExactModTime("a.jpg");
  ASSERT_TRUE(exact.ok()) << exact.error();
  // The server may give no exact time; if it does, it has to agree within a second.
  if (*exact) EXPECT_NEAR(static_cast<double>(**exact), static_cast<double>(mtime), 1.0);
  ASSERT_TRUE(Ok(client.RemoveFile("a.jpg")));
  EXPECT_FALSE(fs::exists(home / "d" / "a.jpg"));
  ASSERT_TRUE(Ok(client.CreateDir("empty")));
  // Creating "empty" also entered it, so the client steps out before removing it.
  ASSERT_TRUE(Ok(client.ChangeDir("..")));
  ASSERT_TRUE(Ok(client.RemoveDir("empty")));
  EXPECT_FALSE(fs::exists(home / "d" / "empty"));
}

TEST_F(FtpServerTest, DescribesFilesFromTheFolderListing) {
  Vsftpd server(scratch_ / "ftps", {true, &pki_});
  FTP ftp = Client(server.port);
  ASSERT_TRUE(Ok(ftp.Connect()));
  // A folder listing may give times to the minute only, hence a precision of 60 seconds.
  ExpectDescribes(ftp, user_->home(), 60);
}

TEST_F(SftpServerTest, DescribesFilesToTheSecond) {
  ASSERT_TRUE(Ok(Hosts().Trust("127.0.0.1", server_->port, ServerKey())));
  SFTP sftp = Client();
  ASSERT_TRUE(Ok(sftp.Connect()));
  ExpectDescribes(sftp, user_->home(), 1);
}

TEST_F(SftpServerTest, AbsolutePathLeavesTheLoginFolderAndChangeDirNeedsTheFolder) {
  ASSERT_TRUE(Ok(Hosts().Trust("127.0.0.1", server_->port, ServerKey())));
  // A folder outside the login folder, as an administrator hands it out.
  const fs::path web = scratch_ / "www" / "digitalisate";
  fs::create_directories(web);
  RunShell("chown " + user_->name() + " '" + web.string() + "'");
  SFTP sftp = Client();
  ASSERT_TRUE(Ok(sftp.Connect()));
  // Changing into a missing folder has to fail right here and name the full path.
  const Status missing = sftp.ChangeDir(web.string() + "-missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find(web.string() + "-missing"), std::string::npos) << missing.error();
  ASSERT_TRUE(Ok(sftp.ChangeDir(web.string())));
  BytesSource data("image");
  ASSERT_TRUE(Ok(sftp.WriteFile("x.jpg", data)));
  EXPECT_EQ(ReadFile(web / "x.jpg"), "image");
  // Appending the absolute path to the login folder would have put the file here; relative_path
  // drops the leading "/" to build that wrong place.
  EXPECT_FALSE(fs::exists(user_->home() / fs::path(web.string()).relative_path() / "x.jpg"));
  auto where = sftp.CurrentFolder();
  ASSERT_TRUE(where.ok()) << where.error();
  EXPECT_EQ(*where, web.string());
}

}  // namespace
}  // namespace brevantis::transfer
