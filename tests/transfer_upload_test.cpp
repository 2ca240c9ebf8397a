// The upload as CreateMets and the user interface run it: UploadFTP,
// TestFTP, CancelFTP and the host-key operations against real servers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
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

// Stands in for the user interface and keeps every event in order of arrival, so tests can look at
// notices and progress afterwards.
class RecordingShell : public front_door::FrontDoor {
 public:
  void Emit(const std::string& event, const Json& argument) override {
    // The callback is copied under the lock but called after its release. CancelFTP, as the cancel
    // test uses it, emits a notice through this same object; with the mutex still held, that
    // second Emit would block forever, as std::mutex is not recursive.
    std::function<void()> after;
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::chrono::steady_clock::now(), event, argument});
      // A total of 0 marks the reset that ends an upload, which must not trigger the callback.
      if (event == "progress" && argument["Total"] != 0 && onTransferProgress) after = onTransferProgress;
    }
    if (after) after();
  }
  // The choosers answer at once with an empty string, so no test waits for a dialog.
  Result<std::string> OpenFile(const front_door::ChooserOptions&) override { return std::string(); }
  Result<std::string> OpenDirectory(const front_door::ChooserOptions&) override { return std::string(); }
  void Log(const std::string&) override {}

  // Returns a copy made under the lock, so a caller can walk through it while further events come
  // in.
  std::vector<Recorded> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Picks the notices out of the events. Their argument must be a string, as get would throw on
  // another type.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& e : Events())
      if (e.event == "message") out.push_back(e.argument.get<std::string>());
    return out;
  }
  // Runs on the thread that emitted the event, and again for each further progress event with a
  // total. Set it before the upload starts, since the assignment itself takes no lock.
  std::function<void()> onTransferProgress;

 private:
  std::mutex mutex_;
  std::vector<Recorded> events_;
};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// For entries whose end varies, such as a list of files or the server's own words.
bool ContainsPrefix(const std::vector<std::string>& list, const std::string& prefix) {
  for (const auto& item : list)
    if (item.rfind(prefix, 0) == 0) return true;
  return false;
}

// Files that start as their type does: an upload checks it.
std::string Jpeg(const std::string& body) { return std::string("\xFF\xD8\xFF\xE0", 4) + body; }
// The explicit length keeps the zero byte. The four bytes added here and in Jpeg count in the
// sizes the tests expect.
std::string Tiff(const std::string& body) { return std::string("II*\0", 4) + body; }
// An empty METS document, just enough to be recognised by its root element. Tests put it beside
// images as a generated file would be.
const std::string kMetsText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mets:mets xmlns:mets=\"http://www.loc.gov/METS/\"></mets:mets>\n";

// The regular files below a folder, relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  // The directory iterator throws on a missing folder. An empty set lets a test state that nothing
  // arrived without asking first whether the folder exists.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  return files;
}

// Calls the operations inside the test process instead of starting the executable. Settings that
// come from environment variables are therefore set on this process and taken back in TearDown.
class TransferAppTest : public ::testing::TestWithParam<bool> {  // param: SFTP
 protected:
  void SetUp() override {
    if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    // The program's own known_hosts lives below the configuration folder.
    configHome_.emplace(scratch_ / "config");
    home_.emplace("HOME", (scratch_ / "userhome").string());
    user_ = std::make_unique<TestUser>(scratch_ / "home");
    // MakeConfig hands out this same object. A test that changes FTPPath here changes what each
    // later upload uses.
    conn_ = std::make_shared<FTPConn>();
    conn_->FTPHost = "127.0.0.1";
    conn_->FTPUser = user_->name();
    conn_->FTPPass = user_->password();
    conn_->FTPPath = "up";
    conn_->FTPEnable = true;
    conn_->FTPSSHEnable = GetParam();
    server_ = std::make_unique<ProtocolServer>(scratch_.path(), GetParam());
    conn_->FTPPort = std::to_string(server_->port);
    // The FTPS client has to accept a certificate from the test's own CA. SFTP does not need it.
    if (!GetParam()) setenv(transfer::kExtraCaEnv, server_->caFile.c_str(), 1);
    shell_ = std::make_shared<RecordingShell>();
    fs::create_directories(scratch_ / "apphome");
    app_ = std::make_unique<App>(scratch_ / "apphome");
    // The shell is attached before any operation, and the same one is passed to the operations, so
    // all notices end up in one list.
    app_->Startup(shell_);
  }
  // Runs after a skipped SetUp too. Resetting an empty optional and unsetting a missing variable
  // do nothing then.
  void TearDown() override {
    unsetenv(transfer::kExtraCaEnv);
    configHome_.reset();
    home_.reset();
  }

