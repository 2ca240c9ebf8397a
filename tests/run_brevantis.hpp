// The end-to-end tests' way to run the real executable.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testsupport/process.hpp"

namespace brevantis::testing {

// Runs the brevantis executable with a private home folder (and the user's
// configuration folder inside it).
ProcessResult RunBrevantis(const std::filesystem::path& home, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {});

}  // namespace brevantis::testing
