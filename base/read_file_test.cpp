// Linux only: the system messages checked here are POSIX ones.
#ifndef _WIN32
#include "base/read_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(FileReadProblem, NamesWhyAFileCannotBeRead) {
  TempDir dir;
  WriteFile(dir / "da.xml", "<ead/>");
  struct Case {
    std::string path, problem;
  };
  const Case cases[] = {
      {(dir / "da.xml").string(), ""},
      {(dir / "fehlt.xml").string(), "existiert nicht"},
      {(dir / "da.xml" / "x.xml").string(), "existiert nicht"},  // a file where a folder is expected
      {dir.path().string(), "ist ein Ordner, keine Datei"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileReadProblem(c.path), c.problem) << c.path;
}

TEST(ReadWholeFile, ReturnsEveryByte) {
  TempDir dir;
  std::string large(200 * 1024 + 7, '\0');  // beyond any first guess of the size
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  for (const std::string& content : {std::string(), std::string("a\0b\r\n\xFF", 6), large}) {
    WriteFile(dir / "f", content);
    auto text = ReadWholeFile(dir / "f");
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, content);
  }
}

TEST(ReadWholeFile, NamesTheFileAndTheReason) {
  TempDir dir;
  const std::string missing = dir / "fehlt.xml";
  EXPECT_EQ(ReadWholeFile(missing).error(), "open " + missing + ": No such file or directory");
  // A folder opens but cannot be read: never mistaken for an empty file.
  EXPECT_EQ(ReadWholeFile(dir.path()).error(), "read " + dir.path().string() + ": Is a directory");
  if (::geteuid() != 0) {
    WriteFile(dir / "geheim", "x");
    ASSERT_EQ(::chmod((dir / "geheim").c_str(), 0), 0);
    EXPECT_EQ(ReadWholeFile(dir / "geheim").error(), "open " + (dir / "geheim").string() + ": Keine Berechtigung");
  }
}

}  // namespace
}  // namespace brevantis
#endif
