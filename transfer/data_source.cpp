/*
 * Feeds uploads with bytes, from a file on disk or from memory, piece by piece through Read. The
 * FileSource constructor does the opening and sorts the outcome: an open stream with its size, an
 * error text, or the kind of special file to skip. Read and the destructor depend on that outcome
 * through file_, which stays null unless the path was a regular file that opened.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "core/platform.hpp"
#include "transfer/ftp_wrapper.hpp"

namespace brevantis::transfer {

#ifdef _WIN32
FileSource::FileSource(const std::string& path) : path_(path) {
  using Kind = platform::EntryStatus::Kind;
  platform::EntryStatus entry;
  if (const auto ec = platform::StatEntry(platform::kWorkingFolderFd, path, false, entry)) {
    openError_ = "open " + path + ": " + ec.message();
  } else if (entry.kind == Kind::kLink) {
    skipKind_ = "symbolische Verknüpfung";
  } else if (entry.kind == Kind::kFolder) {
    openError_ = "open " + path + ": ist ein Ordner";
  } else if (entry.kind != Kind::kRegular) {
    skipKind_ = "Sonderdatei";
  } else if (!(file_ = platform::OpenStream(path, "rb"))) {
    openError_ = "open " + path + ": " + platform::LastErrorText();
  } else {
    size_ = static_cast<int64_t>(entry.size);
  }
}
#else
FileSource::FileSource(const std::string& path) : path_(path) {
  // O_NONBLOCK: opening a pipe without a writer would wait forever.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // With O_NOFOLLOW, open fails with ELOOP when the last part of the path is a link.
    if (errno == ELOOP) skipKind_ = "symbolische Verknüpfung";
    else openError_ = "open " + path + ": " + std::strerror(errno);
    return;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    openError_ = "stat " + path + ": " + std::strerror(errno);
  } else if (S_ISFIFO(info.st_mode)) {
    skipKind_ = "benannte Pipe (FIFO)";
  } else if (S_ISSOCK(info.st_mode)) {
    skipKind_ = "Socket";
  } else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    skipKind_ = "Gerätedatei";
  } else if (S_ISDIR(info.st_mode)) {
    openError_ = "open " + path + ": ist ein Ordner";
  } else if (!S_ISREG(info.st_mode)) {
    // fdopen comes last, because on success the stream owns fd and the early return must skip the
    // close below.
    skipKind_ = "Sonderdatei";
  } else if (!(file_ = fdopen(fd, "rb"))) {
    openError_ = "open " + path + ": " + std::strerror(errno);
  } else {
    size_ = static_cast<int64_t>(info.st_size);
    return;
  }
  // Reached by each branch that made no stream, a failed fdopen included, since that leaves fd
  // open.
  close(fd);
}
#endif

FileSource::~FileSource() {
  if (file_) std::fclose(file_);
}

Result<size_t> FileSource::Read(char* buffer, size_t size) {
  if (!file_) return Error::IOError(openError_);
  const size_t n = std::fread(buffer, 1, size, file_);
  // A short read hands out its bytes first; 0 bytes without a stream error means the end.
  if (n == 0 && std::ferror(file_)) return Error::IOError("read " + path_ + ": " + std::strerror(errno));
  return n;
}

Result<size_t> BytesSource::Read(char* buffer, size_t size) {
  // offset_ never passes the size, so the subtraction cannot wrap: 10 bytes read by 4 give 4, 4,
  // 2, then 0.
  const size_t n = std::min(size, bytes_.size() - offset_);
  std::memcpy(buffer, bytes_.data() + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace brevantis::transfer
