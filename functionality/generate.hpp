// A generation run as a function of its inputs: the job settings, and the
// services it is handed. It builds its own finding-aid document and shares
// nothing with another run, so runs for different finding aids may go on at
// once on different threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "functions/result.hpp"
#include "logger/session_log.hpp"
#include "types/settings/file_values.hpp"

namespace brevantis {

// What a run is handed. The session log records the run's work and carries
// the database it is stored in; onFolder is told after every folder (folders
// done, folders in all) on the run's thread.
struct RunServices {
  std::shared_ptr<SessionLog> log;
  std::function<void(size_t done, size_t total)> onFolder;
};

// What a run achieved.
struct RunSummary {
  size_t metsWritten = 0;
  size_t unitsLinked = 0;
  std::string findingAid;  // where the linked finding aid was written
};

// The METS files of the image folder (one for the single job, one per folder
// for the batch) and the finding aid linked to them. Emits no events.
Result<RunSummary> GenerateMets(const FileValues& settings, const RunServices& services);

}  // namespace brevantis
