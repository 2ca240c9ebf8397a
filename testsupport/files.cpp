#include "testsupport/files.hpp"

#include <fstream>
#include <system_error>

#include "base/read_file.hpp"

namespace brevantis::testing {

std::string ReadFile(const std::filesystem::path& path) {
  auto text = ReadWholeFile(path.string());
  return text ? std::move(*text) : std::string();
}

void WriteFile(const std::filesystem::path& path, std::string_view text) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace brevantis::testing
