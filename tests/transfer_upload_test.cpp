// The upload as CreateMets and the user interface run it: UploadFTP,
// TestFTP, CancelFTP and the host-key operations against real servers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <sstream>

#include "app/app.hpp"
#include "app/operations_transfer.hpp"
#include "testsupport/environment.hpp"
#include "testsupport/files.hpp"
#include "testsupport/servers.hpp"
#include "testsupport/temp_dir.hpp"
#include "transfer/curl_session.hpp"
#include "transfer/upload.hpp"

namespace brevantis::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct Recorded {
  std::chrono::steady_clock::time_point at;
  std::string event;
  Json argument;
};

class RecordingShell : public front_door::FrontDoor {
 public:
  void Emit(const std::string& event, const Json& argument) override {
    std::function<void()> after;
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::chrono::steady_clock::now(), event, argument});
      if (event == "progress" && argument["Total"] != 0 && onTransferProgress) after = onTransferProgress;
    }
    if (after) after();
  }
  Result<std::string> OpenFile(const front_door::ChooserOptions&) override { return std::string(); }
  Result<std::string> OpenDirectory(const front_door::ChooserOptions&) override { return std::string(); }
  void Log(const std::string&) override {}

  std::vector<Recorded> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& e : Events())
      if (e.event == "message") out.push_back(e.argument.get<std::string>());
    return out;
  }
  std::function<void()> onTransferProgress;

 private:
  std::mutex mutex_;
  std::vector<Recorded> events_;
};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class TransferAppTest : public ::testing::TestWithParam<bool> {  // param: SFTP
 protected:
  void SetUp() override {
    if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    // The program's own known_hosts lives below the configuration folder.
    configHome_.emplace(scratch_ / "config");
    home_.emplace("HOME", (scratch_ / "userhome").string());
    user_ = std::make_unique<TestUser>(scratch_ / "home");
    conn_ = std::make_shared<FTPConn>();
    conn_->FTPHost = "127.0.0.1";
    conn_->FTPUser = user_->name();
    conn_->FTPPass = user_->password();
    conn_->FTPPath = "up";
    conn_->FTPEnable = true;
    conn_->FTPSSHEnable = GetParam();
    server_ = std::make_unique<ProtocolServer>(scratch_.path(), GetParam());
    conn_->FTPPort = std::to_string(server_->port);
    if (!GetParam()) setenv(transfer::kExtraCaEnv, server_->caFile.c_str(), 1);
    shell_ = std::make_shared<RecordingShell>();
    fs::create_directories(scratch_ / "apphome");
    app_ = std::make_unique<App>(scratch_ / "apphome");
    app_->Startup(shell_);
  }
  void TearDown() override {
    unsetenv(transfer::kExtraCaEnv);
    configHome_.reset();
    home_.reset();
  }

  void TrustServerKey() {
    auto key = GetHostKey(*conn_);
    ASSERT_TRUE(key.ok()) << key.error();
    ASSERT_TRUE(TrustHostKey(shell_, *conn_, (*key)["fingerprint"].get<std::string>()));
  }
  Config MakeConfig(const fs::path& imageFolder, bool batch) {
    Config config;
    config.Settings = std::make_shared<FileValues>(InitFV());
    config.Settings->ImageFolder = imageFolder.string();
    config.Settings->InternetDir = "https://example.org/images/";
    config.Settings->Batch = batch;
    config.Settings->Connection = conn_;
    return config;
  }
  // The remote folder "up" below the user's home, owned by the user.
  fs::path RemoteUp() {
    const fs::path up = user_->home() / "up";
    fs::create_directories(up);
    RunShell("chown " + user_->name() + " '" + up.string() + "'");
    return up;
  }

  TempDir scratch_{TempDir::Access::Everyone};
  std::optional<ScopedConfigHome> configHome_;
  std::optional<ScopedEnv> home_;
  std::unique_ptr<TestUser> user_;
  std::unique_ptr<ProtocolServer> server_;
  std::shared_ptr<FTPConn> conn_;
  std::shared_ptr<RecordingShell> shell_;
  std::unique_ptr<App> app_;
};

