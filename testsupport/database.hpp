// Helpers for the tests of the database modules: a front door that records
// every event, a private temporary folder, and a database inside it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dbhandler/db_storage.hpp"
#include "shell/recording_shell.hpp"

namespace brevantis::testing {

using RecordingShell = shell::RecordingShell;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brevantis-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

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
inline std::shared_ptr<DBStorage> OpenTestDB(const TempFolder& folder) {
  auto storage = OpenDBStorage(folder / "config.db");
  if (!storage) std::abort();
  return *storage;
}

}  // namespace brevantis::testing