  void TrustServerKey() {
    auto key = GetHostKey(*conn_);
    ASSERT_TRUE(key.ok()) << key.error();
    // Trusting takes the fingerprint as confirmation, so the value just fetched is handed back.
    // The tests call this for SFTP only, as FTPS has no host key.
    ASSERT_TRUE(TrustHostKey(shell_, *conn_, (*key)["fingerprint"].get<std::string>()));
  }
  // batch decides the target: false puts the tree below the image folder's name, true puts its
  // content straight into the remote path.
  Config MakeConfig(const fs::path& imageFolder, bool batch) {
    Config config;
    config.Settings = std::make_shared<FileValues>(InitFV());
    config.Settings->ImageFolder = imageFolder.string();
    config.Settings->InternetDir = "https://example.org/images/";
    config.Settings->Batch = batch;
    config.Settings->Connection = conn_;
    return config;
  }
  // The session log's entries as "Level Message".
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    // There may be no current log; the answer is then an empty list.
    if (!app_->CurrentLog()) return lines;
    for (const auto& entry : app_->CurrentLog()->GetContent()) lines.push_back(entry.Level + " " + entry.Message);
    return lines;
  }
  // A folder below the user's home, owned by the user.
  fs::path RemoteFolder(const std::string& name) {
    const fs::path folder = user_->home() / name;
    fs::create_directories(folder);
    RunShell("chown " + user_->name() + " '" + folder.string() + "'");
    return folder;
  }
  // The remote folder "up" below the user's home, owned by the user.
  fs::path RemoteUp() {
    const fs::path up = user_->home() / "up";
    fs::create_directories(up);
    // The folder was created by the test process. Without the change of owner the login user could
    // not write into it.
    RunShell("chown " + user_->name() + " '" + up.string() + "'");
    return up;
  }

  // Declared first and so destroyed last: app, server and user are gone before the folder with
  // their files is removed.
  TempDir scratch_{TempDir::Access::Everyone};
  std::optional<ScopedConfigHome> configHome_;
  std::optional<ScopedEnv> home_;
  std::unique_ptr<TestUser> user_;
  std::unique_ptr<ProtocolServer> server_;
  std::shared_ptr<FTPConn> conn_;
  std::shared_ptr<RecordingShell> shell_;
  std::unique_ptr<App> app_;
};

// Both uploads must end in the same place. The single job takes B_1 itself and adds its name; the
// batch takes the parent folder, where B_1 is already part of the path.
TEST_P(TransferAppTest, SingleJobGoesBelowItsFolderNameBatchIntoThePath) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  const fs::path scans = scratch_ / "scans";
  WriteFile(scans / "B_1" / "a" / "x.tiff", Tiff("xx"));
  WriteFile(scans / "B_1" / "mets.xml", kMetsText);

  const Status single = UploadFTP(*app_, shell_, MakeConfig(scans / "B_1", false));
  ASSERT_TRUE(single.ok()) << single.error();
  EXPECT_EQ(ReadFile(up / "B_1" / "a" / "x.tiff"), Tiff("xx"));
  EXPECT_EQ(ReadFile(up / "B_1" / "mets.xml"), kMetsText);

  const Status batch = UploadFTP(*app_, shell_, MakeConfig(scans, true));
  ASSERT_TRUE(batch.ok()) << batch.error();
  EXPECT_EQ(ReadFile(up / "B_1" / "a" / "x.tiff"), Tiff("xx"));
  // This would exist if the batch added the folder name a second time.
  EXPECT_FALSE(fs::exists(up / "B_1" / "B_1"));

  const auto messages = shell_->Messages();
  EXPECT_TRUE(Contains(messages, "Starte FTP-Upload"));
  EXPECT_TRUE(Contains(messages, "FTP-Upload erfolgreich"));
  const auto events = shell_->Events();
  // The last event sets the progress display back to zero, after success as well.
  ASSERT_EQ(events.back().event, "progress");
  EXPECT_EQ(events.back().argument, (Json{{"Total", 0}, {"Current", 0}, {"Percent", 0}, {"ERT", 0}, {"Message", ""}}));
  std::vector<std::string> log;
  for (const auto& entry : app_->CurrentLog()->GetContent()) log.push_back(entry.Message);
  EXPECT_TRUE(Contains(log, "FTP-Übertragung gestartet"));
  EXPECT_TRUE(Contains(log, "Dateiübertragung erfolgreich"));
}

// The parent "missing" is not there, and the upload may not create it. It must fail as a whole
// instead of storing files somewhere else.
TEST_P(TransferAppTest, RemotePathWithMissingParentFailsAndStoresNothing) {
  if (GetParam()) TrustServerKey();
  conn_->FTPPath = "missing/up";
  const fs::path scans = scratch_ / "scans";
  WriteFile(scans / "B_1" / "b.jpg", Jpeg("bbb"));
  const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true));
  ASSERT_FALSE(status.ok());
  // Files must not land in the login folder when the target cannot be entered.
  EXPECT_FALSE(fs::exists(user_->home() / "b.jpg"));
  EXPECT_FALSE(fs::exists(user_->home() / "B_1"));
  // A failed upload is an error in the log, not an information.
  EXPECT_TRUE(Contains(LogLines(), "Error Fehler bei der Dateiübertragung"));
  // The error names the remote path that was tried.
  EXPECT_NE(status.error().find("B_1"), std::string::npos) << status.error();
}