TEST_P(TransferAppTest, SingleJobGoesBelowItsFolderNameBatchIntoThePath) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  const fs::path scans = scratch_ / "scans";
  WriteFile(scans / "B_1" / "a" / "x.tif", "xx");
  WriteFile(scans / "B_1" / "b.tif", "bbb");

  ASSERT_TRUE(UploadFTP(*app_, shell_, MakeConfig(scans / "B_1", false)).ok());
  EXPECT_EQ(ReadFile(up / "B_1" / "a" / "x.tif"), "xx");
  EXPECT_EQ(ReadFile(up / "B_1" / "b.tif"), "bbb");

  ASSERT_TRUE(UploadFTP(*app_, shell_, MakeConfig(scans, true)).ok());
  EXPECT_EQ(ReadFile(up / "B_1" / "a" / "x.tif"), "xx");
  EXPECT_FALSE(fs::exists(up / "B_1" / "B_1"));

  const auto messages = shell_->Messages();
  EXPECT_TRUE(Contains(messages, "Starte FTP-Upload"));
  EXPECT_TRUE(Contains(messages, "FTP-Upload erfolgreich"));
  const auto events = shell_->Events();
  ASSERT_EQ(events.back().event, "progress");
  EXPECT_EQ(events.back().argument, (Json{{"Total", 0}, {"Current", 0}, {"Percent", 0}, {"ERT", 0}, {"Message", ""}}));
  std::vector<std::string> log;
  for (const auto& entry : app_->CurrentLog()->GetContent()) log.push_back(entry.Message);
  EXPECT_TRUE(Contains(log, "FTP-Übertragung gestartet"));
  EXPECT_TRUE(Contains(log, "Dateiübertragung erfolgreich"));
}

TEST_P(TransferAppTest, RemotePathWithMissingParentFailsAndStoresNothing) {
  if (GetParam()) TrustServerKey();
  conn_->FTPPath = "missing/up";
  const fs::path scans = scratch_ / "scans";
  WriteFile(scans / "B_1" / "b.tif", "bbb");
  const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true));
  ASSERT_FALSE(status.ok());
  EXPECT_FALSE(fs::exists(user_->home() / "b.tif"));
  EXPECT_FALSE(fs::exists(user_->home() / "B_1"));
  std::vector<std::string> log;
  for (const auto& entry : app_->CurrentLog()->GetContent()) log.push_back(entry.Message);
  EXPECT_TRUE(Contains(log, "Fehler bei der Dateiübertragung"));
}

TEST_P(TransferAppTest, CancelDuringTheTransferStopsAndAnswersTheCancel) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  const fs::path scans = scratch_ / "scans";
  const std::string content(1 << 20, 'c');
  for (int i = 0; i < 8; ++i) WriteFile(scans / ("f" + std::to_string(i) + ".tif"), content);
  App* app = app_.get();
  shell_->onTransferProgress = [app, this] { CancelFTP(*app, shell_); };
  const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Übertragung abgebrochen");
  EXPECT_TRUE(Contains(shell_->Messages(), "FTP-Upload wird abgebrochen"));
  EXPECT_FALSE(Contains(shell_->Messages(), "FTP-Upload erfolgreich"));
  int stored = 0;
  for (const auto& entry : fs::directory_iterator(up)) {
    ++stored;
    EXPECT_EQ(fs::file_size(entry.path()), content.size());
  }
  EXPECT_GE(stored, 1);
  EXPECT_LT(stored, 8);
  EXPECT_EQ(shell_->Events().back().argument["Total"], 0);
}

