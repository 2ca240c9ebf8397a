// The log of one run (a generation, an upload or a connection test): its
// entries, the YAML copy of the settings used, and its place in the database.
//
// Entries are appended from the run and from the upload's transfer thread at
// the same time; every access to the entries goes through the log's own lock.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "appdb/db_storage.hpp"
#include "core/result.hpp"

namespace brevantis {

using Json = nlohmann::ordered_json;

// How a run ended, as its log and its result name it.
inline constexpr const char* kOutcomeDone = "erfolgreich";
inline constexpr const char* kOutcomeWithErrors = "mit Fehlern";
inline constexpr const char* kOutcomeCancelled = "abgebrochen";

// The start of the error told when a run's log cannot be stored; the
// storage's reason follows.
inline constexpr const char* kLogNotStored = "Das Protokoll dieses Laufs konnte nicht gespeichert werden: ";

// Severity of an entry. Stored as its text; the system writes these three.
using Level = std::string;
inline const Level kLevelInfo = "Info";
inline const Level kLevelError = "Error";
// Something left out or doubtful that the run went on without.
inline const Level kLevelWarning = "Warning";

// The database bucket that holds the logs.
inline constexpr const char* kLogsBucket = "logs";

struct LogEntry {
  ::brevantis::Level Level;
  std::string Message;
  std::optional<Json> Data;  // nothing attached: JSON null

  bool operator==(const LogEntry&) const = default;
};

// The detail of an error attached to an entry.
Json ErrorData(const Error& error);

class SessionLog {
 public:
  SessionLog() = default;
  // Copies lock the source so that a copy never sees a half-appended entry.
  SessionLog(const SessionLog& other);
  SessionLog& operator=(const SessionLog& other);

  // Appends one entry.
  void AddContent(const Level& level, std::string message, std::optional<Json> data = std::nullopt);
  // A snapshot of the entries; empty when there are none.
  std::vector<LogEntry> GetContent() const;
  // The whole log as stored: keys sessionId, date, content, config.
  Result<std::string> Marschall() const;

  void SetDBStorage(std::shared_ptr<DBStorage> storage);
  // Creates the bucket "logs" when it is missing.
  Status PrepareDB() const;
  // Stores the log under its session identifier, replacing an earlier write.
  Status WriteDB() const;

  std::string SessionID;
  std::string Date;  // "2024.03.04 09:05:03", local time at creation
  std::string Config;  // YAML form of the run's settings (never with password)
  // The run's configuration's name and how the run ended ("erfolgreich",
  // "mit Fehlern", "abgebrochen"). Stored with the number of error entries
  // once Outcome is set; logs without an outcome keep their old form.
  std::string ConfigName;
  std::string Outcome;
  // Entries of level Error so far.
  size_t Errors() const;
  std::shared_ptr<DBStorage> DBHandler;  // not part of the stored form

 private:
  friend Json ToJson(const SessionLog& log);
  friend Json ContentJson(const SessionLog& log);
  friend SessionLog SessionLogFromJson(const nlohmann::json& json);

  // Appends entry to entries_ in its stored form. Caller holds mutex_.
  void AppendEncoded(const LogEntry& entry);
  // Moves the entries held in memory to the spill file once they fill a
  // piece. Caller holds mutex_.
  void SpillIfFull();
  // All entries in their stored form, appended to out. Caller holds mutex_.
  Status AppendAllEntries(std::string& out) const;
  // The entries as one text; empty when the spill file cannot be read.
  // Caller holds mutex_.
  std::optional<std::string> AllEntries() const;

  // An unnamed temporary file that holds the older entries of a long log.
  struct SpillFile {
    SpillFile() = default;
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile();
    std::FILE* file = nullptr;
    size_t size = 0;      // bytes of entries it holds; anything beyond is no entry
    bool failed = false;  // it cannot be written: everything stays in memory
  };

  mutable std::mutex mutex_;
  // The entries in their stored form (JSON objects joined by ","), absent
  // until the first entry: the first spill_.size bytes in the spill file,
  // the rest here. A run over hundreds of thousands of folders appends
  // millions of entries; kept in memory they would outgrow everything else
  // the run holds, and the whole log is needed only when it is stored.
  std::optional<std::string> entries_;
  SpillFile spill_;
  size_t errors_ = 0;
};

// A log with this identifier, dated now, without entries or storage.
SessionLog NewSessionLog(const std::string& sessionId);

namespace logger {
// A new log for a run, under a fresh random identifier.
std::shared_ptr<SessionLog> Init();
}  // namespace logger

// Stores the application's current log; an absent log stores nothing.
Status WriteDB(const std::shared_ptr<SessionLog>& log);

Json ToJson(const LogEntry& entry);
// The entries as the JSON array of the stored form; null without entries.
Json ContentJson(const SessionLog& log);
Json ToJson(const SessionLog& log);
// Accepts missing keys; throws nlohmann::json::exception when the value is
// not an object or a field has the wrong type.
SessionLog SessionLogFromJson(const nlohmann::json& json);

}  // namespace brevantis
