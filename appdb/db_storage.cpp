/*
 * Opens and closes the application database and wraps it together with its path. The normal way in
 * checks the pages first and refuses a damaged file; the other way opens an existing file as it
 * is, for inspection or rescue. Both turn a lock timeout into the "in use" message and pass other
 * open errors on unchanged.
 */
#include "appdb/db_storage.hpp"

namespace brevantis {

Result<std::shared_ptr<DBStorage>> OpenDBStorage(const std::filesystem::path& file,
                                                 std::chrono::milliseconds lockWait, bool* damaged) {
  // Reset first, so the flag is also right when opening fails for another reason.
  if (damaged) *damaged = false;
  kv::Options options;
  options.mode = 0600;
  // A zero wait would mean "forever" to the engine; always bound it.
  options.lockTimeout = lockWait.count() > 0 ? lockWait : std::chrono::milliseconds(1);
  auto db = kv::DB::Open(file.string(), options);
  if (!db) {
    if (db.IsTimeout()) return Error::Busy(kDbInUseMessage);
    return db.error_value();
  }
  // Checked before anything is read: a damaged page would otherwise read as
  // missing entries ("no configurations") and writes would build on it.
  if (const auto problems = (*db)->Check(1); !problems.empty()) {
    // Built while the database is still open, because the text comes from it.
    const std::string message = (*db)->DamageMessage(problems.front()) + "." + kDbDamagedHint;
    (void)(*db)->Close();
    if (damaged) *damaged = true;
    return Error::Corruption(message);
  }
  auto storage = std::make_shared<DBStorage>();
  storage->Db = std::move(*db);
  storage->Path = file.string();
  return storage;
}

Result<std::shared_ptr<DBStorage>> OpenDBStorageAsIs(const std::filesystem::path& file, bool readDamaged,
                                                     std::chrono::milliseconds lockWait) {
  std::error_code ec;
  // Checked here because opening would create the file. No page check follows, so damage does not
  // stop the caller.
  if (!std::filesystem::exists(file, ec)) return Error::NotFound("Die Datenbank „" + file.string() + "“ gibt es nicht.");
  kv::Options options;
  options.mode = 0600;
  options.lockTimeout = lockWait.count() > 0 ? lockWait : std::chrono::milliseconds(1);
  options.readDamaged = readDamaged;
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
  // Db is kept after closing, so later calls get an error and not a null pointer.
  if (!storage.Db) return Status::Ok();
  return storage.Db->Close();
}

}  // namespace brevantis
