/*
 * Builds small real directory trees and checks what WalkDir, GetDirNames and DirSize make of them.
 * Each fixture test fills its own temporary folder through File, calls the function on it and
 * compares the answer with paths spelled from the same Root(), so the place of the temporary
 * folder does not matter. ReturnLocalPath needs no files and is checked by a table of strings.
 */
#include "imagetree/folders.hpp"

#include <unistd.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;

// Folder -> the whole paths of its files, as a run uses them.
using PathMap = std::map<std::string, std::vector<std::string>>;
// Flattening every entry to whole paths lets one comparison cover the entire tree, so a surplus
// folder fails as surely as a missing file.
PathMap Paths(const FolderMap& map) {
  PathMap paths;
  for (const auto& [folder, files] : map) paths.emplace(folder, files.Paths());
  return paths;
}

class Tree : public ::testing::Test {
 protected:
  // The content is size times 'x'; only the DirSize test depends on the length, the others take
  // the empty default.
  void File(const std::string& relative, size_t size = 0) {
    testing::WriteFile(root_ / relative, std::string(size, 'x'));
  }
  std::string Root() const { return root_.string(); }

  testing::TempDir tmp_;
  // Must stay below tmp_: members are initialised in order of declaration, and this one reads
  // tmp_.
  const fs::path root_ = tmp_.path();
};

TEST_F(Tree, WalkDirGroupsFilesByTheirFolder) {
  File("b.jpg");
  File("A/p2.jpg");
  File("A/p1.jpg");
  File("A/x/q.png");
  File("Z Leer/");  // only a folder
  fs::create_directories(root_ / "Z Leer");
  File("zz.txt");  // sorts after the subfolders, still under the root
  auto map = WalkDir(Root());
  ASSERT_TRUE(map) << map.error();
  // "Z Leer" is absent because a folder without files gets no entry. Within a folder the files
  // come sorted: p1 stands before p2 although p2 was written first.
  const PathMap expected = {
      {Root(), {Root() + "/b.jpg", Root() + "/zz.txt"}},
      {Root() + "/A", {Root() + "/A/p1.jpg", Root() + "/A/p2.jpg"}},
      {Root() + "/A/x", {Root() + "/A/x/q.png"}},
  };
  EXPECT_EQ(Paths(*map), expected);
}

TEST_F(Tree, WalkDirKeepsTheRootExactlyAsPassed) {
  File("r.jpg");
  File("A/p.jpg");
  auto map = WalkDir(Root() + "/");
  ASSERT_TRUE(map) << map.error();
  ASSERT_EQ(map->size(), 2u);
  // The key keeps the trailing slash, yet the joined file path below has one slash and not two.
  // The root is the first entry since it is a prefix of "…/A".
  EXPECT_EQ(map->begin()->first, Root() + "/");
  EXPECT_EQ(map->begin()->second.Paths(), std::vector<std::string>{Root() + "/r.jpg"});
  EXPECT_EQ(map->begin()->second.names, std::vector<std::string>{"r.jpg"});
  EXPECT_EQ(std::next(map->begin())->first, Root() + "/A");
}

TEST_F(Tree, WalkDirJoinsRelativeRootsCleanly) {
  File("b.jpg");
  File("A/p.jpg");
  // The working directory belongs to the whole process. It is put back before the first ASSERT,
  // because a failing ASSERT leaves the test at once and later tests would start in the wrong
  // folder.
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  auto dot = WalkDir(".");
  auto named = WalkDir("./A/");
  fs::current_path(before);
  ASSERT_TRUE(dot) << dot.error();
  // The root "." stays as the key but vanishes from the joined paths: "b.jpg", not "./b.jpg".
  // Likewise "./A/" is kept as a key while its file reads "A/p.jpg".
  EXPECT_EQ(Paths(*dot), (PathMap{{".", {"b.jpg"}}, {"A", {"A/p.jpg"}}}));
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(Paths(*named), (PathMap{{"./A/", {"A/p.jpg"}}}));
}

TEST_F(Tree, WalkDirListsSymlinksWithoutFollowingThem) {
#ifdef _WIN32
  GTEST_SKIP() << "libstdc++ for MinGW makes no symbolic links (and Windows lets only privileged users make them)";
#endif
  File("real/p.jpg");
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  auto map = WalkDir(Root());
  ASSERT_TRUE(map) << map.error();
  // Checked first because at() throws on a missing key.
  ASSERT_EQ(map->count(Root()), 1u);
  // The link to a folder appears among the files of the root and gets no entry of its own, so
  // p.jpg is listed under "real" alone.
  EXPECT_EQ(map->at(Root()).Paths(), std::vector<std::string>{Root() + "/link"});
  EXPECT_EQ(map->count(Root() + "/link"), 0u);
}

