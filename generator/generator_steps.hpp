// Steps shared by the single and the batch path of the generator.
#pragma once


#include <cstdint>
#include <string>
#include <vector>

#include "generator/mets_generator.hpp"
#include "base/atomic_file.hpp"
#include "core/platform.hpp"

namespace brevantis::generator {

// The allowed image types of the format as the data of a log entry.
Json AllowedTypesData(MetsFormat format);

// Reads the finding aid from eadpath and requires an image folder.
Status Prepare(MetsGenerator& gen);

// A working generator that shares the parsed finding aid, the job
// settings and the log.
MetsGenerator WorkingGenerator(const MetsGenerator& gen);

// Init of a document in the run's format, with the header and rights
// filled from the job settings.
void StartDocument(Mets& mets, const MetsGenerator& gen);
void StartDocument(Mets& mets, const FileValues& config, MetsFormat format, const std::string& createDate);

// The unit's own entries of the DFG-Viewer form: its record identifier (the
// unit's id, else its signature, with the finding aid's eadid as source),
// the owner as its location and its date. The legacy form has none.
void DescribeUnit(Mets& mets, const FileValues& config, const std::string& signature,
                  const std::optional<UnitRecord>& unit, const std::string& eadId);

// The folder's path below the image folder root, as the user knows it and
// as its METS file's address continues internetdir.
std::string Below(const std::string& folder, const std::string& root);

// Notes a folder without images: no METS file, no link (DFG-Viewer form).
void RecordFolderWithoutImages(MetsGenerator& gen, const std::string& shown);

// The unit's title by signature alone; empty when the lookup fails.
std::string LookUpTitle(MetsGenerator& gen, const std::string& signature);

// For one file: whether it is an image, and its size. InspectFile only
// looks; RecordFile writes the log entries of what was found (a file that is
// not taken, with the reason, and counted) and turns a failure into the run's
// error; ExamineFile does both.
struct FileInfo {
  std::string extension;
  bool image = false;
  int64_t size = 0;
  // Why a file with an image's extension is left out (a symbolic link the
  // upload would not send either); empty otherwise.
  std::string leftOut;
};
// root: the image folder, which a symbolic link must point into to be
// taken. folderFd and name: the file relative to an open folder, which
// spares looking up the whole path again for every file.
Result<FileInfo> InspectFile(const std::string& path, const std::string& root, MetsFormat format,
                             int folderFd = platform::kWorkingFolderFd,
                             const std::string* name = nullptr);
Status RecordFile(MetsGenerator& gen, const std::string& path, const Result<FileInfo>& info);
Result<FileInfo> ExamineFile(MetsGenerator& gen, const std::string& path);
// Why a file with this extension is not taken by the format.
std::string SkipReason(const std::string& extension, MetsFormat format);

// The run's error when folders have no unit in the finding aid: all of them
// in one message, which also goes into the session log.
Status NoUnitsFor(const MetsGenerator& gen, const std::vector<std::string>& folders);
// A folder of that list as shown (its path below the image folder), with
// the signature looked up when that differs from the folder's name.
std::string UnmatchedFolder(const std::string& shown, const std::string& name, const std::string& signature);

// A page's web derivatives by address: the presentation image and preview,
// and the full-size image when there is one.
struct DerivativeFiles {
  std::string presentation, thumb, max;
  int64_t presentationSize = 0, thumbSize = 0, maxSize = 0;
  // The download copy is the master (uploaded too); otherwise the largest
  // derivative, as the masters stay off the server.
  bool downloadMaster = false;
};

// One page for an image; download adds the download copy. With derivatives
// the page's DEFAULT file is the presentation image, THUMBS its preview and
// MAX the full-size image, and its division points to all of them.
void AddPage(Mets& mets, bool download, int page, int64_t size, const std::string& address,
             const std::string& title, const std::string& linkFrom, const DerivativeFiles* derivatives = nullptr);

// Writes folder/mets.xml; a failure is logged and answered.
Status WriteMets(const MetsGenerator& work, const std::string& folder, const std::string& logData);
// WriteMets in two halves, for METS files written ahead of their turn: the log
// entry and the commit of the staged file, or the failure of staging it.
Status CommitMets(const MetsGenerator& work, const Result<StagedFile>& staged, const std::string& logData);

// Links the unit from the finding aid. daolocEntry is the text of the
// "daoloc: " log entry.
Status LinkUnit(MetsGenerator& work, const std::string& signature, const std::string& folderName,
                const std::string& daolocEntry);

// Writes the finding aid with its links back to eadpath, after keeping the
// text the run read as BackupPath(eadpath) and, when there is none yet, as
// OriginalPath(eadpath). When a copy cannot be written the finding aid stays
// as it is and the run fails. The METS files written before
// are flushed to the disk first, so the finding aid never links to a file
// that a power cut could leave empty.
Status WriteFindingAid(MetsGenerator& gen);

// Removes what killed runs left behind: the given abandoned temporary files
// of the image tree and those of the finding aid and its backup copy.
void RemoveLeftovers(MetsGenerator& gen, const std::vector<std::string>& abandonedTemps);

// Where the finding aid as read is kept: its whole name and ".bak".
std::string BackupPath(const std::string& findingAid);

// Where the finding aid is kept as it was before the first run linked it:
// written once, never replaced.
std::string OriginalPath(const std::string& findingAid);

// Fails, and logs why, when the finding aid at eadpath may not be written
// (no write permission, or no write bit at all).
Status RefuseReadOnlyFindingAid(MetsGenerator& gen);

// The METS file a batch run writes into each unit folder. A later run finds
// the earlier one's there: that is the run's own output, replaced or sent
// with the images, never a file the run leaves out.
inline constexpr const char* kUnitMetsName = "mets.xml";

// Components of a path split at "/" (on Windows at "\" too: a root may be
// written with it).
std::vector<std::string> SplitPath(const std::string& path);

}  // namespace brevantis::generator
