// Reading stored logs a piece at a time. A run over many folders stores a
// log of hundreds of thousands of entries (tens of megabytes of JSON); the
// log pages need only its identity, its size and the rows on screen, so
// these readers walk the stored text without building the whole log.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appdb/db_storage.hpp"
#include "logger/session_log.hpp"
#include "core/front_door.hpp"

namespace brevantis {

struct LogSummary {
  std::string SessionID;
  std::string Date;
  std::size_t Entries = 0;
  // Of a run that stored how it ended; empty (and no count) for older logs.
  std::string Name;
  std::string Outcome;
  std::optional<std::size_t> Errors;
};

// Which entries a page shows: all, or those of level Error or Warning,
// and of those the ones whose message or data hold Text (letter case
// ignored; empty: every one).
struct LogFilter {
  bool problemsOnly = false;
  std::string text;
  bool Active() const { return problemsOnly || !text.empty(); }
};

// One window of a log's entries, as stored.
struct LogPage {
  std::string SessionID;
  std::string Date;
  std::string Name;
  std::string Outcome;
  std::optional<std::size_t> Errors;
  std::size_t Total = 0;   // entries in the whole log (with a filter: that it lets through)
  std::size_t Offset = 0;  // index of the first entry in Entries
  Json Entries = Json::array();
};

// What a stored log value holds, read from its JSON text: the identity, the
// number of entries, and the entries in [offset, offset + count) decoded.
// An error (code kCorruption) when the text is not a log.
// With a filter, offset and count count the entries it lets through.
Result<LogPage> ScanStoredLog(std::string_view json, std::size_t offset, std::size_t count,
                              const LogFilter& filter = {});

// The summaries of all stored logs, newest first; absent when there are
// none. The log pages fetch them on every visit, so only failures are
// reported, not the routine notices of GetAllLogs.
std::optional<std::vector<LogSummary>> GetLogSummaries(const front_door::Context& ctx,
                                                       const std::shared_ptr<DBStorage>& storage);

// The entries [offset, offset + count) of one stored log, read in one read
// transaction. kNotFound when no log has this identifier.
Result<LogPage> GetLogPage(const std::shared_ptr<DBStorage>& storage, const std::string& sessionId,
                           std::size_t offset, std::size_t count, const LogFilter& filter = {});

// One stored log, whole.
Result<SessionLog> ReadStoredLog(const std::shared_ptr<DBStorage>& storage, const std::string& sessionId);

Json ToJson(const LogSummary& summary);
Json ToJson(const LogPage& page);

}  // namespace brevantis
