// The file helpers on Windows: what differs from POSIX systems there.
#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/atomic_file.hpp"
#include "base/read_file.hpp"
#include "base/staged_temp.hpp"
#include "core/platform.hpp"
#include "testsupport/process.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

using testing::TempDir;

std::string In(const TempDir& dir, const std::string& name) { return platform::PathToUtf8(dir.path()) + "\\" + name; }

// Counts temporary files too, so a count of one after a write shows that only the target itself is
// left in the folder.
size_t EntriesIn(const std::filesystem::path& folder) {
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  return entries;
}

// A program that opens the file the way most do: without sharing it for
// deletion, so it cannot be renamed over while open.
HANDLE OpenLikeAViewer(const std::string& path) {
  // FILE_SHARE_READ alone lets others read the file but refuses them writing, deleting and
  // renaming until the handle is closed.
  return ::CreateFileW(platform::PathFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(FilesOnWindows, ReplacesWholeAndReadsBackUnderAnUmlautName) {
  TempDir dir;
  const std::string path = In(dir, "Findbuch Ärzte.xml");
  // The first write of the first round creates the file; the three after it replace one that is
  // there. Reading back "zwei" therefore shows a replace for each durability.
  for (Durability durability : {Durability::Synced, Durability::Cached}) {
    ASSERT_TRUE(WriteFileAtomically(path, "eins", durability));
    ASSERT_TRUE(WriteFileAtomically(path, "zwei", durability));
    auto text = ReadWholeFile(path);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "zwei");
  }
  EXPECT_TRUE(SyncFileSystemOf(platform::PathToUtf8(dir.path())));
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
  EXPECT_EQ(FileReadProblem(path), "");
  EXPECT_EQ(FileReadProblem(In(dir, "fehlt.xml")), "existiert nicht");
  EXPECT_EQ(FileReadProblem(platform::PathToUtf8(dir.path())), "ist ein Ordner, keine Datei");
}

TEST(FilesOnWindows, AForeignProgramHoldingTheTargetDelaysOrFailsTheReplaceCleanly) {
  TempDir dir;
  const std::string path = In(dir, "findbuch.xml");
  ASSERT_TRUE(WriteFileAtomically(path, "alt"));

  // Held throughout: the replace fails after its retries, the target stays
  // and no temporary file is left.
  HANDLE viewer = OpenLikeAViewer(path);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  const Status refused = WriteFileAtomically(path, "neu");
  EXPECT_FALSE(refused);
  EXPECT_TRUE(refused.IsIOError());
  EXPECT_NE(refused.error().find("findbuch.xml"), std::string::npos) << refused.error();
  ::CloseHandle(viewer);
  EXPECT_EQ(*ReadWholeFile(path), "alt");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);

  // Let go within the retries: the replace goes through.
  viewer = OpenLikeAViewer(path);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  // The handle is closed from a second thread because WriteFileAtomically blocks this one while it
  // retries. With the pause of 300 ms its first attempt normally meets a file that is still open.
  std::thread release([viewer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::CloseHandle(viewer);
  });
  const Status replaced = WriteFileAtomically(path, "neu");
  // Joined ahead of the checks: a std::thread destroyed while still joinable ends the whole
  // program. The join also makes sure that the handle is closed before the file is read again.
  release.join();
  EXPECT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(*ReadWholeFile(path), "neu");
}

TEST(FilesOnWindows, OnlyTheTargetsTempsOfEndedWritersAreRemoved) {
  TempDir dir;
  const std::string gone = std::to_string(testing::EndedProcessId());
  const std::string alive = std::to_string(platform::CurrentProcessId());
  // With "mets.xml" as the target only the first name may go. The second carries the id of this
  // running process, the third belongs to the target "mets.xml.bak", and the last is the target
  // itself.
  const std::string names[] = {".mets.xml." + gone + ".0.tmp", ".mets.xml." + alive + ".1.tmp",
                               ".mets.xml.bak." + gone + ".0.tmp", "mets.xml"};
  for (const std::string& name : names)
    ASSERT_TRUE(WriteFileAtomically(In(dir, name), "x"));
  EXPECT_EQ(RemoveAbandonedTemps(platform::PathToUtf8(dir.path()), "mets.xml"), 1u);
  EXPECT_FALSE(std::filesystem::exists(platform::PathFromUtf8(In(dir, ".mets.xml." + gone + ".0.tmp"))));
  // Four files were written and one is gone.
  EXPECT_EQ(EntriesIn(dir.path()), 3u);
}

}  // namespace
}  // namespace brevantis
#endif