// The cancel comes from within a progress event, thus while UploadFTP is still running. What has
// arrived by then must be whole files.
TEST_P(TransferAppTest, CancelDuringTheTransferStopsAndAnswersTheCancel) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  const fs::path scans = scratch_ / "scans";
  // Eight files of 1 MiB leave enough work for the cancel to fall between the first and the last.
  const std::string content(1 << 20, 'c');
  for (int i = 0; i < 8; ++i) WriteFile(scans / "B_1" / ("f" + std::to_string(i) + ".tiff"), Tiff(content));
  App* app = app_.get();
  // Called for every progress event with a total, so CancelFTP has to bear being called more than
  // once.
  shell_->onTransferProgress = [app, this] { CancelFTP(*app, shell_); };
  const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Übertragung abgebrochen");
  EXPECT_TRUE(Contains(shell_->Messages(), "FTP-Upload wird abgebrochen"));
  EXPECT_FALSE(Contains(shell_->Messages(), "FTP-Upload erfolgreich"));
  int stored = 0;
  for (const auto& entry : fs::directory_iterator(up / "B_1")) {
    ++stored;
    // 1048576 bytes of content plus the 4 of the signature. A file cut off by the cancel would be
    // shorter.
    EXPECT_EQ(fs::file_size(entry.path()), content.size() + 4);
  }
  // At least one file got through, but not all eight: the cancel neither undid finished files nor
  // came after the end.
  EXPECT_GE(stored, 1);
  EXPECT_LT(stored, 8);
  EXPECT_EQ(shell_->Events().back().argument["Total"], 0);
}

// Runs the same tree over one connection and over four. Files that must be left out are part of
// it, so that the warnings are compared as well.
TEST_P(TransferAppTest, ParallelUploadStoresTheSameTreeAndLogAsASerialOne) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  for (const char* folder : {"serial", "parallel"}) {
    fs::create_directories(up / folder);
    RunShell("chown " + user_->name() + " '" + (up / folder).string() + "'");
  }
  const fs::path scans = scratch_ / "scans";
  // The remainders spread 24 files over six folders, four in each. Number 5 becomes d2/s1/f5.tiff
  // with 1000 + 4985 letters "f" after the signature, so size and content tell the files apart.
  for (int i = 0; i < 24; ++i)
    WriteFile(scans / ("d" + std::to_string(i % 3)) / ("s" + std::to_string(i % 2)) / ("f" + std::to_string(i) + ".tiff"),
              Tiff(std::string(1000 + 997 * i, static_cast<char>('a' + i % 26))));
  // Images directly in the image folder belong to no unit: no METS file lists them.
  WriteFile(scans / "top.tiff", Tiff(std::string(300000, 't')));
  fs::create_directories(scans / "empty");
  WriteFile(scratch_ / "secret.key", "secret");
  // The name looks like an image, but the link leads to a file outside the image folder.
  fs::create_symlink(scratch_ / "secret.key", scans / "d1" / "link.tiff");
  // Opening a pipe for reading waits for a writer. None comes here, so an upload that treated it
  // as a file would hang.
  ASSERT_EQ(mkfifo((scans / "d2" / "pipe.tiff").c_str(), 0644), 0);

  auto run = [&](const std::string& path, int parallel) {
    conn_->FTPPath = path;
    // The log grows across both runs. Its length beforehand marks where the entries of this run
    // begin; without a log yet, that is 0.
    const size_t before = app_->CurrentLog() ? app_->CurrentLog()->GetContent().size() : 0;
    const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true), parallel);
    // The link out of the image folder and the pipe are left out: the
    // result says so.
    EXPECT_FALSE(status.ok());
    // The two are the link and the pipe. top.tiff does not count as a failure; it is reported as
    // an information below.
    EXPECT_EQ(status.error().rfind("FTP-Upload mit Fehlern: 2 Dateien nicht übertragen", 0), 0u) << status.error();
    std::vector<std::string> entries;
    const auto content = app_->CurrentLog()->GetContent();
    for (size_t i = before; i < content.size(); ++i) entries.push_back(content[i].Level + " " + content[i].Message);
    return entries;
  };
  const auto serial = run("up/serial", 1);
  const auto parallel = run("up/parallel", 4);
  // Compares the order too: with four connections the entries must not appear in whatever order
  // the files happen to finish.
  EXPECT_EQ(serial, parallel);
  EXPECT_TRUE(Contains(serial, "Warning Übersprungen (keine gewöhnliche Datei): " + (scans / "d2" / "pipe.tiff").string()));
  // The message names the resolved target, so the expected text is resolved in the same way in
  // case the scratch path itself contains a link.
  EXPECT_TRUE(Contains(serial, "Warning Übersprungen (symbolische Verknüpfung auf " +
                                   fs::canonical(scratch_ / "secret.key").string() +
                                   " außerhalb des Bilderordners): " + (scans / "d1" / "link.tiff").string()));
  EXPECT_TRUE(ContainsPrefix(serial, "Info Nicht hochgeladen (kein Bestandteil der Veröffentlichung): 1 Datei: " +
                                         (scans / "top.tiff").string()));
  EXPECT_TRUE(ContainsPrefix(serial, "Error FTP-Upload mit Fehlern"));
  EXPECT_FALSE(Contains(serial, "Info Dateiübertragung erfolgreich"));

  for (const char* folder : {"serial", "parallel"}) {
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(up / folder)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      const fs::path relative = fs::relative(entry.path(), up / folder);
      // EXPECT_TRUE around the comparison keeps a failure from printing whole file contents.
      EXPECT_TRUE(ReadFile(entry.path()) == ReadFile(scans / relative)) << folder << " " << relative;
    }
    // Just the 24 regular images from the loop. The file at the top, the link and the pipe are
    // missing from the count.
    EXPECT_EQ(files, 24u) << folder;
    EXPECT_FALSE(fs::exists(up / folder / "empty")) << folder;
  }
}

