// The clients against real servers on loopback: vsftpd with explicit TLS,
// vsftpd without TLS, and sshd with the SFTP subsystem.
#include <gtest/gtest.h>

#include <cstdlib>

#include "transfer/ftp.hpp"
#include "transfer/ftp_client.hpp"
#include "transfer/sftp.hpp"
#include "transfer/test_servers.hpp"

namespace brevantis::transfer {
namespace {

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

  ScratchDir scratch_;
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
  EXPECT_EQ(ReadText(user_->home() / "a" / "x.tif"), "xx");
  EXPECT_EQ(ReadText(user_->home() / "y.tif"), "replaced");
  EXPECT_EQ(ReadText(user_->home() / "a" / "z.tif"), "z");
  const std::string log = server.Log();
  for (const char* command : {"\"AUTH TLS\"", "\"PBSZ 0\"", "\"PROT P\"", "\"FEAT\"", "\"TYPE I\"", "\"PASV\""})
    EXPECT_NE(log.find(command), std::string::npos) << command;
  EXPECT_EQ(log.find("FTP command: Client \"127.0.0.1\", \"EPSV"), std::string::npos);
}

}  // namespace
}  // namespace brevantis::transfer
