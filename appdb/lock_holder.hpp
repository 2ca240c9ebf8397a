// Which process holds the database: the user is told which program to close.
#pragma once

#include <filesystem>
#include <optional>

namespace brevantis {

// The process that holds a lock on the file, read from the kernel's table of
// file locks; none when no process holds it or the table cannot be read.
std::optional<long> LockHolderPid(const std::filesystem::path& file);

}  // namespace brevantis
