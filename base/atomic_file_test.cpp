/*
 * Exercises the atomic file functions on real files in a temporary folder: a target must end up
 * wholly new or stay as it was. Besides reading the target back, the tests count the folder's
 * entries, because a leftover temporary file lies beside the target and shows up there. Permission
 * checks set the umask first, since it belongs to the whole process and would otherwise shift the
 * expected bits.
 */
#include "base/atomic_file.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>

#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Counts direct entries only, hidden ones included; what lies inside a subfolder adds nothing.
size_t EntriesIn(const std::filesystem::path& folder) {
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  return entries;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(WriteFileAtomically, ReplacesWholeOrNotAtAll) {
  for (Durability durability : {Durability::Synced, Durability::Cached}) {
    TempDir dir;
    const std::string path = dir / "findbuch.xml";
    // With this umask the default 0666 becomes 0644 for a new file.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(WriteFileAtomically(path, "eins", durability).ok());
    ::umask(mask);
    EXPECT_EQ(ModeOf(path), 0644u);
    // 0600 differs from what a new file would get, so the later check can tell kept bits from
    // fresh ones.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "zwei", durability).ok());
    EXPECT_EQ(ReadFile(path), "zwei");
    EXPECT_EQ(ModeOf(path), 0600u);  // an existing file keeps its mode

    // A target that cannot be replaced stays as it was, and no temporary file is left.
    std::filesystem::create_directories(dir / "ordner/inhalt");
    // Staging succeeds here and the rename fails, as a file cannot replace a folder; this covers
    // the removal of the temporary file in CommitFile.
    EXPECT_FALSE(WriteFileAtomically(dir / "ordner", "drei", durability).ok());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "ordner/inhalt"));
    // Here staging itself fails, for want of the folder; the message must name the target, not the
    // temporary file.
    const Status missing = WriteFileAtomically(dir / "fehlt/findbuch.xml", "vier", durability);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "open " + (dir / "fehlt/findbuch.xml").string() + ": No such file or directory");
    EXPECT_EQ(EntriesIn(dir.path()), 2u);  // findbuch.xml and ordner
  }
}

TEST(WriteFileAtomically, ContentInPiecesReplacesWholeOrNotAtAll) {
  TempDir dir;
  const std::string path = dir / "findbuch.xml";
  ASSERT_TRUE(WriteFileAtomically(path, "alt").ok());
  std::string expected;
  ASSERT_TRUE(WriteFileAtomically(path, [&](const ByteSink& sink) {
                for (int i = 0; i < 1000; ++i) {
                  // Pieces differ in text and length (98 gives "98x" and a newline), so a lost,
                  // repeated or swapped piece breaks the comparison.
                  const std::string piece = std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x') + "\n";
                  expected += piece;
                  // A failed ASSERT leaves only this lambda, not the test around it.
                  ASSERT_TRUE(sink(piece));
                }
              }).ok());
  EXPECT_EQ(ReadFile(path), expected);

  // A file system that refuses the content: the target stays as it was and
  // no temporary file is left. A file size limit makes the refusal.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit is in bytes: ten pieces of 100 fit and the eleventh is refused. It is set in a
    // child process because it would also bind later writes of the test program. With SIGXFSZ
    // ignored, the write returns an error instead of ending the child.
    struct rlimit limit {1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool refused = false;
    // The child judges the outcome itself and reports it as its exit status; a gtest failure
    // recorded there would not reach the parent.
    const Status written = WriteFileAtomically(path, [&](const ByteSink& sink) {
      for (int i = 0; i < 100 && !refused; ++i) refused = !sink(std::string(100, 'n'));
    });
    ::_exit(!written.ok() && refused && written.error().find("write") == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(WriteFileAtomically, PermissionBitsAsTheModeSays) {
  struct Case {
    FileMode mode;
    mode_t fresh;     // a new file (umask 0)
    mode_t replaced;  // a file that had 0640
  };
  const Case cases[] = {
      {FileMode{}, 0666, 0640},
      {FileMode::NewFile(0644), 0644, 0640},
      {FileMode::Exactly(0600), 0600, 0600},
  };
  // Nothing is masked, so a new file shows exactly the bits that were asked for.
  const mode_t mask = ::umask(0);
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "datei";
    ASSERT_TRUE(WriteFileAtomically(path, "neu", Durability::Cached, c.mode).ok());
    EXPECT_EQ(ModeOf(path), c.fresh);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "neuer", Durability::Cached, c.mode).ok());
    EXPECT_EQ(ModeOf(path), c.replaced);
  }
  ::umask(mask);
}

TEST(StageFile, InvisibleUntilCommittedAndGoneWhenDiscarded) {
  TempDir dir;
  const std::string path = dir / "mets.xml";
  testing::WriteFile(path, "alt");
  auto kept = StageFile(path, "neu", Durability::Cached);
  // Two stagings of one target may exist side by side, as the counter in the temporary name keeps
  // them apart.
  auto dropped = StageFile(path, "verworfen", Durability::Cached);
  ASSERT_TRUE(kept) << kept.error();
  ASSERT_TRUE(dropped) << dropped.error();
  EXPECT_NE(kept->temp, dropped->temp);
  EXPECT_EQ(ReadFile(path), "alt");
  // The old target and the two temporary files.
  EXPECT_EQ(EntriesIn(dir.path()), 3u);

  DiscardFile(*dropped);
  ASSERT_TRUE(CommitFile(*kept, Durability::Cached).ok());
  EXPECT_EQ(ReadFile(path), "neu");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(StageFile, CommitIfAbsentNeverReplaces) {
  TempDir dir;
  const std::string path = dir / "findbuch.xml.original";
  auto first = StageFile(path, "erste Fassung", Durability::Synced);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(CommitFileIfAbsent(*first, Durability::Synced).ok());
  auto second = StageFile(path, "zweite Fassung", Durability::Synced);
  ASSERT_TRUE(second) << second.error();
  // The refusal must come back as Exists, so that a caller can tell it from an I/O error.
  const Status again = CommitFileIfAbsent(*second, Durability::Synced);
  EXPECT_TRUE(again.IsExists()) << again.error();
  EXPECT_EQ(ReadFile(path), "erste Fassung");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);  // the refused copy is gone too
}

}  // namespace
}  // namespace brevantis
