// The database modules' tests: a database in a test's folder and the user's
// configuration folder (the key of the protected passwords) pointed at a
// folder of the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dbhandler/db_storage.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::testing {

// Points the user's configuration folder (and so the key of the protected
// passwords) at a folder of the test while it lives.
class ScopedConfigHome {
 public:
  explicit ScopedConfigHome(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old, hadOld_ = true;
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~ScopedConfigHome() {
    if (hadOld_)
      ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

 private:
  std::string old_;
  bool hadOld_ = false;
};

// A database file config.db in the folder, opened (or the test aborts).
inline std::shared_ptr<DBStorage> OpenTestDB(const TempDir& folder) {
  auto storage = OpenDBStorage(folder / "config.db");
  if (!storage) std::abort();
  return *storage;
}

}  // namespace brevantis::testing
