// The open application database: the store and the path of its file.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "kvstore/db.hpp"

namespace brevantis {

// Shown when another running instance holds the database file.
inline constexpr const char* kDbInUseMessage =
    "Die Datenbank wird bereits von einer anderen Brevantis-Instanz verwendet.";
// Answered by operations that need the database while it is not open.
inline constexpr const char* kDbNotOpenMessage = "Die Datenbank ist nicht geöffnet.";

// How long start-up waits for a second process to release the database.
inline constexpr std::chrono::milliseconds kDbLockWait{2000};

// Added to the message of a damaged database: what the user can do.
inline constexpr const char* kDbDamagedHint =
    " Prüfen mit „brevantis check“, lesbare Konfigurationen und Protokolle retten mit „brevantis salvage ZIEL“.";

struct DBStorage {
  std::unique_ptr<kv::DB> Db;
  std::string Path;
};

// Opens the database file, creating it with owner-only permission when it
// is missing. A file held by another process is waited for up to lockWait,
// then answered with kDbInUseMessage; a file whose pages are damaged with
// an error of code Corruption ("config.db ist beschädigt (Seite N: …)" and
// kDbDamagedHint), before anything reads or writes it, and *damaged set;
// any other failure with its own text.
Result<std::shared_ptr<DBStorage>> OpenDBStorage(const std::filesystem::path& file,
                                                 std::chrono::milliseconds lockWait = kDbLockWait,
                                                 bool* damaged = nullptr);

// Opens the database file as it is, damaged or not, for checking it or
// rescuing what is readable: reads skip damaged pages, writes are refused
// once damage was met. Never creates the file.
Result<std::shared_ptr<DBStorage>> OpenDBStorageAsIs(const std::filesystem::path& file, bool readDamaged,
                                                     std::chrono::milliseconds lockWait = kDbLockWait);

// Closes the database; later transactions fail with "database not open".
Status CloseDBStorage(DBStorage& storage);

}  // namespace brevantis
