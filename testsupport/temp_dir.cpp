#include "testsupport/temp_dir.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace brevantis::testing {

namespace fs = std::filesystem;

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

TempDir::~TempDir() {
  // A test may have taken its own rights away to provoke a failure.
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

}  // namespace brevantis::testing
