/*
 * Runs tables of paths through CleanPath and BaseName, printing the input of a pair that fails.
 */
#include "base/path.hpp"

#include <gtest/gtest.h>

namespace brevantis {
namespace {

TEST(CleanPath, LexicalCleaning) {
  // In "/a//b/./c/../d/" the empty elements and "." are skipped and ".." takes "c" away, which
  // leaves a, b and d.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "."},          {"/", "/"},        {"a//b/", "a/b"},   {"./a/./b", "a/b"},
      {"a/../../b", "../b"}, {"/../a", "/a"}, {"a/..", "."},      {"../..", "../.."},
      {"../x/..", ".."},  {"/a//b/./c/../d/", "/a/b/d"},         {"//a", "/a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CleanPath(in), out) << in;
}

TEST(BaseName, LastElementTrailingSlashesAside) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a/b/", "b"}, {"b", "b"}, {"", "."}, {"///", "/"}, {"/", "/"}, {"a/b//", "b"}, {".", "."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(BaseName(in), out) << in;
}

}  // namespace
}  // namespace brevantis
