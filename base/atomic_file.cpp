#include "base/atomic_file.hpp"

// The POSIX side; atomic_file_windows.cpp is the Windows one.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/path.hpp"
#include "base/staged_temp.hpp"

namespace brevantis {
namespace {

// A full disk is the one failure a user can mend at once, so it is told in
// the user's language; other system errors keep the system's text.
Error SystemError(const char* verb, const std::string& path, int error) {
  const std::string reason = error == ENOSPC   ? "Kein Speicherplatz mehr auf dem Datenträger"
                             : error == EDQUOT ? "Speicherkontingent auf dem Datenträger erschöpft"
                                               : std::strerror(error);
  return Error::IOError(std::string(verb) + " " + path + ": " + reason);
}

// A name no other writer uses: this process's id and a counter, created
// exclusively; a leftover of an earlier process with the same id is skipped.
int CreateTemp(int folderFd, const std::string& target, mode_t bits, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  const auto slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + StagedTempName(name, ::getpid(), counter++);
    const int fd = ::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

Result<StagedFile> Stage(StagedFile file, const ContentWriter& produce, Durability durability, FileMode mode) {
  const int fd = CreateTemp(file.folderFd, file.target, mode.bits, file.temp);
  if (fd < 0) return SystemError("open", file.targetPath, errno);
  auto fail = [&](const char* verb, int error) {
    ::close(fd);
    ::unlinkat(file.folderFd, file.temp.c_str(), 0);
    return SystemError(verb, file.targetPath, error);
  };
  struct stat existing {};
  if (!mode.keepExisting) {
    if (::fchmod(fd, mode.bits) != 0) return fail("chmod", errno);
  } else if (::fstatat(file.folderFd, file.target.c_str(), &existing, 0) == 0 &&
             ::fchmod(fd, existing.st_mode & 07777) != 0) {
    return fail("chmod", errno);
  }
  // The first refused piece stops the writer; its errno is the one reported.
  int writeError = 0;
  const ByteSink sink = [&](std::string_view piece) {
    if (writeError != 0) return false;
    if (WriteAll(fd, piece)) return true;
    writeError = errno != 0 ? errno : EIO;
    return false;
  };
  produce(sink);
  if (writeError != 0) return fail("write", writeError);
  if (durability == Durability::Synced && ::fsync(fd) != 0) return fail("sync", errno);
  // A cached file is left to the system's write-out and flushed later with
  // many others in one go (SyncFileSystemOf). Starting the write-out of each
  // small file here cost more than that one flush: one disk request per
  // file, made on the threads that make the next files.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlinkat(file.folderFd, file.temp.c_str(), 0);
    return SystemError("close", file.targetPath, error);
  }
  return file;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

Result<StagedFile> StageFile(const std::string& path, std::string_view bytes, Durability durability,
                             FileMode mode) {
  return Stage(StagedFile{AT_FDCWD, {}, path, path}, WholeContent(bytes), durability, mode);
}

Result<StagedFile> StageFile(const std::string& path, const ContentWriter& produce, Durability durability,
                             FileMode mode) {
  return Stage(StagedFile{AT_FDCWD, {}, path, path}, produce, durability, mode);
}

Result<StagedFile> StageFileIn(int folderFd, const std::string& folderPath, const std::string& name,
                               std::string_view bytes, Durability durability, FileMode mode) {
  return Stage(StagedFile{folderFd, {}, name, folderPath + "/" + name}, WholeContent(bytes), durability, mode);
}

Status CommitFile(const StagedFile& file, Durability durability) {
  if (::renameat(file.folderFd, file.temp.c_str(), file.folderFd, file.target.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(file.folderFd, file.temp.c_str(), 0);
    return SystemError("rename", file.targetPath, error);
  }
  if (durability == Durability::Synced) {
    // The rename itself must reach the disk too.
    if (const int dir = ::open(DirName(file.targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return Status::Ok();
}

Status CommitFileIfAbsent(const StagedFile& file, Durability durability) {
  // A hard link fails when the target exists, where a rename would replace it.
  if (::linkat(file.folderFd, file.temp.c_str(), file.folderFd, file.target.c_str(), 0) != 0) {
    const int error = errno;
    ::unlinkat(file.folderFd, file.temp.c_str(), 0);
    if (error == EEXIST) return Error::Exists(file.targetPath + " existiert bereits");
    return SystemError("link", file.targetPath, error);
  }
  ::unlinkat(file.folderFd, file.temp.c_str(), 0);
  if (durability == Durability::Synced) {
    if (const int dir = ::open(DirName(file.targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return Status::Ok();
}

Status CommitFile(const Result<StagedFile>& staged, Durability durability) {
  if (!staged) return staged.error_value();
  return CommitFile(*staged, durability);
}

void DiscardFile(const StagedFile& file) { ::unlinkat(file.folderFd, file.temp.c_str(), 0); }

Status SyncFileSystemOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return SystemError("open", path, errno);
  const int synced = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) return SystemError("sync", path, error);
  return Status::Ok();
}

}  // namespace brevantis
#endif