// Sixteen connections read ahead in pieces smaller than these files: every
// piece must land once and in its place.
TEST_P(TransferAppTest, SixteenConnectionsStoreFilesLargerThanTheirShareOfMemory) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  const fs::path scans = scratch_ / "scans";
  // Two and a half buffers and a bit, so a file takes several reads and ends with a partial one.
  // For a buffer of 1 MiB this would be 2621440 + 4093 = 2625533 bytes.
  const size_t size = static_cast<size_t>(transfer::UploadBufferFor(transfer::kMaxParallel)) * 5 / 2 + 4093;
  for (int i = 0; i < 20; ++i) {
    std::string content(size, '\0');
    uint32_t x = 2463534242u + static_cast<uint32_t>(i);  // no two pieces alike
    for (auto& c : content) {
      // A xorshift generator. From a start value other than 0 it never reaches 0, where it would
      // stay, and the files start from different values. A piece stored twice or in the wrong
      // place thus changes the content.
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    WriteFile(scans / "B_1" / ("f" + std::to_string(i) + ".tiff"), Tiff(content));
  }
  conn_->FTPPath = "up";
  const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true), transfer::kMaxParallel);
  ASSERT_TRUE(status.ok()) << status.error();
  for (int i = 0; i < 20; ++i) {
    const std::string name = "B_1/f" + std::to_string(i) + ".tiff";
    ASSERT_TRUE(fs::exists(up / name)) << name;
    // Checked before the content, because a wrong size already tells of a lost or repeated piece.
    EXPECT_EQ(fs::file_size(up / name), size + 4) << name;
    EXPECT_TRUE(ReadFile(up / name) == ReadFile(scans / name)) << name;
  }
}

// A folder without files is an error, but one found after the remote root was made: B_1 exists on
// the server although nothing was sent.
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
      // With nothing to send, no progress event may announce a total.
      EXPECT_EQ(e.argument["Total"], 0);
    }
}

