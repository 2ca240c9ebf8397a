// What one run achieved, as the generator page shows it after the run and
// keeps until the next one: counted by the run itself, never read back out
// of its notices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevantis {

struct FailureReason {
  std::string subject;  // the file, folder or step that failed
  std::string reason;
};

// What an upload achieved; filled as far as it came.
struct UploadOutcome {
  bool attempted = false;
  bool cancelled = false;
  size_t sent = 0;
  int64_t bytesSent = 0;
  size_t unchanged = 0;  // already on the server unchanged, not sent again
  std::vector<FailureReason> failures;
};

struct RunResult {
  std::string outcome;  // kOutcomeDone, kOutcomeWithErrors or kOutcomeCancelled
  std::string configName;
  std::string sessionId;  // the run's log; empty when none was stored
  bool dryRun = false;
  size_t metsWritten = 0;
  size_t unitsLinked = 0;
  size_t foldersWithoutImages = 0;
  size_t filesNotTaken = 0;
  UploadOutcome upload;
  std::vector<FailureReason> failures;  // the run's own, the upload's are in upload
  int64_t milliseconds = 0;
};

// {"outcome", "configName", "sessionId", "dryRun", "metsWritten",
//  "unitsLinked", "foldersWithoutImages", "filesNotTaken", "upload": null or
//  {"sent", "bytes", "unchanged", "cancelled"}, "failures": [{"subject",
//  "reason"}] (the run's and the upload's), "milliseconds"}
nlohmann::ordered_json ToJson(const RunResult& result);

}  // namespace brevantis
