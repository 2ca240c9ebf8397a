#include "appdb/db_storage.hpp"

namespace brevantis {

Result<std::shared_ptr<DBStorage>> OpenDBStorage(const std::filesystem::path& file,
                                                 std::chrono::milliseconds lockWait) {
  kv::Options options;
  options.mode = 0600;
  // A zero wait would mean "forever" to the engine; always bound it.
  options.lockTimeout = lockWait.count() > 0 ? lockWait : std::chrono::milliseconds(1);
  auto db = kv::DB::Open(file.string(), options);
  if (!db) {
    if (db.IsTimeout()) return Error::Busy(kDbInUseMessage);
    return db.error_value();
  }
  auto storage = std::make_shared<DBStorage>();
  storage->Db = std::move(*db);
  storage->Path = file.string();
  return storage;
}

Status CloseDBStorage(DBStorage& storage) {
  if (!storage.Db) return Status::Ok();
  return storage.Db->Close();
}

}  // namespace brevantis