TEST_P(TransferAppTest, ParallelUploadStoresTheSameTreeAndLogAsASerialOne) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  for (const char* folder : {"serial", "parallel"}) {
    fs::create_directories(up / folder);
    RunShell("chown " + user_->name() + " '" + (up / folder).string() + "'");
  }
  const fs::path scans = scratch_ / "scans";
  for (int i = 0; i < 24; ++i)
    WriteFile(scans / ("d" + std::to_string(i % 3)) / ("s" + std::to_string(i % 2)) / ("f" + std::to_string(i) + ".tif"),
              std::string(1000 + 997 * i, static_cast<char>('a' + i % 26)));
  WriteFile(scans / "top.tif", std::string(300000, 't'));
  fs::create_directories(scans / "empty");
  WriteFile(scratch_ / "secret.key", "secret");
  fs::create_symlink(scratch_ / "secret.key", scans / "d1" / "link.tif");
  ASSERT_EQ(mkfifo((scans / "d2" / "pipe.tif").c_str(), 0644), 0);

  auto run = [&](const std::string& path, int parallel) {
    conn_->FTPPath = path;
    const size_t before = app_->CurrentLog() ? app_->CurrentLog()->GetContent().size() : 0;
    const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true), parallel);
    EXPECT_TRUE(status.ok()) << status.error();
    std::vector<std::string> entries;
    const auto content = app_->CurrentLog()->GetContent();
    for (size_t i = before; i < content.size(); ++i) entries.push_back(content[i].Level + " " + content[i].Message);
    return entries;
  };
  const auto serial = run("up/serial", 1);
  const auto parallel = run("up/parallel", 4);
  EXPECT_EQ(serial, parallel);
  EXPECT_TRUE(Contains(serial, "Info Übersprungen (benannte Pipe (FIFO)): " + (scans / "d2" / "pipe.tif").string()));
  EXPECT_TRUE(Contains(serial, "Info Übersprungen (symbolische Verknüpfung): " + (scans / "d1" / "link.tif").string()));

  for (const char* folder : {"serial", "parallel"}) {
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(up / folder)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      const fs::path relative = fs::relative(entry.path(), up / folder);
      EXPECT_TRUE(ReadFile(entry.path()) == ReadFile(scans / relative)) << folder << " " << relative;
    }
    EXPECT_EQ(files, 25u) << folder;
    EXPECT_TRUE(fs::is_directory(up / folder / "empty")) << folder;
  }
}

// Sixteen connections read ahead in pieces smaller than these files: every
// piece must land once and in its place.
TEST_P(TransferAppTest, SixteenConnectionsStoreFilesLargerThanTheirShareOfMemory) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  const fs::path scans = scratch_ / "scans";
  const size_t size = static_cast<size_t>(transfer::UploadBufferFor(transfer::kMaxParallel)) * 5 / 2 + 4093;
  for (int i = 0; i < 20; ++i) {
    std::string content(size, '\0');
    uint32_t x = 2463534242u + static_cast<uint32_t>(i);  // no two pieces alike
    for (auto& c : content) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    WriteFile(scans / ("f" + std::to_string(i) + ".tif"), content);
  }
  conn_->FTPPath = "up";
  const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true), transfer::kMaxParallel);
  ASSERT_TRUE(status.ok()) << status.error();
  for (int i = 0; i < 20; ++i) {
    const std::string name = "f" + std::to_string(i) + ".tif";
    ASSERT_TRUE(fs::exists(up / name)) << name;
    EXPECT_EQ(fs::file_size(up / name), size) << name;
    EXPECT_TRUE(ReadFile(up / name) == ReadFile(scans / name)) << name;
  }
}

TEST_P(TransferAppTest, EmptyTreeAnswersDirSizeZeroAfterCreatingTheRoot) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  fs::create_directories(scratch_ / "scans" / "B_1" / "empty");
  const Status status = UploadFTP(*app_, shell_, MakeConfig(scratch_ / "scans" / "B_1", false));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "dirSize is 0");
  EXPECT_TRUE(fs::is_directory(up / "B_1"));
  for (const auto& e : shell_->Events())
    if (e.event == "progress") {
      EXPECT_EQ(e.argument["Total"], 0);
    }
}