// Covers the test from the settings page, which reports through notices, and the dialog's test,
// which reports in its answer. For SFTP the key has to be trusted on the way.
TEST_P(TransferAppTest, TestFtpAnswersTrueOrTheServersError) {
  if (GetParam()) {
    // An unknown key fails with its fingerprint; trusting needs that exact one.
    EXPECT_FALSE(TestFTP(*app_, shell_, *conn_));
    auto key = GetHostKey(*conn_);
    ASSERT_TRUE(key.ok()) << key.error();
    // Fetching the key does not trust it. It stays unknown until TrustHostKey is called with the
    // right fingerprint.
    EXPECT_EQ((*key)["known"], false);
    EXPECT_EQ((*key)["type"], "ssh-ed25519");
    const std::string fingerprint = (*key)["fingerprint"].get<std::string>();
    EXPECT_NE(shell_->Messages().back().find(fingerprint), std::string::npos) << shell_->Messages().back();
    // A fingerprint that does not match the server's key is refused, so a key cannot be trusted
    // without having been compared.
    EXPECT_FALSE(TrustHostKey(shell_, *conn_, "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    EXPECT_TRUE(TrustHostKey(shell_, *conn_, fingerprint));
    EXPECT_EQ((*GetHostKey(*conn_))["known"], true);
  }
  EXPECT_TRUE(TestFTP(*app_, shell_, *conn_));
  if (!GetParam()) {
    // The server saw a proper goodbye, so the client did not just drop the connection after the
    // test.
    EXPECT_NE(server_->ftp->Log().find("\"QUIT\""), std::string::npos);
  }
  // The target "up" did not exist: it could be made, and was removed again.
  EXPECT_EQ(shell_->Messages().back(), "Ziel auf dem Server: " + (user_->home() / "up").string());
  EXPECT_FALSE(fs::exists(user_->home() / "up"));
  EXPECT_TRUE(Contains(LogLines(), "Info FTP Verbindung erfolgreich"));

  // A copy, so that conn_ keeps the right password for the dialog's test further down.
  FTPConn wrong = *conn_;
  wrong.FTPPass = "wrong-password";
  EXPECT_FALSE(TestFTP(*app_, shell_, wrong));
  if (!GetParam()) {
    EXPECT_EQ(shell_->Messages().back(), "530 Login incorrect.");
  }
  EXPECT_TRUE(Contains(LogLines(), "Error FTP Verbindung fehlgeschlagen"));

  // The dialog's test tells the same outcomes in its answer, and nothing
  // as a notice behind the dialog.
  const size_t notices = shell_->Messages().size();
  const Json ok = TestConnection(*app_, *conn_);
  EXPECT_EQ(ok["ok"], true);
  EXPECT_EQ(ok["reason"], "");
  const Json refused = TestConnection(*app_, wrong);
  EXPECT_EQ(refused["ok"], false);
  const std::string reason = refused["reason"].get<std::string>();
  // The server's own words follow in the brackets and differ between the protocols, so the
  // comparison stops there.
  EXPECT_EQ(reason.rfind("Benutzername oder Passwort wurden nicht angenommen. (", 0), 0u) << reason;
  EXPECT_EQ(shell_->Messages().size(), notices);
}

// The image folder chosen one level too high: beside the scans it holds the
// finding aid, its backups and a settings file with the password. Only
// what the METS files list reaches the server.
TEST_P(TransferAppTest, PublishesWhatTheMetsFilesListAndNothingPrivate) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  const fs::path top = scratch_ / "auftrag";
  // Holds the real password of the connection, so the check on the uploaded files can search for
  // it.
  const std::string settings = "ftpconn:\n  ftphost: 127.0.0.1\n  ftppass: " + conn_->FTPPass + "\n";
  WriteFile(top / "findbuch.xml", "<ead/>");
  WriteFile(top / "findbuch.xml.bak", "<ead/>");
  WriteFile(top / "findbuch.xml.original", "<ead/>");
  WriteFile(top / "brevantis.yaml", settings);
  WriteFile(top / "Thumbs.db", "thumbs");
  WriteFile(top / "scans" / "B_1" / "mets.xml", kMetsText);
  WriteFile(top / "scans" / "B_1" / "001.jpg", Jpeg("one"));
  WriteFile(top / "scans" / "B_1" / "Thumbs.db", "thumbs");
  WriteFile(top / "scans" / "B_1" / "desktop.ini", "[.ShellClassInfo]");
  WriteFile(top / "scans" / "B_1" / ".DS_Store", "finder");
  // The content is a proper JPEG. The file is left out for the hidden folder it lies in.
  WriteFile(top / "scans" / ".versteckt" / "x.jpg", Jpeg("hidden"));
  // Named like an image or a METS file, holding the settings or the password.
  WriteFile(top / "scans" / "B_1" / "einstellungen.jpg", settings);
  WriteFile(top / "scans" / "B_2" / "mets.xml",
            "<?xml version=\"1.0\"?>\n<mets:mets><!-- " + conn_->FTPPass + " --></mets:mets>\n");
  WriteFile(top / "scans" / "B_2" / "002.png", std::string("\x89PNG\r\n\x1A\n", 8) + "two");

  // As a batch, the paths on the server keep "scans" in front, since the image folder is one level
  // higher.
  const Status status = UploadFTP(*app_, shell_, MakeConfig(top, true));
  ASSERT_FALSE(status.ok());
  // The two are einstellungen.jpg, whose content is no JPEG, and B_2/mets.xml, which contains the
  // password. Files that simply do not belong to the publication are not errors.
  EXPECT_EQ(status.error().rfind("FTP-Upload mit Fehlern: 2 Dateien nicht übertragen", 0), 0u) << status.error();
  EXPECT_EQ(FilesBelow(up), (std::set<std::string>{"scans/B_1/mets.xml", "scans/B_1/001.jpg", "scans/B_2/002.png"}));
  for (const auto& name : FilesBelow(up))
    EXPECT_EQ(ReadFile(up / name).find(conn_->FTPPass), std::string::npos) << name;
  const auto log = LogLines();
  // Nine: five files directly in the top folder, three system files in B_1 and the image in the
  // hidden folder. With the two refused and the three sent, all 14 files are accounted for.
  EXPECT_TRUE(ContainsPrefix(log, "Info Nicht hochgeladen (kein Bestandteil der Veröffentlichung): 9 Dateien: "));
  EXPECT_TRUE(Contains(log, "Warning Übersprungen (Inhalt ist kein Bild (JPEG)): " +
                                (top / "scans" / "B_1" / "einstellungen.jpg").string()));
  EXPECT_TRUE(Contains(log, "Warning Übersprungen (enthält das Passwort der Verbindung): " +
                                (top / "scans" / "B_2" / "mets.xml").string()));
  EXPECT_FALSE(Contains(shell_->Messages(), "FTP-Upload erfolgreich"));
}

// A link into the image folder is sent as the file it names; one out of it
// is left out, and the result says so.
TEST_P(TransferAppTest, LinkedImagesInsideAreSentOutsideLeftOut) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  const fs::path scans = scratch_ / "scans";
  WriteFile(scans / "B_1" / "a.jpg", Jpeg("a"));
  WriteFile(scans / "B_2" / "b.jpg", Jpeg("b"));
  // A relative link is resolved from the folder that holds it: from B_1 it leads to
  // scans/B_2/b.jpg, inside the image folder.
  fs::create_symlink("../B_2/b.jpg", scans / "B_1" / "link.jpg");
  WriteFile(scratch_ / "elsewhere" / "secret.jpg", Jpeg("secret"));
  fs::create_symlink(scratch_ / "elsewhere" / "secret.jpg", scans / "B_1" / "out.jpg");

  const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true));
  ASSERT_FALSE(status.ok());
  // One link is left out, so the message has the singular "1 Datei".
  EXPECT_EQ(status.error().rfind("FTP-Upload mit Fehlern: 1 Datei nicht übertragen", 0), 0u) << status.error();
  EXPECT_EQ(FilesBelow(up), (std::set<std::string>{"B_1/a.jpg", "B_1/link.jpg", "B_2/b.jpg"}));
  // The server gets the content under the link's name, not a link that might lead nowhere there.
  EXPECT_FALSE(fs::is_symlink(up / "B_1" / "link.jpg"));
  EXPECT_EQ(ReadFile(up / "B_1" / "link.jpg"), Jpeg("b"));
  EXPECT_TRUE(ContainsPrefix(LogLines(), "Warning Übersprungen (symbolische Verknüpfung auf "));
}

