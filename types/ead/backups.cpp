/*
 * Copies the current bytes of a file aside and only then replaces it, so a copy that fails ends
 * the call before path is touched. The copies are written with synced durability.
 */
#include "types/ead/backups.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/atomic_file.hpp"
#include "base/read_file.hpp"

namespace brevantis {

Status ReplaceKeepingBackups(const std::string& path, std::string_view text, std::string* original) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return WriteFileAtomically(path, text);
  auto current = ReadWholeFile(path);
  if (!current) return current.error_value();
  auto copyFailed = [&](const std::string& copy, const Status& reason) -> Status {
    return Error::IOError("Die Sicherung „" + copy + "“ konnte nicht geschrieben werden; „" + path +
                          "“ bleibt unverändert: " + reason.error());
  };
  const std::string firstCopy = path + ".original";
  struct stat existing {};
  // lstat does not follow links, so even a dangling link under this name counts as an existing
  // copy and is left alone.
  if (::lstat(firstCopy.c_str(), &existing) != 0 && errno == ENOENT) {
    auto staged = StageFile(firstCopy, *current, Durability::Synced);
    if (!staged) return copyFailed(firstCopy, staged.error_value());
    const Status kept = CommitFileIfAbsent(*staged, Durability::Synced);
    // The name may be taken between the lstat and this commit; that counts as success, but
    // original stays unset.
    if (!kept && !kept.IsExists()) return copyFailed(firstCopy, kept);
    if (kept && original) *original = firstCopy;
  }
  const std::string backup = path + ".bak";
  if (Status kept = WriteFileAtomically(backup, *current, Durability::Synced); !kept) return copyFailed(backup, kept);
  return WriteFileAtomically(path, text);
}

}  // namespace brevantis
