/*
 * Reads whole files and explains in German why one cannot be read, with one version for Windows
 * and one for POSIX systems. Both versions of ReadWholeFile fill a string in a loop until a read
 * returns nothing; the reported size only sets the first length of the buffer.
 */
#include "base/read_file.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/platform.hpp"

namespace brevantis {

#ifdef _WIN32
// Windows tells no read right apart from the attempt to open the file.
std::string FileReadProblem(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(platform::PathFromUtf8(path), ec);
  // Asked before ec, which may be set for a missing file as well.
  if (status.type() == std::filesystem::file_type::not_found) return "existiert nicht";
  if (ec) return "ist nicht erreichbar";
  if (status.type() == std::filesystem::file_type::directory) return "ist ein Ordner, keine Datei";
  auto file = platform::OpenFile(path, {});
  if (!file) return "darf nicht gelesen werden (fehlende Berechtigung)";
  (void)platform::CloseFile(*file);
  return {};
}

Result<std::string> ReadWholeFile(const std::string& path) {
  auto file = platform::OpenFile(path, {});
  if (!file) return file.error_value();
  auto size = platform::FileSize(*file);
  // The spare byte leaves room for the read that finds the end. A file of 100 bytes gets a buffer
  // of 101, which need not grow.
  std::string text(size ? static_cast<size_t>(*size) + 1 : 64 * 1024, '\0');
  size_t done = 0;
  for (;;) {
    // There must be room before each read, since a read of zero bytes returns 0 and would pass for
    // the end of the file.
    if (done == text.size()) text.resize(text.size() * 2);
    auto n = platform::ReadAt(*file, text.data() + done, text.size() - done, done);
    if (!n) {
      (void)platform::CloseFile(*file);
      return Error::IOError("read " + path + ": " + n.error_value().message);
    }
    if (*n == 0) break;
    done += *n;
  }
  (void)platform::CloseFile(*file);
  text.resize(done);
  return text;
}
#else

std::string FileReadProblem(const std::string& path) {
  struct stat info {};
  // ENOTDIR means that a file stands where the path needs a folder, so nothing can exist below it.
  // EACCES means that a folder on the way may not be searched.
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? "existiert nicht" : errno == EACCES ? "ist nicht erreichbar (fehlende Berechtigung)" : "ist nicht erreichbar";
  if (S_ISDIR(info.st_mode)) return "ist ein Ordner, keine Datei";
  if (::access(path.c_str(), R_OK) != 0) return "darf nicht gelesen werden (fehlende Berechtigung)";
  return {};
}

Result<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::string reason = "open " + path + ": " + std::strerror(errno);
    return errno == ENOENT ? Error::NotFound(std::move(reason)) : Error::IOError(std::move(reason));
  }
  // Read straight into the string; the size the system reports is only a
  // first guess, as a file may grow while it is read.
  struct stat info {};
  size_t guess = 64 * 1024;
  // Other kinds of file, such as pipes, report no useful size and keep the guess of 64 KiB.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) guess = static_cast<size_t>(info.st_size) + 1;
  std::string text(guess, '\0');
  size_t size = 0;
  for (;;) {
    if (size == text.size()) text.resize(text.size() * 2);
    const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
    if (n < 0) {
      // A signal came before any byte was read; the same read is tried again.
      if (errno == EINTR) continue;
      // Saved first, as close may change errno.
      const int error = errno;
      ::close(fd);
      return Error::IOError("read " + path + ": " + std::strerror(error));
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(size);
  return text;
}

#endif

}  // namespace brevantis
