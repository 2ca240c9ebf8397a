// Which process holds the database: the user is told which program to close.
#pragma once

#include <filesystem>
#include <optional>

namespace brevantis {

// The process that holds a lock on the file (Linux: the kernel's table of
// file locks; Windows: the process that has it open); none when no process
// holds it or the system cannot tell.
std::optional<long> LockHolderPid(const std::filesystem::path& file);

}  // namespace brevantis
