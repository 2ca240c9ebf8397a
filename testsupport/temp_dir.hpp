// A private temporary folder for a test, removed with everything in it when
// the test is done.
#pragma once

#include <filesystem>
#include <string>

namespace brevantis::testing {

class TempDir {
 public:
  // Who may enter the folder: its owner only, or everyone (for servers that
  // run a test as another user and must pass through to the user's home).
  enum class Access { Owner, Everyone };

  explicit TempDir(Access access = Access::Owner);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace brevantis::testing
