// The database modules' tests: a database in a test's folder.
#pragma once

#include <cstdlib>
#include <memory>

#include "appdb/db_storage.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::testing {

// A database file config.db in the folder, opened (or the test aborts).
inline std::shared_ptr<DBStorage> OpenTestDB(const TempDir& folder) {
  auto storage = OpenDBStorage(folder / "config.db");
  if (!storage) std::abort();
  return *storage;
}

}  // namespace brevantis::testing
