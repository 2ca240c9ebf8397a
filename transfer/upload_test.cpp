// The directory upload against real servers, over FTP with explicit TLS and
// over SFTP: the mirrored tree, progress figures and cancellation.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/base64.hpp"
#include "testsupport/files.hpp"
#include "testsupport/servers.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/transfer_server.hpp"
#include "transfer/curl_session.hpp"
#include "transfer/ftp_client.hpp"
#include "transfer/upload.hpp"

namespace brevantis::transfer {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Passes every call on to a real client and notes it.
class Recorder : public FTPWrapper {
 public:
  explicit Recorder(FTPWrapper& inner) : inner_(inner) {}
  Status ChangeDir(const std::string& name) override { return Note("cd " + name, inner_.ChangeDir(name)); }
  // Connect, Close and Upcoming pass through unnoted, so the lists the tests compare hold only
  // folder changes, stores and removals.
  Status Close() override { return inner_.Close(); }
  Status Connect() override { return inner_.Connect(); }
  Status CreateDir(const std::string& name) override { return Note("mkdir " + name, inner_.CreateDir(name)); }
  Status WriteFile(const std::string& name, DataSource& data) override {
    std::this_thread::sleep_for(slowdown);  // a slow line
    return Note("put " + name, inner_.WriteFile(name, data));
  }
  Status RemovePartial(const std::string& name) override { return Note("rm " + name, inner_.RemovePartial(name)); }
  void Upcoming(const std::string& name) override { inner_.Upcoming(name); }
  std::vector<std::string> calls;
  std::chrono::milliseconds slowdown{0};

 private:
  // The inner call has already run when this is entered, because its status is an argument; the
  // entry is added whether it succeeded or failed.
  Status Note(std::string call, Status status) {
    calls.push_back(std::move(call));
    return status;
  }
  FTPWrapper& inner_;
};

// One delivered progress report with its arrival time, from which the pacing test measures the
// gaps.
struct Event {
  std::chrono::steady_clock::time_point at;
  Progresstype progress;
};

// Runs each test once per protocol. Upload fills recorder_ and events_, which a test reads after
// it returns; skipped_ has to be set beforehand because Upload hands it on.
class UploadTest : public brevantis::testing::TransferServerTest {
 protected:
  // Connects, enters root (created below the home folder) and uploads local.
  Status Upload(const fs::path& local, const std::string& root, const CancelSignal& cancel,
                std::function<void(const Progresstype&)> onEvent, Recorder** recorded = nullptr,
                std::chrono::milliseconds slowdown = std::chrono::milliseconds(0)) {
    FTPClient client = NewFTPClient(conn_, Hosts());
    if (auto status = client.Connector->Connect(); !status) return status;
    // The recorder refers to the connector of the local client but lives on in the fixture, so
    // after Upload returns a test may read its calls but not call through it.
    recorder_ = std::make_unique<Recorder>(*client.Connector);
    (void)recorder_->CreateDir(root);
    // Preparing root is not part of the upload under test, so its mkdir is dropped and the
    // expected lists start inside root.
    recorder_->calls.clear();
    recorder_->slowdown = slowdown;
    Progresstype progress;
    ProgressForwarder forwarder([&](const Progresstype& p) {
      {
        std::lock_guard lock(mutex_);
        events_.push_back({std::chrono::steady_clock::now(), p});
      }
      if (onEvent) onEvent(p);
    });
    int64_t total = 0;
    for (auto& e : fs::recursive_directory_iterator(local))
      if (e.is_regular_file()) total += static_cast<int64_t>(e.file_size());
    Status status = UploadDirectory(*recorder_, local.string(), root, cancel, forwarder, progress, total, skipped_);
    // Stopped before the return because the callback refers to onEvent, which ends with this call,
    // and the tests read events_ without the mutex.
    forwarder.Stop();
    (void)client.Connector->Close();
    if (recorded) *recorded = recorder_.get();
    return status;
  }

