// The common ground of the store's tests: a store on a fresh database, a
// private folder for the password key, and a front door recording events.
#pragma once

#include <gtest/gtest.h>

#include "config/store.hpp"
#include "testsupport/database.hpp"
#include "testsupport/environment.hpp"
#include "testsupport/recording_shell.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    storage = OpenTestDB(dir);
    store = config::Store(storage, shell);
    store.Prepare();
  }

  TempDir dir;
  TempDir keys;
  ScopedConfigHome keyHome{keys.path()};
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
  std::shared_ptr<DBStorage> storage;
  config::Store store{nullptr, nullptr};
};

}  // namespace brevantis::testing
