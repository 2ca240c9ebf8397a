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
  Notify(ctx, "METS Erstellung gestartet");
  EmitProgress(ctx, 100, 50, 50, 0, "Hochladen");
  EmitProgressReset(ctx);
  EmitInfo(ctx, "InfoModal");
  ASSERT_EQ(shell->Events().size(), 4u);
  EXPECT_EQ(shell->Events()[0].first, "message");
  EXPECT_EQ(shell->Events()[0].second, "METS Erstellung gestartet");
  EXPECT_EQ(shell->Events()[1].first, "progress");
  EXPECT_EQ(shell->Events()[1].second.dump(),
            R"({"Total":100,"Current":50,"Percent":50,"ERT":0,"Message":"Hochladen"})");
  EXPECT_EQ(shell->Events()[2].second.dump(), R"({"Total":0,"Current":0,"Percent":0,"ERT":0,"Message":""})");
  EXPECT_EQ(shell->Events()[3].first, "infoscreen");
  EXPECT_EQ(shell->Events()[3].second, "InfoModal");
}

TEST(Events, ConsoleLinesFollowEachEvent) {
  console::SetVerbose(true);
  ::testing::internal::CaptureStderr();
  EmitProgress(nullptr, 5, 2, 40, 0, "x y");
  Notify(nullptr, "Fehler");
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
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&ctx, t] {
      for (int i = 0; i < 500; ++i) EmitProgress(ctx, 1000, i, t, 0, "thread " + std::to_string(t));
    });
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(shell->Events().size(), 8u * 500u);
  for (const auto& [name, payload] : shell->Events()) {
    EXPECT_EQ(payload["Message"], "thread " + std::to_string(payload["Percent"].get<int>()));
  }
}

}  // namespace
}  // namespace brevantis
