// What the user sees of the stored data: the list of session logs, the
// export of one log as a ZIP archive, and a text dump of the database.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appdb/db_storage.hpp"
#include "logger/session_log.hpp"
#include "core/front_door.hpp"

namespace brevantis {

// Walks every stored log value in key order inside one read transaction,
// with the listing's reports to ctx ("Rufe derzeit Logdateien ab", ...).
// visit answers false for a value it cannot read; that is reported once
// and the walk goes on. kFailuresOnly leaves out the routine reports.
enum class LogWalk { kDone, kFailed };
enum class LogWalkReports { kAll, kFailuresOnly };
LogWalk WalkStoredLogs(const front_door::Context& ctx, const std::shared_ptr<DBStorage>& storage,
                       const std::function<bool(std::string_view key, std::string_view value)>& visit,
                       LogWalkReports reports = LogWalkReports::kAll);

// Sorts by date text, greatest (newest) first; equal dates keep their order.
template <class Log>
void NewestFirst(std::vector<Log>& logs) {
  std::stable_sort(logs.begin(), logs.end(), [](const Log& a, const Log& b) { return a.Date > b.Date; });
}

// Every stored log, newest first; absent when there are none. A stored
// value that does not decode is reported and skipped.
std::optional<std::vector<SessionLog>> GetAllLogs(const front_door::Context& ctx,
                                                  const std::shared_ptr<DBStorage>& storage);

// Writes logs/ArchiveName(log) under home with the entries "log.json" (the
// entry list) and "config.yaml" (the settings copy, never with a password),
// staged and renamed into place; leftovers of killed exports are removed.
// failure (when given) receives the reason of a failed export.
bool ExportLogs(const front_door::Context& ctx, const std::filesystem::path& home, const SessionLog& log,
                std::string* failure = nullptr);
// The same archive written into folder itself (which must exist).
bool ExportLogsTo(const front_door::Context& ctx, const std::filesystem::path& folder, const SessionLog& log,
                  std::string* failure = nullptr);

// The archive's file name for a log date: every character outside
// [0-9A-Za-z._-] becomes "_", followed by ".zip".
std::string ArchiveName(const std::string& date);
// The archive's file name for a log: its date and the first 8 characters of
// its session, "<date>_<session>.zip", so two logs never share one.
std::string ArchiveName(const SessionLog& log);

// The settings copy as it goes into an archive: a password that an old log
// carries is emptied, everything else is kept.
std::string ConfigWithoutPassword(const std::string& yaml);

// Writes dump_<stamp>.json into folder: every stored key and value, indented
// by bucket depth. Answers the error when the file could not be written.
Status DumpDB(const front_door::Context& ctx, const std::shared_ptr<DBStorage>& storage,
              const std::filesystem::path& folder, std::filesystem::path* written = nullptr);

// The dump text alone (bucket names go to the diagnostic console).
Result<std::string> DumpText(kv::DB& db);

}  // namespace brevantis