TEST_F(Tree, MissingRootIsAnErrorEverywhere) {
  const std::string missing = Root() + "/fehlt";
  auto map = WalkDir(missing);
  ASSERT_FALSE(map);
  // The message has to name the path that failed.
  EXPECT_NE(map.error().find(missing), std::string::npos);
  EXPECT_FALSE(GetDirNames(missing));
  EXPECT_FALSE(DirSize(missing));
}

TEST_F(Tree, UnreadableFolderIsAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder closed for reading is an ACL on Windows, which Wine does not enforce";
#else
  if (::geteuid() == 0) {
    // Folder permissions do not stop root; a root that points nowhere is
    // the failure we can make here.
    fs::create_symlink(root_ / "nirgends", root_ / "dangling");
    EXPECT_FALSE(WalkDir(Root() + "/dangling"));
    return;
  }
  File("A/p.jpg");
  // One closed subfolder has to fail the whole call; a result without its files would look
  // complete.
  fs::permissions(root_ / "A", fs::perms::none);
  EXPECT_FALSE(WalkDir(Root()));
  EXPECT_FALSE(GetDirNames(Root()));
  EXPECT_FALSE(DirSize(Root()));
  // Opened again so that the temporary tree can be removed. The checks above are EXPECT and not
  // ASSERT, so this line is reached even when one fails.
  fs::permissions(root_ / "A", fs::perms::owner_all);
#endif
}

TEST_F(Tree, WalkDirEndsWhenAskedToStop) {
  File("A/p1.jpg");
  std::atomic<bool> stop{false};
  // The first call shows that passing a flag that is not set changes nothing; the one entry is
  // "A", as the root holds no files itself.
  auto map = WalkDir(Root(), nullptr, &stop);
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(map->size(), 1u);
  stop = true;
  map = WalkDir(Root(), nullptr, &stop);
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error(), "Lesen des Bilderverzeichnisses abgebrochen");
}

TEST_F(Tree, DirSizeCountsRegularFilesOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "libstdc++ for MinGW makes no symbolic links (and Windows lets only privileged users make them)";
#endif
  File("a.bin", 10);
  File("A/b.bin", 5);
  File("big.bin", 1000);
  fs::create_directories(root_ / "L");
  fs::create_symlink(root_ / "big.bin", root_ / "L/link");
  auto total = DirSize(Root());
  ASSERT_TRUE(total) << total.error();
  // 10 + 5 + 1000. Following the link would count big.bin twice and give 2015.
  EXPECT_EQ(*total, 1015);
  auto onlyLink = DirSize(Root() + "/L");
  // A folder holding nothing but a link is a success with size 0, not an error.
  ASSERT_TRUE(onlyLink);
  EXPECT_EQ(*onlyLink, 0);
}

TEST_F(Tree, GetDirNamesIncludesTheRootAndKeepsDuplicates) {
  fs::create_directories(root_ / "B/x");
  fs::create_directories(root_ / "A/x");
  auto names = GetDirNames(Root() + "/");
  ASSERT_TRUE(names) << names.error();
  // The temporary folder's own name can fall anywhere in the order, so the expected list is sorted
  // here too. "x" stands twice, once for each parent.
  std::vector<std::string> expected = {"A", "B", root_.filename().string(), "x", "x"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*names, expected);
}

// The folder text is removed first, then double slashes are halved in one pass, and the rest is
// escaped: "/scans//A///p.jpg" becomes "//A///p.jpg" and then "/A//p.jpg". An empty folder removes
// nothing, and letters such as "Ä" stay unescaped.
TEST(ReturnLocalPath, Table) {
  struct Case {
    std::string file, folder, expected;
  } cases[] = {
      {"/scans/A 1/p1.jpg", "/scans", "/A%201/p1.jpg"},
      {"/scans/x/scans/p.jpg", "/scans", "/x/p.jpg"},  // every occurrence is removed
      {"/scans/a%b#c?d\\e.jpg", "/scans", "/a%25b%23c%3Fd%5Ce.jpg"},
      {"/scans//A///p.jpg", "/scans", "/A//p.jpg"},  // one replace-all pass
      {"/scans/Ä ö/p.jpg", "/scans/", "Ä%20ö/p.jpg"},
      {"rel/p.jpg", "", "rel/p.jpg"},
      {"/s/  a??b//", "/s", "/%20%20a%3F%3Fb/"},  // neighbouring escapes, a trailing pair
      {"////", "", "//"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReturnLocalPath(c.file, c.folder), c.expected) << c.file;
}

}  // namespace
}  // namespace brevantis
