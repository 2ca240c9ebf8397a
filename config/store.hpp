// The configuration store: named job configurations in the bucket
// "configs" of the application database, keyed by their identifier.
//
// The store's operations act on module state that Init sets once at
// start-up (the context for notices and the database). Every operation
// opens its own transaction; nothing is cached. Passwords are held in
// protected form inside stored values and handed out in clear.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbhandler/db_storage.hpp"
#include "functions/result.hpp"
#include "shell/shell.hpp"
#include "types/settings/config.hpp"

namespace brevantis::config {

inline constexpr const char* kConfigsBucket = "configs";
// A configuration stored under this key is never listed.
inline constexpr std::string_view kZeroId = "00000000-0000-0000-0000-000000000000";

// Keeps the context and the database; creates the bucket "configs".
void Init(shell::Context ctx, std::shared_ptr<DBStorage> storage);

// A configuration of a copy of these settings under a new identifier, with
// an empty name; not stored.
Config NewConfig(const FileValues& values);

// Stores (inserts or replaces) the configuration under its Id and stamps
// created_at with the time of this storing. False when nothing was stored.
bool IngestConfig(Config config);

std::optional<Config> GetConfig(const Config& config);
std::optional<Config> GetConfigById(std::string_view id);
// Every stored configuration in key order; an undecodable value is an empty
// element. Absent when there is none.
std::optional<std::vector<std::optional<Config>>> GetConfigs();
// The configurations with exactly this name, in key order; no notices.
std::vector<Config> FindConfigsByName(std::string_view name);

// True unless the deletion failed; *removed tells whether an entry went.
bool RemoveConfigById(std::string_view id, bool* removed = nullptr);
// Stores a copy named "<name>_clone" under a new identifier. True unless the
// copy failed; *newId receives the copy's identifier.
bool CloneConfigById(std::string_view id, std::string* newId = nullptr);

// Decodes a stored value, turning a protected password back into clear text.
Result<Config> NewConfigFromBytes(std::string_view bytes);
// The stored value of a configuration (password protected).
Result<std::string> EncodeStored(const Config& config);

// What an import did: the settings file it took (empty: none matched), the
// identifier it stored it under (empty: nothing stored) and why not.
struct ImportReport {
  std::string file;
  std::string id;
  std::string reason;
};

// Imports the first settings file (.yaml, .yml or .xml by name order) of a
// folder as a new configuration. A file that cannot be read imports nothing
// and is no error; a configuration that cannot be stored is.
Status CheckFolder(const std::string& path, ImportReport* report = nullptr);

// Writes the configuration's name as a diagnostic line.
bool RunCmd(const Config& config);

}  // namespace brevantis::config