// One name with a line break no longer stops the upload after the first file.
TEST_P(TransferAppTest, NameWithALineBreakIsSkippedTheRestIsSent) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  const fs::path scans = scratch_ / "scans";
  WriteFile(scans / "B_1" / "a.jpg", Jpeg("a"));
  // In FTP a line break ends a command, so this name cannot be sent as it is.
  WriteFile(scans / "B_1" / "b\nc.jpg", Jpeg("bc"));
  WriteFile(scans / "B_1" / "d.jpg", Jpeg("d"));
  WriteFile(scans / "B_2" / "e.jpg", Jpeg("e"));

  // A single connection handles the files one by one, so anything that stopped at the bad name
  // would leave the later ones unsent.
  const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true), 1);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().rfind("FTP-Upload mit Fehlern: 1 Datei nicht übertragen", 0), 0u) << status.error();
  EXPECT_EQ(FilesBelow(up), (std::set<std::string>{"B_1/a.jpg", "B_1/d.jpg", "B_2/e.jpg"}));
  EXPECT_TRUE(Contains(LogLines(), "Warning Übersprungen (Zeilenumbruch im Dateinamen): " +
                                       (scans / "B_1" / "b\nc.jpg").string()));
}

// A second upload of an unchanged tree sends nothing; a file the server
// holds only in part, or older than the local one, is sent again whole.
TEST_P(TransferAppTest, SecondUploadSendsOnlyWhatIsMissingOrChanged) {
  if (GetParam()) TrustServerKey();
  const fs::path up = RemoteUp();
  const fs::path scans = scratch_ / "scans";
  // With the signature the files have 20004, 40004, 60004, 80004 and 100004 bytes; the counts
  // further down rest on these.
  for (int i = 1; i <= 5; ++i) WriteFile(scans / "B_1" / (std::to_string(i) + ".jpg"), Jpeg(std::string(20000 * i, 'x')));
  WriteFile(scans / "B_1" / "mets.xml", kMetsText);
  // Older than the upload by a while, as scans are.
  for (const auto& entry : fs::directory_iterator(scans / "B_1"))
    fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(2));
  ASSERT_TRUE(UploadFTP(*app_, shell_, MakeConfig(scans, true)).ok());
  // Five images and the METS file.
  ASSERT_EQ(FilesBelow(up).size(), 6u);
  std::map<std::string, fs::file_time_type> stored;
  // The server's times are kept because a file stored again would get a new one. That shows a
  // needless transfer even where the content is equal.
  for (const auto& name : FilesBelow(up)) stored[name] = fs::last_write_time(up / name);

  const Status again = UploadFTP(*app_, shell_, MakeConfig(scans, true));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(Contains(LogLines(), "Info Übertragen: 0 Dateien (0 Bytes); schon unverändert auf dem Server: 6 Dateien"));
  for (const auto& [name, time] : stored) EXPECT_EQ(fs::last_write_time(up / name), time) << name;

  // Interrupted half-way, and a server copy older than the local file.
  fs::resize_file(up / "B_1" / "3.jpg", fs::file_size(up / "B_1" / "3.jpg") / 2);
  WriteFile(scans / "B_1" / "4.jpg", Jpeg(std::string(80000, 'y')));
  // The new 4.jpg has the same 80004 bytes as the stored one, so its size gives nothing away. Just
  // the time can show the change, and it is set back clearly before the local file's.
  fs::last_write_time(up / "B_1" / "4.jpg", fs::file_time_type::clock::now() - std::chrono::hours(5));
  UploadOutcome outcome;
  const Status third = UploadFTP(*app_, shell_, MakeConfig(scans, true), transfer::kDefaultParallel, &outcome);
  ASSERT_TRUE(third.ok()) << third.error();
  // The result the generator page shows counts the same.
  EXPECT_TRUE(outcome.attempted);
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_EQ(outcome.sent, 2u);
  // 3.jpg counts with all its 60004 bytes, not with the 30002 that were missing: it was sent again
  // whole and not continued.
  EXPECT_EQ(outcome.bytesSent, 60004 + 80004);
  // Of the six files, the two changed ones were sent.
  EXPECT_EQ(outcome.unchanged, 4u);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_TRUE(ContainsPrefix(LogLines(), "Info Übertragen: 2 Dateien (" + std::to_string(60004 + 80004) +
                                             " Bytes); schon unverändert auf dem Server: 4 Dateien"));
  EXPECT_TRUE(ReadFile(up / "B_1" / "3.jpg") == ReadFile(scans / "B_1" / "3.jpg"));
  EXPECT_TRUE(ReadFile(up / "B_1" / "4.jpg") == ReadFile(scans / "B_1" / "4.jpg"));
}

