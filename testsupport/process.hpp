// Runs the real executable (or any program) for end-to-end tests and
// collects its exit code and both output streams.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brevantis::test {

struct ProcessResult {
  int exitCode = -1;  // -1: killed by a signal
  std::string out;
  std::string err;
};

// Runs program with args; env entries are added to (or replace) the
// inherited environment; input is written to its standard input.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& input = "");

// Runs the brevantis executable with a private home folder.
ProcessResult RunBrevantis(const std::filesystem::path& home, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {});

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

}  // namespace brevantis::test
