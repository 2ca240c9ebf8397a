// Runs a program for a test (the real executable, a reference tool, a
// checker) and collects its exit code and both output streams.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brevantis::testing {

struct ProcessResult {
  int exitCode = -1;  // -1: killed by a signal
  std::string out;
  std::string err;
};

// Runs program with args (no shell between); env entries are added to (or
// replace) the inherited environment; input is written to its standard
// input; folder, when given, is its working folder.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& input = "", const std::filesystem::path& folder = {});

// Runs a program of the host system (a Linux reference tool such as xmllint)
// as RunProcess does, without extra environment. Under Wine a Linux shell
// starts it with its streams in files and leaves its exit code in a file:
// Wine neither hands a Linux program a Windows one's handles reliably nor
// waits for it. Arguments and folder that are Windows paths ("C:...") get
// their Unix names.
ProcessResult RunHostTool(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input = "", const std::filesystem::path& folder = {});

// A path of this program's file system as the host system names it: under
// Wine the Unix path of a Windows one (so that a Linux tool started from a
// Windows test finds the file); elsewhere the path unchanged.
std::string HostPath(const std::string& path);

// The process id of a process that has ended (and was waited for): a writer
// that is certainly gone.
int EndedProcessId();

}  // namespace brevantis::testing
