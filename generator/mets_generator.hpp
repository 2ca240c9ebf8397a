// The one generator object: job settings, finding-aid accessor and the
// run's session log together. It turns a folder of images and a finding aid
// into METS files and links them from the finding aid: the single job (one
// METS file, one section per subfolder) or the batch (one METS file per
// folder). It emits no events; it records its work in the session log and
// answers its caller.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generator/generate.hpp"
#include "core/result.hpp"
#include "logger/session_log.hpp"
#include "types/ead/ead.hpp"
#include "types/settings/file_values.hpp"
#include "types/mets/mets.hpp"

namespace brevantis {

// The image types taken, by upper-cased extension, in this order: the
// legacy form's list, and the DFG-Viewer form's, which also takes ".tif",
// the most common name of a TIFF master.
inline const std::vector<std::string> kAllowedImageTypes = {"JPG", "JPEG", "TIFF", "PNG"};
inline const std::vector<std::string> kDfgViewerImageTypes = {"JPG", "JPEG", "TIF", "TIFF", "PNG"};
const std::vector<std::string>& AllowedImageTypes(MetsFormat format);

// The text after the last dot of the file's name (after the last "/"),
// without the dot; empty when the name has no dot.
std::string FileExtension(const std::string& path);
// True when the upper-cased extension is one of kAllowedImageTypes.
bool IsImageExtension(const std::string& extension);
// True when the upper-cased extension is one the format takes.
bool IsImageExtension(const std::string& extension, MetsFormat format);

// The signature that a folder name stands for: the name itself, or with
// quvstructure the name split at its last inner underscore and joined as
// lfdnumber and quvdivider say.
std::string DeriveSignature(const FileValues& config, const std::string& folderName);

// The current time as xs:dateTime with the local offset (2026-12-16T01:02:03+01:00).
std::string XsDateTimeNow();

// The error of a metsformat setting that names no known format.
Error UnknownMetsFormat(const std::string& name);

struct MetsGenerator {
  ::brevantis::Mets Mets;
  ::brevantis::FileValues Config = InitFV();
  ::brevantis::Ead Ead;
  std::shared_ptr<SessionLog> Logger;

  // Told after every folder of a run: folders done and folders in all.
  std::function<void(size_t done, size_t total)> OnFolderDone;
  // Told what the user should hear of before the run goes on (a warning,
  // not a refusal).
  std::function<void(const std::string& warning)> OnWarning;

  // Match, count and plan only; write nothing.
  bool DryRun = false;
  // With DryRun: plan the folders without a unit too, instead of refusing.
  bool Preview = false;
  // Lists the walk and each folder's path parts on the console.
  bool ListOnConsole = false;
  // False: the finding aid is replaced without the copies beside it.
  bool KeepBackups = true;

  // The form of the METS files, read from Config by Controller.
  MetsFormat Format = MetsFormat::DfgViewer;
  // The run's start as xs:dateTime with its offset, the creation time of
  // every METS file of the run; Controller sets it when it is empty.
  std::string CreateDate;

  // What the last run achieved (a dry run: would achieve).
  struct RunCounts {
    size_t MetsWritten = 0;
    size_t UnitsLinked = 0;
    size_t FilesSkipped = 0;
    bool FindingAidWritten = false;
    std::string Backup;  // where the finding aid as read was kept
    std::string Original;  // where it was kept for good, when this run did so
    // Folders without an image: in the DFG-Viewer form they get no METS
    // file and no link (a METS file without pages shows nothing).
    std::vector<std::string> FoldersWithoutImages;
    std::vector<std::string> Warnings;
  } Counts;
  // A dry run's METS files and links.
  std::vector<PlannedUnit> Planned;

  // The batch path when Config.Batch, else the single path. An unknown
  // metsformat is refused before anything is read.
  Status Controller();
  // One METS file for the unit whose folder is imagefolder.
  Status CreateMetsSingle();
  // One METS file for every folder of the image tree that holds files.
  Status CreateMets();

  // Links the unit with this signature (and type; empty or "Signatur" for
  // none) to the METS file of its image folder, in the parsed finding aid.
  Status WriteBackToEAD(const std::string& signature, const std::string& type, const std::string& folder);

  // A warning: logged, on the console, counted and told to OnWarning;
  // nothing for the empty text.
  void Warn(const std::string& warning);

  // Appends one entry to the session log (when there is one).
  void Log(const Level& level, std::string message, std::optional<Json> data = std::nullopt) const;
};

}  // namespace brevantis