  std::unique_ptr<Recorder> recorder_;
  SkipReport skipped_;
  std::mutex mutex_;
  std::vector<Event> events_;
};

TEST_P(UploadTest, MirrorsTheTreeInNameOrderAndOverwrites) {
  const fs::path local = scratch_ / "local";
  WriteFile(local / "b.tif", "bbb");
  WriteFile(local / "a" / "x.tif", "xx");
  WriteFile(local / "a" / "sub" / "y.tif", "y");
  WriteFile(local / "name with space.tif", "s");
  WriteFile(local / "ä.tif", "umlaut");
  // Must not show up among the expected calls below.
  WriteFile(local / "a" / ".mets.xml.4242.0.tmp", "a METS file a killed run never finished");
  fs::create_directories(local / "c");
  // Longer than the three new bytes, so a store that did not truncate would leave a tail and fail
  // the comparison with bbb.
  WriteFile(user_->home() / "up" / "b.tif", "old content, longer than the new one");
  // The test process made these files, so they are handed to the server's user, who must be able
  // to overwrite them.
  RunShell("chown -R " + user_->name() + " '" + (user_->home() / "up").string() + "'");

  Recorder* calls = nullptr;
  CancelSignal cancel;
  const Status status = Upload(local, "up", cancel, nullptr, &calls);
  ASSERT_TRUE(status.ok()) << status.error();
  // Files and folders are sorted together by name, so sub comes before x.tif, and ä, whose UTF-8
  // bytes lie above ASCII, comes last. No cd into a new folder appears because CreateDir is
  // expected to enter it; each cd .. leaves one again, even the empty c.
  const std::vector<std::string> expected = {"mkdir a",   "mkdir sub", "put y.tif",
                                             "cd ..",     "put x.tif", "cd ..",
                                             "put b.tif", "mkdir c",   "cd ..",
                                             "put name with space.tif", "put ä.tif"};
  EXPECT_EQ(calls->calls, expected);
  const fs::path up = user_->home() / "up";
  EXPECT_EQ(ReadFile(up / "a" / "x.tif"), "xx");
  EXPECT_EQ(ReadFile(up / "a" / "sub" / "y.tif"), "y");
  EXPECT_EQ(ReadFile(up / "b.tif"), "bbb");
  EXPECT_EQ(ReadFile(up / "name with space.tif"), "s");
  EXPECT_EQ(ReadFile(up / "ä.tif"), "umlaut");
  EXPECT_TRUE(fs::is_directory(up / "c"));
}

TEST_P(UploadTest, ProgressAtMostOncePerSecondWithTheLastFigures) {
  // Seven files of 1 byte over a slow line (0.4 s each): about three seconds.
  const fs::path local = scratch_ / "local";
  for (int i = 1; i <= 7; ++i) WriteFile(local / (std::to_string(i) + ".tif"), "x");
  CancelSignal cancel;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Upload(local, ".", cancel, nullptr, nullptr, std::chrono::milliseconds(400)).ok());
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_GE(events_.size(), 3u);
  // One report at the start, one for each full second and one at the end: a run of 2.8 seconds
  // truncates to 2 and allows at most 4.
  EXPECT_LE(events_.size(), static_cast<size_t>(seconds) + 2);
  int64_t last = 0;
  for (size_t i = 0; i < events_.size(); ++i) {
    const Progresstype& p = events_[i].progress;
    EXPECT_EQ(p.Total, 7);
    EXPECT_GT(p.Current, last);
    // The fraction is cut off, not rounded: 3 of 7 bytes is 42.86 percent and has to show as 42.
    EXPECT_EQ(p.Percent, static_cast<int64_t>(static_cast<double>(p.Current) / 7 * 100));
    EXPECT_EQ(p.ERT, 0);
    EXPECT_EQ(p.Message, "");
    last = p.Current;
    // Paced at one a second; only the last figures at the end may follow sooner.
    if (i > 0 && i + 1 < events_.size()) {
      // Ten milliseconds of leeway for the clock and thread scheduling.
      EXPECT_GE(events_[i].at - events_[i - 1].at, std::chrono::milliseconds(990));
    }
  }
  EXPECT_EQ(events_.front().progress.Current, 1);  // the first file is shown at once
  EXPECT_EQ(events_.back().progress.Current, 7);
  EXPECT_EQ(events_.back().progress.Percent, 100);
}

