// A file for harnesses whose code under test reads or writes a path: one
// per process, in memory-backed /dev/shm where there is one.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace brevantis::fuzz {

inline std::string ScratchPath(std::string_view name) {
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  return (base / ("brevantis-fuzz-" + std::to_string(::getpid()) + "-" + std::string(name))).string();
}

inline void WriteScratch(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace brevantis::fuzz
