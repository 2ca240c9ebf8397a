// The backend facade: it owns what the bound operations share, and hands it
// out only through methods that are safe from any thread.
//
// Thread safety: after Startup, every method may be called from any number
// of threads at once. The front door runs each bound call on a thread of its
// own; menu clicks, the update check and uploads come on further threads.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <mutex>
#include <string>

#include "config/store.hpp"
#include "appdb/db_storage.hpp"
#include "core/shared_slot.hpp"
#include "logger/session_log.hpp"
#include "core/front_door.hpp"
#include "transfer/upload.hpp"
#include "update/client.hpp"

namespace brevantis {

class App {
 public:
  // home: the folder that holds config.db and logs/.
  explicit App(std::filesystem::path home);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Called once by the front door before any bound call. frontDoor receives
  // the notices of start-up, of menu actions and of quitting.
  void Startup(front_door::Context frontDoor);

  const std::filesystem::path& Home() const { return home_; }
  const front_door::Context& FrontDoor() const { return frontDoor_; }
  // The open database; empty when start-up could not open it (the program
  // then runs on, and operations that need the database fail).
  const std::shared_ptr<DBStorage>& Storage() const { return storage_; }
  // Why Startup could not open the database (none when it did).
  const std::optional<Error>& DatabaseError() const { return databaseError_; }
  // True when the database could not be opened because pages of it are
  // damaged (DatabaseError says which).
  bool DatabaseDamaged() const { return databaseDamaged_; }
  // The configuration store as seen by a caller whose notices go to notices.
  config::Store Configs(const front_door::Context& notices) const { return config::Store(storage_, notices); }

  // The session log of the latest generation or connection test; may be empty.
  std::shared_ptr<SessionLog> CurrentLog() const { return log_.Load(); }
  void SetCurrentLog(std::shared_ptr<SessionLog> log) { log_.Store(std::move(log)); }

  // Generation runs write the finding aid they link; two at once would
  // write the same file. The lock is held for a run; when it does not own
  // its mutex, another run is going on.
  std::unique_lock<std::mutex> TryLockGeneration() { return std::unique_lock(generation_, std::try_to_lock); }

  transfer::CurrentUpload& Upload() { return upload_; }

  // The result of the latest run or upload (its JSON form), which the
  // generator page shows until the next one; empty before the first.
  std::shared_ptr<const Json> LastRunResult() const { return lastRun_.Load(); }
  void SetLastRunResult(std::shared_ptr<const Json> result) { lastRun_.Store(std::move(result)); }

  // The newer release found by the last check that found one; empty until
  // then. Replaced whole by later checks, never cleared.
  std::shared_ptr<const update::Release> LastRelease() const { return release_.Load(); }
  void SetLastRelease(std::shared_ptr<const update::Release> release) { release_.Store(std::move(release)); }

  bool CheckForConfigs() const { return true; }
  // Native choosers of the caller's front door; the empty text when the
  // user cancels or on error.
  std::string OpenFileDialog(const front_door::Context& ctx);
  std::string OpenDirectoryDialog(const front_door::Context& ctx);
  // Orderly end of the process with status 0: stops a running upload,
  // writes the current session log and closes the database first.
  [[noreturn]] void Quit();

 private:
  const std::filesystem::path home_;
  // Both set once by Startup, before any other thread may call; read only after.
  front_door::Context frontDoor_;
  std::shared_ptr<DBStorage> storage_;
  std::optional<Error> databaseError_;
  bool databaseDamaged_ = false;

  SharedSlot<SessionLog> log_;
  SharedSlot<const update::Release> release_;
  SharedSlot<const Json> lastRun_;
  std::mutex generation_;
  transfer::CurrentUpload upload_;
};

// What both choosers show: their title, and the user's configuration folder
// as the start folder (the home folder while that does not exist yet).
Result<front_door::ChooserOptions> ChooserOptionsFor(bool folder);

// The version line: "Brevantis v0.7.4 (stable <build date>)".
std::string VersionTitle();

}  // namespace brevantis
