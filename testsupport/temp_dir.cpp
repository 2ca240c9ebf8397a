#include "testsupport/temp_dir.hpp"

#include <stdlib.h>

#include <random>
#include <stdexcept>
#include <system_error>

namespace brevantis::testing {

namespace fs = std::filesystem;

#ifdef _WIN32
// Windows has no mkdtemp; a random name created exclusively does the same.
TempDir::TempDir(Access) {
  std::random_device random;
  const fs::path parent = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = parent / ("brevantis-test-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder in " + parent.string());
}
#else
TempDir::TempDir(Access access) {
  // A folder others may enter lies in /tmp itself: TMPDIR may name a folder
  // that only its owner can pass through.
  const fs::path parent = access == Access::Everyone ? fs::path("/tmp") : fs::temp_directory_path();
  std::string pattern = (parent / "brevantis-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + parent.string());
  path_ = pattern;
  if (access == Access::Everyone)
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}
#endif

TempDir::~TempDir() {
  // A test may have taken its own rights away to provoke a failure.
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

}  // namespace brevantis::testing
