// The store's module state, shared by the store and the creation and
// import operations of this folder.
#pragma once

#include <memory>

#include "dbhandler/db_storage.hpp"
#include "shell/shell.hpp"

namespace brevantis::config::detail {

struct State {
  shell::Context ctx;
  std::shared_ptr<DBStorage> storage;

  kv::DB* db() const { return storage ? storage->Db.get() : nullptr; }
};

// A copy of the state set by Init (the database stays open while it is held).
State Current();

}  // namespace brevantis::config::detail
