/*
 * Exercises the database opening on real files in temporary folders: permissions, waiting for a
 * lock, error texts and closing. The last test covers the generated ids instead.
 */
#include "appdb/db_storage.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <regex>
#include <set>

#include "appdb/uuid.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

using testing::TempDir;

#ifndef _WIN32  // permission bits and file-size limits are POSIX
TEST(DBStorage, CreatesAPrivateFileAndKeepsItsPath) {
  TempDir dir;
  ::umask(022);
  // With the umask of 022 set above, an ordinary file would come out as 0644, so the 0600 found
  // below must come from the mode given on opening.
  auto storage = OpenDBStorage(dir / "config.db");
  ASSERT_TRUE(storage) << storage.error();
  EXPECT_EQ((*storage)->Path, (dir / "config.db").string());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "config.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(CloseDBStorage(**storage));
  EXPECT_TRUE(CloseDBStorage(**storage));  // closing twice is harmless
  EXPECT_FALSE((*storage)->Db->View([](kv::Tx&) { return Status::Ok(); }));
}
#endif

TEST(DBStorage, HeldFileIsWaitedForThenNamedAsInUse) {
  TempDir dir;
  auto first = OpenDBStorage(dir / "config.db");
  ASSERT_TRUE(first);
  const auto start = std::chrono::steady_clock::now();
  // The first handle still holds the file, so this waits out its 300 ms. The check below asks for
  // 250 ms to leave room for timer inaccuracy.
  auto second = OpenDBStorage(dir / "config.db", std::chrono::milliseconds(300));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kDbInUseMessage);
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  ASSERT_TRUE(CloseDBStorage(**first));
  EXPECT_TRUE(OpenDBStorage(dir / "config.db", std::chrono::milliseconds(300)));  // free again
}

TEST(DBStorage, OtherFailuresKeepTheirOwnText) {
  TempDir dir;
  // Opening creates the file but not its folder.
  auto missingFolder = OpenDBStorage(dir / "fehlt" / "config.db");
  ASSERT_FALSE(missingFolder);
  EXPECT_NE(missingFolder.error(), kDbInUseMessage);
  EXPECT_FALSE(missingFolder.error().empty());
}

TEST(UUID, RandomVersionFourInCanonicalForm) {
  // The fixed 4 marks the version, and 8, 9, a or b the variant.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewUUID();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace brevantis