TEST_P(TransferAppTest, TestFtpAnswersTrueOrTheServersError) {
  if (GetParam()) {
    // An unknown key fails with its fingerprint; trusting needs that exact one.
    EXPECT_FALSE(TestFTP(*app_, shell_, *conn_));
    auto key = GetHostKey(*conn_);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ((*key)["known"], false);
    EXPECT_EQ((*key)["type"], "ssh-ed25519");
    const std::string fingerprint = (*key)["fingerprint"].get<std::string>();
    EXPECT_NE(shell_->Messages().back().find(fingerprint), std::string::npos) << shell_->Messages().back();
    EXPECT_FALSE(TrustHostKey(shell_, *conn_, "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    EXPECT_TRUE(TrustHostKey(shell_, *conn_, fingerprint));
    EXPECT_EQ((*GetHostKey(*conn_))["known"], true);
  }
  EXPECT_TRUE(TestFTP(*app_, shell_, *conn_));
  if (!GetParam()) {
    EXPECT_NE(server_->ftp->Log().find("\"QUIT\""), std::string::npos);
  }
  std::vector<std::string> log;
  for (const auto& entry : app_->CurrentLog()->GetContent()) log.push_back(entry.Message);
  EXPECT_TRUE(Contains(log, "FTP Verbindung erfolgreich"));

  FTPConn wrong = *conn_;
  wrong.FTPPass = "wrong-password";
  EXPECT_FALSE(TestFTP(*app_, shell_, wrong));
  if (!GetParam()) {
    EXPECT_EQ(shell_->Messages().back(), "530 Login incorrect.");
  }

  // The dialog's test tells the same outcomes in its answer, and nothing
  // as a notice behind the dialog.
  const size_t notices = shell_->Messages().size();
  const Json ok = TestConnection(*app_, *conn_);
  EXPECT_EQ(ok["ok"], true);
  EXPECT_EQ(ok["reason"], "");
  const Json refused = TestConnection(*app_, wrong);
  EXPECT_EQ(refused["ok"], false);
  const std::string reason = refused["reason"].get<std::string>();
  EXPECT_EQ(reason.rfind("Benutzername oder Passwort wurden nicht angenommen. (", 0), 0u) << reason;
  EXPECT_EQ(shell_->Messages().size(), notices);
}

INSTANTIATE_TEST_SUITE_P(Protocols, TransferAppTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sftp" : "Ftps"; });

TEST(TransferApp, TheDialogsTestNamesTheReasonInGerman) {
  auto shell = std::make_shared<RecordingShell>();
  TempDir home{TempDir::Access::Everyone};
  App app(home.path());
  app.Startup(shell);
  const size_t notices = shell->Messages().size();
  FTPConn conn;
  conn.FTPHost = "127.0.0.1";
  conn.FTPUser = "archiv";
  conn.FTPPass = "geheim";
  conn.FTPPath = "/www";
  EXPECT_EQ(TestConnection(app, conn)["reason"], "Der Port fehlt (FTP und FTPS: 21, SFTP: 22).");
  // A port nobody listens on: the system's English words stay beside the sentence.
  conn.FTPPort = std::to_string(FreePort());
  for (bool ssh : {false, true}) {
    SCOPED_TRACE(ssh);
    conn.FTPSSHEnable = ssh;
    const Json answer = TestConnection(app, conn);
    EXPECT_EQ(answer["ok"], false);
    const std::string reason = answer["reason"].get<std::string>();
    EXPECT_EQ(reason.rfind("Der Server nimmt keine Verbindung an. Stimmen Serveradresse und Port? (", 0), 0u) << reason;
  }
  EXPECT_EQ(shell->Messages().size(), notices);
}

TEST(TransferApp, EmptyPortIsReportedBeforeAnyContact) {
  auto shell = std::make_shared<RecordingShell>();
  TempDir home{TempDir::Access::Everyone};
  App app(home.path());
  app.Startup(shell);
  Config config;
  config.Settings = std::make_shared<FileValues>(InitFV());
  config.Settings->ImageFolder = "/nonexistent";
  config.Settings->InternetDir = "x";
  config.Settings->Connection->FTPHost = "127.0.0.1";
  const Status status = UploadFTP(app, shell, config);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "FTP-Port is nil");
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"FTP-Port ist leer", "Starte FTP-Upload", "FTP-Port is nil"}));

  Config none;
  EXPECT_EQ(UploadFTP(app, shell, none).error(), "Config is nil");
  CancelFTP(app, shell);  // no upload running: only the notice
  CancelFTP(app, shell);
  EXPECT_EQ(shell->Messages().back(), "FTP-Upload wird abgebrochen");
}

}  // namespace
}  // namespace brevantis::testing