TEST_P(UploadTest, CancelStopsTheTransferAndLeavesOnlyCompleteFiles) {
  const fs::path local = scratch_ / "local";
  const std::string content(1 << 20, 'c');
  for (int i = 0; i < 8; ++i) WriteFile(local / ("f" + std::to_string(i) + ".tif"), content);
  CancelSignal cancel;
  // Raised from the first report, so the moment of cancelling depends on progress and not on a
  // timer.
  const Status status = Upload(local, ".", cancel, [&](const Progresstype&) { cancel.Raise(); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Übertragung abgebrochen");
  int stored = 0;
  for (int i = 0; i < 8; ++i) {
    const fs::path remote = user_->home() / ("f" + std::to_string(i) + ".tif");
    // A file may be absent, but one that is there must have its full 1 MiB; a part left behind by
    // the cancelled store fails here.
    if (!fs::exists(remote)) continue;
    ++stored;
    EXPECT_EQ(fs::file_size(remote), content.size());
  }
  EXPECT_GE(stored, 1);
  EXPECT_LT(stored, 8);
}

TEST_P(UploadTest, LinksAndSpecialFilesAreSkippedUnreadAndNamed) {
  const fs::path local = scratch_ / "local";
  const fs::path outside = scratch_ / "secret.key";
  WriteFile(outside, "secret");
  WriteFile(scratch_ / "elsewhere" / "e.tif", "e");
  WriteFile(local / "a.tif", "a");
  fs::create_symlink(outside, local / "b.tif");
  fs::create_symlink(scratch_ / "elsewhere", local / "linked");
  // Its target does not exist, so a check that followed links would find nothing here and could
  // not report it as a link.
  fs::create_symlink(local / "missing", local / "d.tif");
  ASSERT_EQ(mkfifo((local / "f.tif").c_str(), 0644), 0);  // a reader would wait forever
  // Sorted after everything skipped, so its store shows that the upload went on past those
  // entries.
  WriteFile(local / "z.tif", "z");
  std::vector<std::string> skipped;
  skipped_ = [&](const std::string& path, const std::string& kind) { skipped.push_back(kind + " " + path); };
  Recorder* calls = nullptr;
  CancelSignal cancel;
  const Status uploaded = Upload(local, ".", cancel, nullptr, &calls);
  ASSERT_TRUE(uploaded.ok()) << uploaded.error();
  EXPECT_EQ(calls->calls, (std::vector<std::string>{"put a.tif", "put z.tif"}));
  EXPECT_EQ(ReadFile(user_->home() / "a.tif"), "a");
  EXPECT_EQ(ReadFile(user_->home() / "z.tif"), "z");
  for (const char* absent : {"b.tif", "d.tif", "f.tif", "linked"}) EXPECT_FALSE(fs::exists(user_->home() / absent)) << absent;
  // Skipped entries are expected in name order, and the link to a folder as a single entry without
  // its contents.
  const std::vector<std::string> named = {"symbolische Verknüpfung " + (local / "b.tif").string(),
                                          "symbolische Verknüpfung " + (local / "d.tif").string(),
                                          "benannte Pipe (FIFO) " + (local / "f.tif").string(),
                                          "symbolische Verknüpfung " + (local / "linked").string()};
  EXPECT_EQ(skipped, named);
}

TEST_P(UploadTest, FailedStoreNamesTheLocalAndTheRemotePath) {
  const fs::path local = scratch_ / "local";
  WriteFile(local / "a.tif", "a");
  // A folder the user may not write into.
  fs::create_directories(user_->home() / "locked");
  // The server's user gets read and enter but no write, so the upload reaches the folder and fails
  // at the store itself.
  fs::permissions(user_->home() / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
  CancelSignal cancel;
  const Status status = Upload(local, "locked", cancel, nullptr);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find((local / "a.tif").string()), std::string::npos) << status.error();
  EXPECT_NE(status.error().find("locked/a.tif"), std::string::npos) << status.error();
}

// The flag picks the protocol and the name suffix: false runs as Ftps, true as Sftp.
INSTANTIATE_TEST_SUITE_P(Protocols, UploadTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sftp" : "Ftps"; });

}  // namespace
}  // namespace brevantis::transfer
