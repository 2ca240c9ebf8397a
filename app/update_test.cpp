// The update operations as the window and the page call them, against a
// real HTTPS release host on loopback. This binary carries the test release
// key. Nothing here installs: that replaces the running program, and the
// end-to-end tests do it on a copy of the executable.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "app/app.hpp"
#include "app/operations_update.hpp"
#include "app/registry.hpp"
#include "build_info.hpp"
#include "core/console.hpp"
#include "testsupport/recording_shell.hpp"
#include "testsupport/release_host.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;
using brevantis::testing::ReadFile;
using brevantis::testing::TempDir;
using brevantis::testing::WriteFile;
using update::testing::ReleaseHost;

// The first text is written to the console alone, the second is the notice for the user, which the
// console repeats. A check that finds nothing newer therefore leaves two console lines but one
// message.
constexpr const char* kNoUpgradeLine = "No upgrade available, already at the latest version!";
constexpr const char* kNoUpgradeMessage = "Kein Update verfügbar. Bereits auf dem neuesten Stand!";

// Pairs a local release host with an App whose home is a fresh folder. Tests publish a version on
// the host, call an operation through Run and compare its answer, console lines, notices and
// progress texts; what the App keeps between calls is read with LastRelease.
class UpdateOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables are set before the App starts and point at this fixture's own host, so a
    // check does not go to a real release server.
    setenv("BREVANTIS_EXTRA_CA_FILE", host.CaFile().c_str(), 1);
    setenv("BREVANTIS_RELEASE_URL", host.Url().c_str(), 1);
    WriteFile(dir / "artifact", "#!/bin/sh\necho next\n");
    fs::create_directories(dir / "home");
    app.Startup(frontDoor);
    // Drops whatever start-up sent, so later checks of frontDoor see just what the test caused.
    frontDoor->Clear();
    console::SetVerbose(true);
  }
  void TearDown() override {
    // Verbosity and environment belong to the whole process and would otherwise carry over into
    // the next test.
    console::SetVerbose(false);
    unsetenv("BREVANTIS_EXTRA_CA_FILE");
    unsetenv("BREVANTIS_RELEASE_URL");
  }

  // The artifact is the same for each version, so releases differ by the version they are
  // published under. Returns the release's folder, which lets a test tamper with its files.
  fs::path Publish(const std::string& version) { return host.Publish(dir / "artifact", {.version = version}); }

  struct Outcome {
    Json result;
    std::string console;  // the console lines written meanwhile
    std::vector<std::string> messages;
    std::vector<std::string> progress;
  };
  // Each call gets a new shell, so messages and progress belong to this call and not to frontDoor.
  // The name must be a registered operation, because the lookup is dereferenced at once.
  Outcome Run(const std::string& name, nlohmann::json args = nlohmann::json::array()) {
    auto shell = std::make_shared<testing::RecordingShell>();
    ::testing::internal::CaptureStderr();
    auto result = Call(app, shell, *Operations().Find(name), args);
    // A failed call is turned into a text starting with "error: ", so tests can tell it from a
    // null answer. Reading the captured stderr also ends the capture.
    Outcome out{result ? *result : Json("error: " + result.error()), ::testing::internal::GetCapturedStderr(), {}, {}};
    out.messages = shell->Messages();
    out.progress = shell->ProgressMessages();
    return out;
  }

  // The order matters: host and app are built from paths in dir, and on destruction app goes
  // first, then host, then the folder itself.
  TempDir dir;
  ReleaseHost host{dir / "host", RELEASE_SCRIPT, TEST_RELEASE_KEY};
  App app{dir / "home"};
  std::shared_ptr<testing::RecordingShell> frontDoor = std::make_shared<testing::RecordingShell>();
};

TEST_F(UpdateOperations, WithoutAHostOnlyTheConsoleHearsOfTheFailure) {
  // Replaces the address from SetUp with a free port on loopback, where no release host answers.
  setenv("BREVANTIS_RELEASE_URL", ("https://127.0.0.1:" + std::to_string(brevantis::testing::FreePort())).c_str(), 1);
  for (int kind : {1, 2, 3}) {
    const Outcome check = Run("CheckForUpdates", {kind});
    EXPECT_EQ(check.result, Json(nullptr));
    EXPECT_EQ(check.console, "Upgrade check failed!\n") << kind;
    EXPECT_TRUE(check.messages.empty()) << kind;
  }
  const Outcome infos = Run("UpgradeInfos");
  // With no release kept the answer still has its three fields, as empty texts, and is not an
  // error.
  EXPECT_EQ(infos.result, Json({{"Version", ""}, {"Channel", ""}, {"Created", ""}}));
  EXPECT_EQ(infos.console, "UpgradeInfos\n");
}

TEST_F(UpdateOperations, TellsEveryKindThatNoNewerReleaseExists) {
  // A release with the running program's own version does not count as newer, so nothing is kept.
  Publish(build::kVersion);
  for (int kind : {1, 2, 3}) {
    const Outcome check = Run("CheckForUpdates", {kind});
    // A notice also goes to the console.
    EXPECT_EQ(check.console, std::string(kNoUpgradeLine) + "\n" + kNoUpgradeMessage + "\n") << kind;
    EXPECT_EQ(check.messages, std::vector<std::string>{kNoUpgradeMessage}) << kind;
  }
  EXPECT_FALSE(app.LastRelease());
}

