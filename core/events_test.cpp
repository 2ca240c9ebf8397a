/*
 * Checks what the event functions send to the front door and print on the console. A recording
 * shell takes the front door's place and keeps events and notices for the checks, while the
 * console tests pass no context and capture standard error instead. Verbosity is one flag for the
 * whole process, so those tests switch it on and off again themselves. The last test calls from
 * several threads at once and joins them before it reads the events.
 */
#include "core/events.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.hpp"
#include "testsupport/recording_shell.hpp"

namespace brevantis {
namespace {

using testing::RecordingShell;

TEST(Events, EachFunctionEmitsOneEventWithItsPayload) {
  auto shell = std::make_shared<RecordingShell>();
  front_door::Context ctx = shell;
  Notify(ctx, "METS Erstellung gestartet", Severity::Info);
  EmitProgress(ctx, 100, 50, 50, 0, "Hochladen");
  EmitProgressReset(ctx);
  EmitInfo(ctx, "InfoModal");
  ASSERT_EQ(shell->Events().size(), 4u);
  EXPECT_EQ(shell->Events()[0].first, "message");
  EXPECT_EQ(shell->Events()[0].second, "METS Erstellung gestartet");
  EXPECT_EQ(shell->Events()[1].first, "progress");
  // Comparing the dumped text also fixes the order of the keys.
  EXPECT_EQ(shell->Events()[1].second.dump(),
            R"({"Total":100,"Current":50,"Percent":50,"ERT":0,"Message":"Hochladen"})");
  EXPECT_EQ(shell->Events()[2].second.dump(), R"({"Total":0,"Current":0,"Percent":0,"ERT":0,"Message":""})");
  EXPECT_EQ(shell->Events()[3].first, "infoscreen");
  EXPECT_EQ(shell->Events()[3].second, "InfoModal");
}

TEST(Events, ANoticeReachesTheFrontDoorWithItsLevel) {
  auto shell = std::make_shared<RecordingShell>();
  front_door::Context ctx = shell;
  const std::vector<std::pair<Severity, std::string>> cases = {
      {Severity::Info, "info"}, {Severity::Success, "success"}, {Severity::Warning, "warning"}, {Severity::Error, "error"}};
  for (const auto& [severity, name] : cases) Notify(ctx, "Text " + name, severity);
  ASSERT_EQ(shell->Notices().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(shell->Notices()[i].first, "Text " + cases[i].second);
    EXPECT_EQ(shell->Notices()[i].second, cases[i].second);
  }
}

// A front door that knows no levels still gets every notice's text.
TEST(Events, AFrontDoorWithoutLevelsGetsThePlainMessage) {
  // Overrides only the pure virtual members, so EmitNotice is the inherited one, which drops the
  // level and calls Emit with "message" and the text.
  struct Plain : front_door::FrontDoor {
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
    void Emit(const std::string& event, const nlohmann::ordered_json& argument) override {
      events.emplace_back(event, argument);
    }
    Result<std::string> OpenFile(const front_door::ChooserOptions&) override { return std::string(); }
    Result<std::string> OpenDirectory(const front_door::ChooserOptions&) override { return std::string(); }
    void Log(const std::string&) override {}
  };
  auto plain = std::make_shared<Plain>();
  Notify(plain, "Fehler beim Upload", Severity::Error);
  ASSERT_EQ(plain->events.size(), 1u);
  EXPECT_EQ(plain->events[0].first, "message");
  EXPECT_EQ(plain->events[0].second, "Fehler beim Upload");
}

TEST(Events, ConsoleLinesFollowEachEvent) {
  console::SetVerbose(true);
  ::testing::internal::CaptureStderr();
  EmitProgress(nullptr, 5, 2, 40, 0, "x y");
  Notify(nullptr, "Fehler", Severity::Error);
  const std::string err = ::testing::internal::GetCapturedStderr();
  console::SetVerbose(false);
  EXPECT_EQ(err, "{5 2 40 0 x y}\nFehler\n");
}

TEST(Events, AProgressResetPrintsNoConsoleLine) {
  console::SetVerbose(true);
  ::testing::internal::CaptureStderr();
  EmitProgressReset(nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  console::SetVerbose(false);
  EXPECT_EQ(err, "");
}

TEST(Events, SafeFromManyThreadsAtOnce) {
  auto shell = std::make_shared<RecordingShell>();
  front_door::Context ctx = shell;
  std::vector<std::thread> threads;
  // t is captured by value because the loop changes it while threads already run; ctx may go by
  // reference, since the threads are joined before it ends.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&ctx, t] {
      // The thread number goes out both as percent and in the message, so a payload mixed from two
      // threads would show: thread 3 must pair 3 with "thread 3".
      for (int i = 0; i < 500; ++i) EmitProgress(ctx, 1000, i, t, 0, "thread " + std::to_string(t));
    });
  for (auto& thread : threads) thread.join();
  // 8 threads times 500 calls make 4000 events; fewer would mean that some were lost.
  ASSERT_EQ(shell->Events().size(), 8u * 500u);
  for (const auto& [name, payload] : shell->Events()) {
    EXPECT_EQ(payload["Message"], "thread " + std::to_string(payload["Percent"].get<int>()));
  }
}

}  // namespace
}  // namespace brevantis
