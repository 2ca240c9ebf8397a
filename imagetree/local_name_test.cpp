#include "imagetree/local_name.hpp"

#include <gtest/gtest.h>

namespace brevantis {
namespace {

// A folder given on Windows names its last element after a backslash (the
// single job matches that name to a unit); on Linux a backslash belongs to
// the name.
TEST(LocalBaseName, SplitsAtTheSystemsSeparators) {
  struct Case {
    std::string_view in, windows, elsewhere;
  };
  const Case cases[] = {
      {"C:\\Scans\\Akte 7", "Akte 7", "C:\\Scans\\Akte 7"},
      {"C:\\Scans\\Akte 7\\", "Akte 7", "C:\\Scans\\Akte 7\\"},
      {"\\\\server\\scans\\Bestand 12/Akte ä", "Akte ä", "Akte ä"},
      {"/bilder/Akte 7/", "Akte 7", "Akte 7"},
      {"a\\b", "b", "a\\b"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(LocalBaseName(c.in), c.windows) << c.in;
#else
    EXPECT_EQ(LocalBaseName(c.in), c.elsewhere) << c.in;
#endif
  }
}

}  // namespace
}  // namespace brevantis
