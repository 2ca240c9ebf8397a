// Files replaced whole or not at all: the new content is written under a
// temporary name in the target's folder and renamed over the target, so a
// reader (or a run that is interrupted) sees the old file or the complete new
// one, never a truncated one.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/platform.hpp"
#include "core/result.hpp"

namespace brevantis {

// How far a finished write must have reached.
enum class Durability {
  Cached,  // handed to the system: survives the program, not a power cut
  Synced,  // on the disk, the rename included: for master copies
};

// The permission bits of a written file.
struct FileMode {
  mode_t bits = 0666;
  // True: an existing target keeps its bits, a new file gets bits less the
  // umask. False: the file gets exactly bits, whatever it had before.
  bool keepExisting = true;

  static FileMode NewFile(mode_t bits) { return {bits, true}; }
  static FileMode Exactly(mode_t bits) { return {bits, false}; }
};

// Takes the next piece of a file's content; false once the system refused a
// piece, after which the rest is not wanted.
using ByteSink = std::function<bool(std::string_view)>;
// Hands a file's content to the sink piece by piece.
using ContentWriter = std::function<void(const ByteSink&)>;

// A complete file under a temporary name beside its target, not yet visible
// at the target.
struct StagedFile {
  int folderFd = platform::kWorkingFolderFd;  // temp and target are relative to it (Windows: whole paths)
  std::string temp;
  std::string target;
  std::string targetPath;  // the target's whole path, for messages
};

// Writes bytes to a new temporary file in path's folder, its permission bits
// as mode says (by default those of an existing file at path, or the usual
// 0666 less the umask for a new one). Nothing is left behind on failure.
Result<StagedFile> StageFile(const std::string& path, std::string_view bytes, Durability durability,
                             FileMode mode = {});

// StageFile for the file name in an open folder (folderPath: its path, for
// messages), which spares looking the folder up again. The folder must stay
// open until the file is committed or discarded.
Result<StagedFile> StageFileIn(int folderFd, const std::string& folderPath, const std::string& name,
                               std::string_view bytes, Durability durability, FileMode mode = {});

// StageFile for content handed over piece by piece as it is produced.
Result<StagedFile> StageFile(const std::string& path, const ContentWriter& produce, Durability durability,
                             FileMode mode = {});

// Renames the staged file over its target; removes it when that fails.
Status CommitFile(const StagedFile& file, Durability durability);
// CommitFile for a staging that may have failed: then its error.
Status CommitFile(const Result<StagedFile>& staged, Durability durability);

// CommitFile that never replaces: when the target exists, the staged file is
// removed and the answer is an error of code Exists.
Status CommitFileIfAbsent(const StagedFile& file, Durability durability);

// Removes a staged file that is no longer wanted.
void DiscardFile(const StagedFile& file);

// Content held whole, handed over in one piece.
ContentWriter WholeContent(std::string_view bytes);

// StageFile and CommitFile in one.
Status WriteFileAtomically(const std::string& path, std::string_view bytes,
                           Durability durability = Durability::Synced, FileMode mode = {});

// WriteFileAtomically for content too large to hold whole: it goes to the
// temporary file as it is produced. A refused write leaves nothing behind
// and the target as it was.
Status WriteFileAtomically(const std::string& path, const ContentWriter& produce,
                           Durability durability = Durability::Synced, FileMode mode = {});

// Flushes everything written to the file system that holds path (a file or
// a folder) to the disk: one flush for many files written Cached, before a
// file that refers to them is replaced Synced.
Status SyncFileSystemOf(const std::string& path);

// Writes all of bytes to fd, going on after short or interrupted writes.
// False with errno set when the system refuses.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace brevantis
