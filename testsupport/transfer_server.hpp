// A transfer test against a real server on loopback: a test user, the FTPS
// (param false) or SFTP (param true) server, the connection settings for
// it, and its certificate or host key trusted.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "base/base64.hpp"
#include "testsupport/servers.hpp"
#include "testsupport/temp_dir.hpp"
#include "transfer/curl_session.hpp"
#include "transfer/ftp_client.hpp"
#include "transfer/host_keys.hpp"

namespace brevantis::testing {

class TransferServerTest : public ::testing::TestWithParam<bool> {  // param: SFTP
 protected:
  void SetUp() override {
    if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    user_ = std::make_unique<TestUser>(scratch_ / "home");
    conn_ = std::make_shared<FTPConn>();
    conn_->FTPHost = "127.0.0.1";
    conn_->FTPUser = user_->name();
    conn_->FTPPass = user_->password();
    conn_->FTPSSHEnable = GetParam();
    server_ = std::make_unique<ProtocolServer>(scratch_.path(), GetParam());
    conn_->FTPPort = std::to_string(server_->port);
    if (GetParam()) {
      ASSERT_TRUE(
          Hosts().Trust("127.0.0.1", server_->port, transfer::HostKey{*Base64Decode(server_->HostKeyBase64())}).ok());
    } else {
      setenv(transfer::kExtraCaEnv, server_->caFile.c_str(), 1);
    }
  }
  void TearDown() override { unsetenv(transfer::kExtraCaEnv); }

  transfer::KnownHosts Hosts() const { return transfer::KnownHosts({}, scratch_ / "own" / "known_hosts"); }

  TempDir scratch_{TempDir::Access::Everyone};
  std::unique_ptr<TestUser> user_;
  std::unique_ptr<ProtocolServer> server_;
  std::shared_ptr<FTPConn> conn_;
};

}  // namespace brevantis::testing
