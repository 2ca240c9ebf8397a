// What the user sees of the stored data: the list of session logs, the
// export of one log as a ZIP archive, and a text dump of the database.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbhandler/db_storage.hpp"
#include "logger/session_log.hpp"
#include "shell/shell.hpp"

namespace brevantis {

// Every stored log, newest first; absent when there are none. A stored
// value that does not decode is reported and skipped.
std::optional<std::vector<SessionLog>> GetAllLogs(const shell::Context& ctx,
                                                  const std::shared_ptr<DBStorage>& storage);

// Writes logs/<date>.zip under home with the entries "log.json" (the entry
// list) and "config.yaml" (the settings copy, never with a password).
bool ExportLogs(const shell::Context& ctx, const std::filesystem::path& home, const SessionLog& log);

// The archive's file name for a log date: every character outside
// [0-9A-Za-z._-] becomes "_", followed by ".zip".
std::string ArchiveName(const std::string& date);

// The settings copy as it goes into an archive: a password that an old log
// carries is emptied, everything else is kept.
std::string ConfigWithoutPassword(const std::string& yaml);

// Writes dump_<stamp>.json into folder: every stored key and value, indented
// by bucket depth. Answers the error when the file could not be written.
Status DumpDB(const shell::Context& ctx, const std::shared_ptr<DBStorage>& storage,
              const std::filesystem::path& folder, std::filesystem::path* written = nullptr);

// The dump text alone (bucket names go to the diagnostic console).
Result<std::string> DumpText(kv::DB& db);

}  // namespace brevantis
