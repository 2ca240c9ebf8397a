// The command line as a user and the other front doors' tests meet it.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_info.hpp"
#include "tests/run_brevantis.hpp"
#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::testing {
namespace {

TEST(Cli, VersionNamesVersionChannelAndBuildDate) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("Brevantis v0.7.4 (stable ") + build::kDate + ")\n");
}

TEST(Cli, HelpListsTheCommands) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("call"), std::string::npos);
  EXPECT_NE(r.out.find("serve"), std::string::npos);
}

// Without a command the program opens its window; with no display it says
// so, names web mode and fails.
TEST(Cli, WithoutCommandAndWithoutDisplayNamesWebModeAndExitsOne) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Kein Bildschirm gefunden"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("brevantis serve"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Cli, CallPrintsResultAsJson) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {"call", "CheckForConfigs"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "true\n");
}

TEST(Cli, CallListNamesEveryOperationWithItsArguments) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {"call", "--list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::HasSubstr("CheckForConfigs() -> yes/no\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("\nCreateMets(Config) -> yes/no and error\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("\nMergeEAD(text, text, text, text) -> yes/no\n"));
  EXPECT_FALSE(std::filesystem::exists(home / "config.db"));  // listing starts nothing
  const auto none = RunBrevantis(home.path(), {"call"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_THAT(none.err, ::testing::HasSubstr("call --list"));
}

TEST(Cli, ChoosersAnswerTheEmptyTextAndEmitNothing) {
  TempDir home;
  for (const char* op : {"OpenFileDialog", "OpenDirectoryDialog"}) {
    const auto r = RunBrevantis(home.path(), {"call", op});
    EXPECT_EQ(r.exitCode, 0) << op;
    EXPECT_EQ(r.out, "\"\"\n") << op;
    EXPECT_EQ(r.err.find("\"event\""), std::string::npos) << r.err;
  }
}

TEST(Cli, UsageErrorsExitWithTwo) {
  TempDir home;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"call", "NoSuchOperation"}, "Unbekannte Operation: NoSuchOperation"},
      {{"call", "CheckForConfigs", "{broken"}, "Ungültiges JSON-Argument"},
      {{"call", "CheckForConfigs", "1"}, "erwartet 0 Argument(e)"},
      {{"--no-such-flag"}, ""},
  };
  for (const auto& c : cases) {
    const auto r = RunBrevantis(home.path(), c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace brevantis::testing

namespace brevantis::testing {
namespace {

TEST(Cli, HomeFolderIsCreatedWhenMissing) {
  TempDir base;
  const auto home = base / "new" / "home";
  const auto r = RunBrevantis(home, {"call", "GetConfigs"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
  EXPECT_TRUE(std::filesystem::exists(home / "config.db"));
}

}  // namespace
}  // namespace brevantis::testing
