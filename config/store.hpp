// The configuration store: named job configurations in the bucket
// "configs" of the application database, keyed by their identifier.
//
// Every operation opens its own transaction; nothing is cached. Passwords
// are held in protected form inside stored values and handed out in clear.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appdb/db_storage.hpp"
#include "core/result.hpp"
#include "core/front_door.hpp"
#include "types/settings/config.hpp"

namespace brevantis::config {

inline constexpr const char* kConfigsBucket = "configs";
// A configuration stored under this key is never listed.
inline constexpr std::string_view kZeroId = "00000000-0000-0000-0000-000000000000";
// The shortest beginning of an identifier that names a configuration.
inline constexpr size_t kMinIdPrefix = 6;

// A configuration of a copy of these settings under a new identifier, with
// an empty name; not stored.
Config NewConfig(const FileValues& values);

// Decodes a stored value, turning a protected password back into clear text.
// A password that cannot be revealed comes back empty; see Store for the notice.
Result<Config> DecodeStored(std::string_view bytes);
// The stored value of a configuration (password protected).
Result<std::string> EncodeStored(const Config& config);

// What an import did: the settings file it took (empty: none matched), the
// identifier it stored it under (empty: nothing stored) and why not.
struct ImportReport {
  std::string file;
  std::string id;
  std::string reason;
  std::vector<std::string> warnings;  // unknown or doubled keys, an unreadable eadpath
};

// The settings files (.yaml, .yml, .xml) directly in a folder, by name.
Result<std::vector<std::string>> SettingsFilesIn(const std::string& folder);

// What the list of configurations shows of one: its identifier (the key it
// is stored under), name and time of the last save.
struct ConfigSummary {
  std::string Id;
  std::string Name;
  std::string CreatedAt;
};

// The store as one caller sees it: the open database and the front door
// that receives this caller's notices. It holds no state of its own, so it is
// cheap to make per call, and any number of them may work on the same
// database from different threads at once (every operation opens its own
// transaction).
class Store {
 public:
  // storage may be empty: operations then tell the user that the database
  // is missing; notices may be empty: they then only reach the console.
  Store(std::shared_ptr<DBStorage> storage, front_door::Context notices)
      : storage_(std::move(storage)), notices_(std::move(notices)) {}

  const front_door::Context& Notices() const { return notices_; }

  // Creates the bucket "configs" when it is missing.
  void Prepare() const;

  // Stores (inserts or replaces) the configuration under its Id and stamps
  // created_at with the time of this storing; an error says why nothing was
  // stored.
  Status StoreConfig(Config config) const;

  std::optional<Config> GetConfig(const Config& config) const;
  std::optional<Config> GetConfigById(std::string_view id) const;
  // Every stored configuration in key order; an undecodable value is an
  // empty element. Absent when there is none.
  std::optional<std::vector<std::optional<Config>>> GetConfigs() const;
  // Every stored configuration as the list shows it, in key order, without
  // decoding any finding aid. A value that cannot be read is left out (with a
  // console line and a notice). Absent only without a database.
  std::optional<std::vector<ConfigSummary>> GetConfigSummaries() const;
  // The stored configuration with an empty finding-aid text ("ead"), whose
  // stored text is never copied; *hasText tells whether it holds one.
  // NotFound, in German, when no configuration has this identifier.
  Result<Config> GetConfigWithoutText(std::string_view id, bool* hasText) const;
  // The finding-aid text the configuration stores (empty when none); NotFound
  // as above.
  Result<std::string> GetStoredText(std::string_view id) const;
  // The clear transfer password the configuration stores (empty when none),
  // read without its finding-aid text. NotFound as above; Corruption when
  // the stored password cannot be decrypted.
  Result<std::string> StoredPassword(std::string_view id) const;
  // The identifier of the one configuration that the user's text names: its
  // identifier, a unique beginning of it of at least kMinIdPrefix characters,
  // or its name. NotFound when none fits, InvalidArgument (listing the
  // candidates) when several do. No notices.
  Result<std::string> ResolveId(std::string_view text) const;
  // Gives the stored configuration a new name; its other fields, created_at
  // included, stay. NotFound (with a notice) when it is not there.
  Status RenameConfigById(std::string_view id, const std::string& name) const;

  // Whether an entry went; an error when the deletion failed.
  Result<bool> RemoveConfigById(std::string_view id) const;
  // Stores a copy named "<name>_clone" under a new identifier and answers
  // that identifier; empty when there was nothing to copy.
  Result<std::string> CloneConfigById(std::string_view id) const;

  // Decodes a stored value and tells the user when its password was lost.
  Result<Config> NewConfigFromBytes(std::string_view bytes) const;

  // Imports the first settings file (.yaml, .yml or .xml by name order) of a
  // folder as a new configuration. A file that cannot be read imports
  // nothing and is no error; a configuration that cannot be stored is.
  Status CheckFolder(const std::string& path, ImportReport* report = nullptr) const;
  // Imports one settings file as a new configuration, on the same terms.
  // With a name, the configuration is stored under it in the same
  // transaction: an interrupted import leaves no nameless configuration.
  Status ImportSettingsFile(const std::string& file, ImportReport* report = nullptr,
                            const std::string* name = nullptr) const;

 private:
  kv::DB* db() const { return storage_ ? storage_->Db.get() : nullptr; }
  // True (after telling the user) when there is no open database.
  bool NoDatabase() const;
  // Runs read on the configurations' bucket in a read transaction; an error
  // (told to the user) when that could not be done. A missing bucket is
  // told and leaves read uncalled.
  Status ReadConfigs(const std::function<Status(kv::Bucket&)>& read) const;
  // Runs read on the stored value of the configuration id, in place, in a
  // read transaction; an error names a missing database or configuration.
  Status ReadStoredValue(std::string_view id, const std::function<Status(std::string_view)>& read) const;

  std::shared_ptr<DBStorage> storage_;
  front_door::Context notices_;
};

}  // namespace brevantis::config
