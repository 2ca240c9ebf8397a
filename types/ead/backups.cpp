#include "types/ead/backups.hpp"

#include <system_error>

#include "base/atomic_file.hpp"
#include "base/read_file.hpp"
#include "core/platform.hpp"

namespace brevantis {

Status ReplaceKeepingBackups(const std::string& path, std::string_view text, std::string* original) {
  platform::EntryStatus info;
  if (platform::StatEntry(platform::kWorkingFolderFd, path, true, info)) return WriteFileAtomically(path, text);
  auto current = ReadWholeFile(path);
  if (!current) return current.error_value();
  auto copyFailed = [&](const std::string& copy, const Status& reason) -> Status {
    return Error::IOError("Die Sicherung „" + copy + "“ konnte nicht geschrieben werden; „" + path +
                          "“ bleibt unverändert: " + reason.error());
  };
  const std::string firstCopy = path + ".original";
  platform::EntryStatus existing;
  if (platform::StatEntry(platform::kWorkingFolderFd, firstCopy, false, existing) ==
      std::errc::no_such_file_or_directory) {
    auto staged = StageFile(firstCopy, *current, Durability::Synced);
    if (!staged) return copyFailed(firstCopy, staged.error_value());
    const Status kept = CommitFileIfAbsent(*staged, Durability::Synced);
    if (!kept && !kept.IsExists()) return copyFailed(firstCopy, kept);
    if (kept && original) *original = firstCopy;
  }
  const std::string backup = path + ".bak";
  if (Status kept = WriteFileAtomically(backup, *current, Durability::Synced); !kept) return copyFailed(backup, kept);
  return WriteFileAtomically(path, text);
}

}  // namespace brevantis