TEST_F(UpdateOperations, KeepsANewerReleaseWithTheNoticesOfEachKind) {
  Publish(TEST_NEXT_VERSION);
  const std::string next = TEST_NEXT_VERSION;
  // Kind 2 tells the user by a notice, kind 3 writes a console line with the version, and kind 1
  // adds nothing. The unknown kind 7 behaves like kind 1 and is not refused. In each case the
  // release is kept and the console says so.
  struct Case {
    int kind;
    std::vector<std::string> messages;
    std::string console;
  } cases[] = {
      {1, {}, "Release hinterlegt\n"},
      {2, {"Update verfügbar! Bitte Update durchführen!"}, "Update verfügbar! Bitte Update durchführen!\nRelease hinterlegt\n"},
      {3, {}, "Upgrade available: " + next + "\nRelease hinterlegt\n"},
      {7, {}, "Release hinterlegt\n"},
  };
  for (const auto& c : cases) {
    const Outcome check = Run("CheckForUpdates", {c.kind});
    EXPECT_EQ(check.messages, c.messages) << c.kind;
    EXPECT_EQ(check.console, c.console) << c.kind;
  }

  const Outcome infos = Run("UpgradeInfos");
  EXPECT_EQ(infos.console, "UpgradeInfos\nUpgrade available from SysInfo: " + next + "\n");
  EXPECT_EQ(infos.result["Version"], next);
  EXPECT_EQ(infos.result["Channel"], "stable");
  // The publisher's creation time, in this machine's zone.
  const std::string created = infos.result["Created"];
  // The value depends on the release and on the machine's time zone, so first its shape is
  // checked: date, time, numeric offset and a zone name. The next check compares it with the kept
  // manifest's own time.
  EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} \S+)"))) << created;
  EXPECT_EQ(created, update::FormatLocal(app.LastRelease()->manifest.created));
  EXPECT_TRUE(infos.messages.empty());
}

TEST_F(UpdateOperations, ALaterFailedOrEmptyCheckKeepsTheFirstRelease) {
  const fs::path folder = Publish(TEST_NEXT_VERSION);
  ASSERT_EQ(Run("CheckForUpdates", {1}).console, "Release hinterlegt\n");
  const auto first = app.LastRelease();

  // Without its signature file the newer release is treated as a failed check, although the
  // manifest itself is still there.
  fs::remove(folder / "manifest.json.sig");  // unsigned: refused
  EXPECT_EQ(Run("CheckForUpdates", {1}).console, "Upgrade check failed!\n");
  EXPECT_EQ(app.LastRelease(), first);

  // From here on the check succeeds but finds nothing newer, which is a different path from the
  // failure above. Neither may clear the release that was kept first.
  Publish(build::kVersion);  // the newest is now this one
  EXPECT_EQ(Run("CheckForUpdates", {1}).messages, std::vector<std::string>{kNoUpgradeMessage});
  EXPECT_EQ(app.LastRelease(), first);
  EXPECT_EQ(Run("UpgradeInfos").result["Version"], TEST_NEXT_VERSION);
}

TEST_F(UpdateOperations, UpgradeWithNothingKeptFailsBetweenBusyViewAndReset) {
  const Outcome upgrade = Run("UpgradeApp");
  EXPECT_EQ(upgrade.result, Json(nullptr));
  // The empty progress text is the reset that ends the busy view. The failure reaches the user as
  // a notice, while the operation itself answers null. The extra parentheses keep the macro from
  // splitting the list at its comma.
  EXPECT_EQ(upgrade.progress, (std::vector<std::string>{"Starte Upgrade", ""}));
  EXPECT_EQ(upgrade.messages, std::vector<std::string>{"Upgrade Installation fehlgeschlagen!"});
}

TEST_F(UpdateOperations, RefusesAKindThatIsNotANumber) {
  // The argument list holds the text "2", not the number. Searching backwards from position 0 can
  // match only at the start, so the result 0 means that the answer begins with "error: ".
  EXPECT_EQ(Run("CheckForUpdates", {"2"}).result.get<std::string>().rfind("error: ", 0), 0u);
}

TEST_F(UpdateOperations, MenuChecksAndLogsTheKeptRelease) {
  Publish(TEST_NEXT_VERSION);
  ::testing::internal::CaptureStderr();
  // One menu call runs the check and then the version query, which explains the order of the
  // console lines. The check is a quiet one: the front door receives no message.
  MenuUpdateVersion(app, app.FrontDoor());
  const std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(console, std::string("Release hinterlegt\nUpgradeInfos\nUpgrade available from SysInfo: ") +
                         TEST_NEXT_VERSION + "\n");
  EXPECT_TRUE(frontDoor->Messages().empty());
}

TEST_F(UpdateOperations, StartupCheckRunsOnItsOwnThreadAndKeepsTheRelease) {
  Publish(TEST_NEXT_VERSION);
  console::SetVerbose(false);
  StartBackgroundUpdateCheck(app);
  // The check runs on another thread, so the test polls every 20 ms and gives up after 30 seconds.
  // A slow machine just takes longer, and the assertion after the loop reports a timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!app.LastRelease() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(app.LastRelease());
  EXPECT_EQ(app.LastRelease()->manifest.version, TEST_NEXT_VERSION);
  EXPECT_TRUE(frontDoor->Messages().empty());
  // The detached thread writes its last console line after keeping the release.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST_F(UpdateOperations, NoStartupCheckWhenTheDatabaseDidNotOpen) {
  Publish(TEST_NEXT_VERSION);
  // The parent folder "missing" was never created, so the database cannot be opened and Storage()
  // stays empty. A newer release is published all the same, so the closed database is what holds
  // the check back.
  App degraded(dir / "missing" / "home");
  degraded.Startup(frontDoor);
  ASSERT_FALSE(degraded.Storage());
  StartBackgroundUpdateCheck(degraded);
  // A check would have kept the release well within this time (see above).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(degraded.LastRelease());
}

}  // namespace
}  // namespace brevantis
