// The tree of web derivatives beside the masters' tree: where each
// derivative goes, which are still current, and which have lost their master.
#pragma once

#include <functional>
#include <string>

#include "derivatives/make.hpp"

namespace brevantis::derivatives {

// The folders below a unit's web folder for the preview and the full-size
// image.
inline constexpr const char* kThumbsFolder = "thumbs";
inline constexpr const char* kMaxFolder = "max";

// The web folder a job uses: its own setting, else the image folder's path
// with "-web" appended (beside it, never inside).
std::string WebFolderFor(const std::string& setting, const std::string& imageFolder);

// Refuses (InvalidArgument, in German) a web folder that is the image folder,
// lies inside it or holds it: the derivatives would be taken as masters, and
// removing those of vanished masters could reach the masters themselves.
Status CheckWebFolder(const std::string& webFolder, const std::string& imageFolder);

// The name of a master without its last extension.
std::string Stem(const std::string& fileName);

// A master's derivatives, for the folder of its derivatives (the web
// folder joined with the master's folder below the image folder) and its
// stem; relative paths when folder is relative.
Targets TargetsIn(const std::string& folder, const std::string& stem);

// The record of the options the derivatives in the web folder were made
// with. A record that differs (or is missing) makes every derivative count
// as stale.
bool RecordMatches(const std::string& webFolder, const Options& options);
Status WriteRecord(const std::string& webFolder, const Options& options);
// Removed at the start of a run with other options: a run that stops
// half-way must not leave derivatives of mixed options under either record.
void RemoveRecord(const std::string& webFolder);
inline constexpr const char* kRecordName = ".derivate";

// True when every derivative the options ask for exists and is newer than
// the master.
bool UpToDate(const std::string& master, const Targets& targets, const Options& options);

// Creates the folders of a master's derivatives.
Status CreateFoldersFor(const Targets& targets, const Options& options);

// Removes every derivative in the web folder whose master is gone from the
// image folder (and full-size images when options no longer ask for them);
// removed is told each one. isMaster tells whether a file name is a master
// the run takes.
Status RemoveVanished(const std::string& webFolder, const std::string& imageFolder, const Options& options,
                      const std::function<bool(const std::string& name)>& isMaster,
                      const std::function<void(const std::string& derivative)>& removed);

}  // namespace brevantis::derivatives