// An absolute target leaves the login folder, with SFTP as with FTP, and the
// connection test names it and checks it can be written.
TEST_P(TransferAppTest, AbsoluteTargetIsUsedAndTestedAsItIs) {
  if (GetParam()) TrustServerKey();
  // This folder lies outside the user's home, so a path read as relative to the login folder would
  // miss it.
  const fs::path web = scratch_ / "www" / "digitalisate";
  fs::create_directories(web);
  RunShell("chown " + user_->name() + " '" + web.string() + "'");
  conn_->FTPPath = web.string();
  EXPECT_TRUE(TestFTP(*app_, shell_, *conn_));
  EXPECT_EQ(shell_->Messages().back(), "Ziel auf dem Server: " + web.string());
  // Trying whether the folder can be written must leave nothing behind.
  EXPECT_TRUE(FilesBelow(web).empty());

  const fs::path scans = scratch_ / "scans";
  WriteFile(scans / "B_1" / "a.jpg", Jpeg("a"));
  const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true));
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(FilesBelow(web), (std::set<std::string>{"B_1/a.jpg"}));

  // Not writable: the test fails and says where.
  const fs::path locked = scratch_ / "www" / "gesperrt";
  // Left in the hands of the test process, without the change of owner made for the other folder.
  // The login user can therefore not create anything in it.
  fs::create_directories(locked);
  conn_->FTPPath = locked.string();
  EXPECT_FALSE(TestFTP(*app_, shell_, *conn_));
  EXPECT_NE(shell_->Messages().back().find("In den Zielordner " + locked.string() + " kann nicht geschrieben werden"),
            std::string::npos)
      << shell_->Messages().back();
  // Missing and impossible to make.
  conn_->FTPPath = (locked / "neu").string();
  EXPECT_FALSE(TestFTP(*app_, shell_, *conn_));
  EXPECT_NE(shell_->Messages().back().find("Der Zielordner " + (locked / "neu").string() + " fehlt"), std::string::npos)
      << shell_->Messages().back();
  EXPECT_TRUE(Contains(LogLines(), "Error FTP Verbindung fehlgeschlagen"));
}

// Stored SFTP configurations whose "/up" meant the folder below the login
// folder keep working where only that one exists, and the log says so.
TEST_P(TransferAppTest, SftpPathFromBeforeAbsolutePathsFallsBackToTheLoginFolder) {
  // The fallback concerns SFTP alone, so the FTPS run has nothing to check.
  if (!GetParam()) GTEST_SKIP() << "FTP always read a leading / as absolute";
  TrustServerKey();
  const fs::path up = RemoteUp();
  conn_->FTPPath = "/up";
  // With a real /up on the machine the absolute path would be taken and the fallback would not be
  // reached.
  ASSERT_FALSE(fs::exists("/up"));
  const fs::path scans = scratch_ / "scans";
  WriteFile(scans / "B_1" / "a.jpg", Jpeg("a"));
  const Status status = UploadFTP(*app_, shell_, MakeConfig(scans, true));
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(FilesBelow(up), (std::set<std::string>{"B_1/a.jpg"}));
  EXPECT_TRUE(ContainsPrefix(LogLines(), "Warning Den Zielordner /up gibt es auf dem Server nicht; verwendet wird up "
                                         "im Anmeldeordner"));
}

