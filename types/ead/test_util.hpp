// Helpers shared by the finding-aid tests: files and private temporary folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace brevantis::testing {

// A file that cannot be opened gives an empty string, not an error.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces existing content; a failed open goes unreported. The temporary stream closes with the
// statement, so the file can be read right after.
inline void WriteFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Owns its folder: the destructor deletes it with all contents, so paths taken from it must not
// outlive the object.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    // Two random numbers keep the folders of tests running side by side apart.
    path_ = std::filesystem::temp_directory_path() / ("brevantis-ead-" + std::to_string(random()) + "-" +
                                                      std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The trailing slash lets a file name be appended directly.
inline const std::string kPublicEad = std::string(BREVANTIS_SOURCE_DIR) + "/tests/fixtures/ead/public/";
inline const std::string kOwnEad = std::string(BREVANTIS_SOURCE_DIR) + "/tests/fixtures/ead/";

}  // namespace brevantis::testing
