// Files replaced whole, on Windows: the same staging beside the target, the
// replace through the platform interface (MoveFileExW). Windows has no
// permission bits of this kind, so FileMode is not applied; the folder's
// access rules are inherited as for any new file.
#ifdef _WIN32
#include <io.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/staged_temp.hpp"
#include "core/platform.hpp"

namespace brevantis {
namespace {

// The platform's message is "<what> <path>: <reason>"; the user is told the
// target's path, not the temporary one. A full disk is the one failure a
// user can mend at once, so it is told in the user's language.
Error WithPath(const char* verb, const std::string& path, const Error& e) {
  const auto colon = e.message.rfind(": ");
  std::string reason = colon == std::string::npos ? e.message : e.message.substr(colon + 2);
  if (platform::LastErrorIsDiskFull()) reason = "Kein Speicherplatz mehr auf dem Datenträger";
  return Error::IOError(std::string(verb) + " " + path + ": " + reason);
}

void Remove(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(platform::PathFromUtf8(path), ec);
}

// Windows has no flush of a whole file system for a normal user. Files
// written Cached are remembered and flushed one by one when the file that
// refers to them is about to be replaced (SyncFileSystemOf): still one
// flush each, but together at the end instead of on the writing threads.
std::mutex pendingMutex;
std::vector<std::string> pending;

void RememberUnflushed(const std::string& path) {
  std::lock_guard lock(pendingMutex);
  pending.push_back(path);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

Result<StagedFile> Stage(StagedFile file, const ContentWriter& produce, Durability durability) {
  static std::atomic<unsigned> counter{0};
  const auto slash = file.target.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : file.target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? file.target : file.target.substr(slash + 1);
  Result<platform::NativeFile> opened = Error::IOError("");
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.temp = folder + StagedTempName(name, static_cast<pid_t>(platform::CurrentProcessId()), counter++);
    opened = platform::OpenFile(file.temp, {.write = true, .create = true, .exclusive = true});
    if (opened || !opened.IsExists()) break;
  }
  if (!opened) return WithPath("open", file.targetPath, opened.error_value());
  const platform::NativeFile fd = *opened;
  auto fail = [&](const char* verb, const Error& e) {
    (void)platform::CloseFile(fd);
    Remove(file.temp);
    return WithPath(verb, file.targetPath, e);
  };
  std::uint64_t offset = 0;
  std::optional<Error> writeError;
  const ByteSink sink = [&](std::string_view piece) {
    if (writeError) return false;
    if (Status s = platform::WriteAt(fd, piece.data(), piece.size(), offset); !s) {
      writeError = s.error_value();
      return false;
    }
    offset += piece.size();
    return true;
  };
  produce(sink);
  if (writeError) return fail("write", *writeError);
  if (durability == Durability::Synced) {
    if (Status s = platform::SyncData(fd); !s) return fail("sync", s.error_value());
  }
  if (Status s = platform::CloseFile(fd); !s) {
    Remove(file.temp);
    return WithPath("close", file.targetPath, s.error_value());
  }
  return file;
}


}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size() - done, 1u << 30));
    const int n = ::_write(fd, bytes.data() + done, chunk);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

Result<StagedFile> StageFile(const std::string& path, std::string_view bytes, Durability durability, FileMode) {
  return Stage(StagedFile{platform::kWorkingFolderFd, {}, path, path}, WholeContent(bytes), durability);
}

Result<StagedFile> StageFile(const std::string& path, const ContentWriter& produce, Durability durability,
                             FileMode) {
  return Stage(StagedFile{platform::kWorkingFolderFd, {}, path, path}, produce, durability);
}

Result<StagedFile> StageFileIn(int, const std::string& folderPath, const std::string& name, std::string_view bytes,
                               Durability durability, FileMode) {
  const std::string path = JoinPath(folderPath, name);
  return Stage(StagedFile{platform::kWorkingFolderFd, {}, path, path}, WholeContent(bytes), durability);
}

Status CommitFile(const StagedFile& file, Durability durability) {
  if (Status s = platform::ReplaceFile(file.temp, file.target, durability == Durability::Synced); !s) {
    Remove(file.temp);
    return WithPath("rename", file.targetPath, s.error_value());
  }
  if (durability == Durability::Cached) RememberUnflushed(file.target);
  return Status::Ok();
}

Status CommitFile(const Result<StagedFile>& staged, Durability durability) {
  if (!staged) return staged.error_value();
  return CommitFile(*staged, durability);
}

Status CommitFileIfAbsent(const StagedFile& file, Durability durability) {
  // MoveFileExW without REPLACE_EXISTING fails when the target exists.
  if (Status s = platform::PublishFile(file.temp, file.target); !s) {
    Remove(file.temp);
    if (s.IsExists()) return Error::Exists(file.targetPath + " existiert bereits");
    return WithPath("rename", file.targetPath, s.error_value());
  }
  if (durability == Durability::Cached) RememberUnflushed(file.target);
  return Status::Ok();
}

void DiscardFile(const StagedFile& file) { Remove(file.temp); }

Status SyncFileSystemOf(const std::string& path) {
  std::vector<std::string> files;
  {
    std::lock_guard lock(pendingMutex);
    files.swap(pending);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    auto file = platform::OpenFile(files[i], {.write = true});
    // A file removed or replaced since is no longer ours to flush.
    if (!file) continue;
    Status synced = platform::SyncData(*file);
    (void)platform::CloseFile(*file);
    if (!synced) {
      std::lock_guard lock(pendingMutex);
      pending.insert(pending.end(), files.begin() + static_cast<std::ptrdiff_t>(i), files.end());
      return WithPath("sync", path, synced.error_value());
    }
  }
  if (std::error_code ec; !std::filesystem::exists(platform::PathFromUtf8(path), ec))
    return Error::IOError("open " + path + ": existiert nicht");
  return Status::Ok();
}

}  // namespace brevantis
#endif
