/*
 * Covers the line format of the command-line shell by capturing standard error and parsing it
 * back, and the choosers' empty answers.
 */
#include "shell/cli_shell.hpp"

#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brevantis::shell {
namespace {

TEST(CliShell, EventsAreWholeJsonLinesEvenFromManyThreads) {
  CliShell shell;
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&shell, t] {
      // The umlauts and quotes make the line depend on correct UTF-8 and escaping.
      for (int i = 0; i < 200; ++i) shell.Emit("message", "Thread " + std::to_string(t) + " äöü \"q\"");
    });
  for (auto& thread : threads) thread.join();
  std::istringstream lines(testing::internal::GetCapturedStderr());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // Two lines written into each other would make parse throw, which fails the test.
    const auto event = nlohmann::json::parse(line);
    EXPECT_EQ(event["event"], "message");
    EXPECT_EQ(event["data"].get<std::string>().substr(0, 7), "Thread ");
  }
  // Four threads with 200 events each must give exactly 800 lines, so lost or split lines show up
  // here.
  EXPECT_EQ(count, 800);
}

TEST(CliShell, ANoticeLineCarriesItsLevel) {
  CliShell shell;
  testing::internal::CaptureStderr();
  shell.EmitNotice("Erstellung des METS erfolgreich", "success");
  const auto line = nlohmann::json::parse(testing::internal::GetCapturedStderr());
  EXPECT_EQ(line, nlohmann::json::parse(R"({"event":"message","data":"Erstellung des METS erfolgreich","level":"success"})"));
}

TEST(CliShell, ChoosersAnswerTheEmptyText) {
  CliShell shell;
  auto file = shell.OpenFile({});
  auto folder = shell.OpenDirectory({});
  // The answer must be a success holding an empty text, not an error.
  ASSERT_TRUE(file && folder);
  EXPECT_EQ(*file, "");
  EXPECT_EQ(*folder, "");
}

}  // namespace
}  // namespace brevantis::shell