// Each TransferAppTest runs once against FTPS and once against SFTP, with the protocol in its
// name.
INSTANTIATE_TEST_SUITE_P(Protocols, TransferAppTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sftp" : "Ftps"; });

// Needs no server: the missing port is noticed from the settings, and the refused connection comes
// from a port without a listener. It therefore runs even where the other tests are skipped.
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
  // Both protocols must lead to the same German sentence, although they fail in different ways
  // underneath.
  for (bool ssh : {false, true}) {
    SCOPED_TRACE(ssh);
    conn.FTPSSHEnable = ssh;
    const Json answer = TestConnection(app, conn);
    EXPECT_EQ(answer["ok"], false);
    const std::string reason = answer["reason"].get<std::string>();
    EXPECT_EQ(reason.rfind("Der Server nimmt keine Verbindung an. Stimmen Serveradresse und Port? (", 0), 0u) << reason;
  }
  // The reason is in the answer; a notice as well would tell the user twice.
  EXPECT_EQ(shell->Messages().size(), notices);
}

TEST(TransferApp, EmptyPortIsReportedBeforeAnyContact) {
  auto shell = std::make_shared<RecordingShell>();
  TempDir home{TempDir::Access::Everyone};
  App app(home.path());
  app.Startup(shell);
  Config config;
  config.Settings = std::make_shared<FileValues>(InitFV());
  // The folder does not exist, yet the error is about the port: that check comes before the images
  // are looked at.
  config.Settings->ImageFolder = "/nonexistent";
  config.Settings->InternetDir = "x";
  config.Settings->Connection->FTPHost = "127.0.0.1";
  const Status status = UploadFTP(app, shell, config);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "FTP-Port is nil");
  // The full list in order: the notice about the setting, the start, then the error. Nothing else
  // may be emitted.
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"FTP-Port ist leer", "Starte FTP-Upload", "FTP-Port is nil"}));

  Config none;
  // A configuration without settings gets an error of its own instead of being dereferenced.
  EXPECT_EQ(UploadFTP(app, shell, none).error(), "Config is nil");
  CancelFTP(app, shell);  // no upload running: only the notice
  CancelFTP(app, shell);
  EXPECT_EQ(shell->Messages().back(), "FTP-Upload wird abgebrochen");
}

// A server that refuses AUTH TLS gets no login unless the configuration
// allows plain FTP; the refusal is an error in the log.
TEST(TransferApp, PlainFtpOnlyWhenTheConfigurationAllowsIt) {
  if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
  TempDir scratch{TempDir::Access::Everyone};
  ScopedConfigHome configHome(scratch / "config");
  TestUser user(scratch / "home");
  // A server without TLS, which answers AUTH TLS with a refusal.
  Vsftpd plain(scratch / "ftp", {false, nullptr});
  FTPConn conn;
  conn.FTPHost = "127.0.0.1";
  conn.FTPPort = std::to_string(plain.port);
  conn.FTPUser = user.name();
  conn.FTPPass = user.password();
  // The user's home as an absolute path exists and belongs to the login user, so the target cannot
  // be what makes the first test fail.
  conn.FTPPath = user.home().string();
  auto shell = std::make_shared<RecordingShell>();
  fs::create_directories(scratch / "apphome");
  App app(scratch / "apphome");
  app.Startup(shell);

  EXPECT_FALSE(TestFTP(app, shell, conn));
  EXPECT_EQ(shell->Messages().back(),
            "Der Server lehnt Verschlüsselung ab (AUTH TLS). Unverschlüsseltes FTP ist in dieser Konfiguration nicht erlaubt.");
  // Read from the server's side: no PASS command arrived, so the password did not cross the
  // connection unencrypted.
  EXPECT_EQ(plain.Log().find("FTP command: Client \"127.0.0.1\", \"PASS"), std::string::npos) << plain.Log();
  bool loggedAsError = false;
  for (const auto& entry : app.CurrentLog()->GetContent())
    loggedAsError |= entry.Level == "Error" && entry.Message == "FTP Verbindung fehlgeschlagen";
  EXPECT_TRUE(loggedAsError);

  // The one setting that changes between the two tests. The same server and login now succeed, so
  // the refusal before came from this switch.
  conn.FTPPlain = true;
  EXPECT_TRUE(TestFTP(app, shell, conn));
  EXPECT_EQ(shell->Messages().back(), "Ziel auf dem Server: " + user.home().string());
}

}  // namespace
}  // namespace brevantis::testing
