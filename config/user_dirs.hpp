// Per-user folders of the platform.
#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace brevantis::config {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config.
Result<std::filesystem::path> UserConfigDir();

// Where this program keeps per-user files: <UserConfigDir>/brevantis.
Result<std::filesystem::path> ProgramConfigDir();

}  // namespace brevantis::config
