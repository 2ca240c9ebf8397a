/*
 * Reads and writes whole files for the tests and turns paths into UTF-8 text, without reporting
 * failures to the caller.
 */
#include "testsupport/files.hpp"

#include <fstream>
#include <system_error>

#include "base/read_file.hpp"
#include "core/platform.hpp"

namespace brevantis::testing {

std::string Utf8(const std::filesystem::path& path) { return platform::PathToUtf8(path); }

std::string ReadFile(const std::filesystem::path& path) {
  auto text = ReadWholeFile(Utf8(path));
  return text ? std::move(*text) : std::string();
}

void WriteFile(const std::filesystem::path& path, std::string_view text) {
  // Taking the error code keeps create_directories from throwing; its value is dropped.
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace brevantis::testing
