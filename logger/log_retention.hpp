// Removing stored logs: by hand, and by the retention the user chose
// ("Protokolle aufbewahren: alle / die letzten N Läufe").
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appdb/db_storage.hpp"
#include "core/result.hpp"

namespace brevantis {

// The bucket of the program's own stored settings.
inline constexpr const char* kSettingsBucket = "settings";

// Removes the logs with these session identifiers in one transaction;
// identifiers without a log are listed in missing. Answers how many were
// removed.
Result<std::size_t> RemoveLogs(const std::shared_ptr<DBStorage>& storage, const std::vector<std::string>& ids,
                               std::vector<std::string>* missing = nullptr);

// How many runs' logs are kept; none: all of them (the default).
Result<std::optional<std::size_t>> GetLogRetention(const std::shared_ptr<DBStorage>& storage);
// Stores the retention (none: keep all) and applies it at once.
Status SetLogRetention(const std::shared_ptr<DBStorage>& storage, std::optional<std::size_t> keep);

// Removes the oldest logs beyond the stored retention; answers how many.
Result<std::size_t> ApplyLogRetention(const std::shared_ptr<DBStorage>& storage);

// The retention as the user writes it: "alle" (or "all") or a number of
// runs of at least 1; none for "alle", an error for anything else.
Result<std::optional<std::size_t>> ParseLogRetention(const std::string& text);

}  // namespace brevantis
