// A generation run as a function of its inputs: the job settings, and the
// services it is handed. It builds its own finding-aid document and shares
// nothing with another run, so runs for different finding aids may go on at
// once on different threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "logger/session_log.hpp"
#include "types/settings/file_values.hpp"

namespace brevantis {

// What a run is handed. The session log records the run's work and carries
// the database it is stored in; onFolder is told after every folder (folders
// done, folders in all) on the run's thread. A dry run matches and counts as
// a run does and writes nothing.
struct RunServices {
  std::shared_ptr<SessionLog> log;
  std::function<void(size_t done, size_t total)> onFolder;
  bool dryRun = false;
  // Lists the walk and each folder's path parts on the console (--verbose);
  // the finding aid is then read before the walk, so the lines keep order.
  bool listOnConsole = false;
  // Told each warning before the run goes on (TIFF masters the viewer
  // cannot show, for one).
  std::function<void(const std::string& warning)> onWarning;
  // A dry run that lists the folders without a unit among the planned ones
  // (matched false) instead of refusing the run for them.
  bool preview = false;
  // False: the finding aid is replaced without keeping .bak or .original
  // beside it, for a person who chose so (a disk too full for the copy).
  bool keepBackups = true;
};

// One METS file of a run and the unit it is linked to.
struct PlannedUnit {
  std::string metsFile;
  std::string signature;
  std::string link;  // the address written into the finding aid
  size_t images = 0;
  size_t skipped = 0;  // files of the folder that are not taken
  std::string folder;  // below the image folder, "/"-separated
  std::string title;   // the unit's title; empty when none was found
  size_t depth = 1;    // levels below the image folder
  bool matched = true;  // false: no unit has the signature (preview only)
  std::vector<std::string> notTaken;  // names of the files not taken
};

// What a run achieved (a dry run: what a run would achieve).
struct RunSummary {
  size_t metsWritten = 0;
  size_t unitsLinked = 0;
  size_t filesSkipped = 0;  // files that are no image of an allowed type
  std::string findingAid;   // where the linked finding aid was written
  std::string backup;       // the finding aid as it was before; empty: none kept
  std::string original;     // kept once as before its first link; empty: kept before
  std::vector<PlannedUnit> planned;  // dry run only, in the order a run writes them
  // Folders (below the image folder) without an image, which got no METS
  // file and no link.
  std::vector<std::string> foldersWithoutImages;
  std::vector<std::string> warnings;  // told before the run went on
};

// The METS files of the image folder (one for the single job, one per folder
// for the batch) and the finding aid linked to them. Emits no events.
Result<RunSummary> GenerateMets(const FileValues& settings, const RunServices& services);

}  // namespace brevantis
