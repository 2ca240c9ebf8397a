// Linux only: a zombie process is a POSIX thing.
#ifndef _WIN32
#include "base/staged_temp.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/process.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;

// The two numbers are found from the right, because a target may hold dots itself:
// ".ead.xml.bak.1.0.tmp" has the target "ead.xml.bak", process 1 and counter 0. In "..1.2.tmp" and
// ".42.7.tmp" no target is left before the numbers, so both are refused.
TEST(StagedTemp, NamesAreRecognisedExactly) {
  EXPECT_EQ(StagedTempName("mets.xml", 42, 7), ".mets.xml.42.7.tmp");
  const struct {
    const char* name;
    bool staged;
  } cases[] = {
      {".mets.xml.42.7.tmp", true},     {".ead.xml.bak.1.0.tmp", true}, {".x.1.2.tmp", true},
      {"mets.xml.42.7.tmp", false},     {".mets.xml.42.tmp", false},    {".mets.xml.4a.7.tmp", false},
      {".mets.xml.42.7.tmp.jpg", false}, {"..1.2.tmp", false},           {".42.7.tmp", false},
      {"scan.tmp", false},              {".tmp", false},                {"p001.jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsStagedTempName(c.name), c.staged) << c.name;
}

TEST(StagedTemp, OnlyTheTargetsTempsOfEndedWritersAreRemoved) {
  testing::TempDir dir;
  const std::string gone = std::to_string(testing::EndedProcessId());
  const std::string alive = std::to_string(::getpid());
  const std::vector<std::string> abandoned = {".mets.xml." + gone + ".0.tmp", ".mets.xml." + gone + ".12.tmp"};
  // Only the first of these is kept for its running writer. The next two carry the ended process
  // id but belong to the targets "mets.xml.bak" and "other.xml", so a match on the mere beginning
  // "mets.xml" would wrongly remove one. The last is a finished file.
  const std::vector<std::string> kept = {".mets.xml." + alive + ".3.tmp", ".mets.xml.bak." + gone + ".0.tmp",
                                         ".other.xml." + gone + ".0.tmp", "mets.xml"};
  for (const auto& name : abandoned) testing::WriteFile(dir / name, "x");
  for (const auto& name : kept) testing::WriteFile(dir / name, "x");

  EXPECT_TRUE(IsAbandonedTempName(abandoned[0]));
  EXPECT_FALSE(IsAbandonedTempName(kept[0]));
  // A writer that ended but was never waited for (its parent does not reap)
  // is gone as well.
  const pid_t zombie = ::fork();
  // _exit skips the exit handlers and stdio buffers copied from the test program. The child stays
  // a zombie until the waitpid below, so the loop needs the zombie state itself to count as ended.
  if (zombie == 0) ::_exit(0);
  while (!IsAbandonedTempName(".mets.xml." + std::to_string(zombie) + ".0.tmp")) ::usleep(1000);
  ::waitpid(zombie, nullptr, 0);
  EXPECT_EQ(RemoveAbandonedTemps(dir.path().string(), "mets.xml"), abandoned.size());
  for (const auto& name : abandoned) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  // A folder that does not exist gives a count of zero, not an exception.
  EXPECT_EQ(RemoveAbandonedTemps((dir / "fehlt").string(), "mets.xml"), 0u);
}

}  // namespace
}  // namespace brevantis
#endif
