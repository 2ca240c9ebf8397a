// The platform interface on Linux (and other POSIX systems).
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "core/platform.hpp"

namespace brevantis::platform {

// The folder descriptor goes to fstatat() as it is, so the header's -100 has to be the very value
// the system uses for the working folder.
static_assert(kWorkingFolderFd == AT_FDCWD, "an open folder or the working folder, as the system takes it");

namespace {

std::string ReasonText(int error) {
  switch (error) {
    case ENOSPC: return "Kein Speicherplatz mehr auf dem Datenträger";
    case EDQUOT: return "Speicherkontingent auf dem Datenträger erschöpft";
    case EACCES:
    case EPERM: return "Keine Berechtigung";
    case EROFS: return "Der Datenträger ist schreibgeschützt";
    default: return std::strerror(error);
  }
}

// Reads errno first, because building the text may allocate and overwrite it. Callers use this
// right after the call that failed, before any cleanup.
Error SysError(const std::string& what) {
  const int error = errno;
  return Error::IOError(what + ": " + ReasonText(error));
}
int Fd(NativeFile file) { return static_cast<int>(file); }

// A process that has ended but was not yet waited for (a zombie) still
// answers kill(); its state in /proc tells it apart.
bool Ended(long pid) {
  // Without /proc, or once the process is gone, no line can be read; the answer is then false and
  // ProcessIsRunning keeps to what kill() said.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // In "12 (a) b) Z 1" the state letter stands two places after the last ')'. A search from the
  // front would stop inside the name and take 'b' for the state.
  const auto close = line.rfind(')');  // the command name may hold blanks and parentheses
  return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

}  // namespace

// Narrow paths are plain bytes on POSIX systems, so UTF-8 passes through unchanged both ways.
std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(utf8); }
std::string PathToUtf8(const std::filesystem::path& path) { return path.string(); }

// Reads errno as it stands, so another library call between the failure and this one may change
// the answer.
std::string LastErrorText() { return ReasonText(errno); }
bool LastErrorIsDiskFull() { return errno == ENOSPC || errno == EDQUOT; }

Result<NativeFile> OpenFile(const std::string& path, const OpenOptions& options) {
  // Writing opens the file for reading too, so that ReadAt and MapReadOnly work on the same
  // descriptor.
  int flags = O_CLOEXEC | (options.write ? O_RDWR : O_RDONLY);
  if (options.create) flags |= O_CREAT;
  // O_EXCL has a defined meaning for ordinary files only with O_CREAT, so exclusive without create
  // is ignored.
  if (options.create && options.exclusive) flags |= O_EXCL;
  if (options.truncate) flags |= O_TRUNC;
  if (options.noFollow) flags |= O_NOFOLLOW;
  if (options.noWait) flags |= O_NONBLOCK;
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(options.mode));
  if (fd < 0 && errno == EEXIST) return Error::Exists("open " + path + ": " + std::strerror(errno));
  if (fd < 0) return SysError("open " + path);
  // open() applies the umask to a new file's mode and leaves an existing file's mode alone: 0666
  // under umask 022 becomes 0644. fchmod() sets the bits exactly as asked in both cases.
  if (options.exactMode && ::fchmod(fd, static_cast<mode_t>(options.mode)) != 0) {
    Error e = SysError("chmod " + path);
    ::close(fd);
    return e;
  }
  return NativeFile{fd};
}

Status CloseFile(NativeFile file) {
  // Not repeated on EINTR: Linux has released the descriptor by then, and a second close() could
  // hit a file another thread has just opened under the same number.
  if (::close(Fd(file)) != 0) return SysError("close");
  return {};
}

Status WriteAt(NativeFile file, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    // pwrite() may take fewer bytes than asked, so the loop moves on by what was written. It names
    // its offset and leaves the shared file position alone.
    ssize_t n = ::pwrite(Fd(file), data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write");
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Status WriteGatheredAt(NativeFile file, std::vector<IoSlice>& buffers, std::uint64_t offset) {
  std::size_t first = 0;
  while (first < buffers.size()) {
    // The kernel refuses more than IOV_MAX buffers in one call, so a longer list goes out in
    // several rounds.
    const int count = static_cast<int>(std::min<std::size_t>(buffers.size() - first, IOV_MAX));
    ssize_t n = ::pwritev(Fd(file), buffers.data() + first, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write");
    }
    offset += static_cast<std::uint64_t>(n);
    // Takes the written bytes off the front of the list. With buffers of 5, 0 and 5 bytes and 7
    // written, the first two are used up and the third keeps its last 3 bytes. The loop after this
    // one also steps over empty buffers when nothing is left to take off, so that a list ending in
    // empty ones comes to its end.
    for (auto done = static_cast<std::size_t>(n); done > 0 && first < buffers.size();) {
      IoSlice& b = buffers[first];
      const std::size_t step = std::min(done, b.iov_len);
      b.iov_base = static_cast<char*>(b.iov_base) + step;
      b.iov_len -= step;
      done -= step;
      if (b.iov_len == 0) ++first;
    }
    while (first < buffers.size() && buffers[first].iov_len == 0) ++first;
  }
  return {};
}

Result<std::size_t> ReadAt(NativeFile file, char* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(Fd(file), data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("read");
    }
    // Zero means end of file: asking for 100 bytes at offset 0 of a 30-byte file answers 30, not
    // an error.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::uint64_t> FileSize(NativeFile file) {
  struct stat st {};
  if (::fstat(Fd(file), &st) != 0) return SysError("stat");
  return static_cast<std::uint64_t>(st.st_size);
}

Result<bool> ReplacedAtPath(NativeFile file, const std::string& path) {
  struct stat open {};
  if (::fstat(Fd(file), &open) != 0) return SysError("stat");
  struct stat atPath {};
  if (::stat(path.c_str(), &atPath) != 0) {
    // ENOTDIR means that a parent in the path is no folder, so nothing stands at the path in that
    // case either.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return SysError("stat " + path);
  }
  // Inode numbers are unique only within one device, so both are compared. While the old file is
  // open its inode cannot be given to a new file, so equal numbers mean the same file.
  return atPath.st_ino != open.st_ino || atPath.st_dev != open.st_dev;
}

Status Resize(NativeFile file, std::uint64_t size) {
  if (::ftruncate(Fd(file), static_cast<off_t>(size)) != 0) return SysError("grow");
  return {};
}

Status SyncData(NativeFile file) {
  if (::fdatasync(Fd(file)) != 0) return SysError("sync");
  return {};
}

Result<MappedView> MapReadOnly(NativeFile file, std::size_t size) {
  // A shared mapping shows later writes to the file. A size of 0 is refused by mmap(), and
  // touching pages beyond the end of the file raises SIGBUS, so the file has to be grown before it
  // is mapped.
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, Fd(file), 0);
  if (p == MAP_FAILED) return SysError("mmap");
  ::madvise(p, size, MADV_RANDOM);
  return MappedView{static_cast<char*>(p), size, 0};
}

void Unmap(MappedView& view) {
  if (view.data) ::munmap(view.data, view.size);
  // Clearing the view makes a second Unmap of it do nothing.
  view = {};
}

Result<bool> TryLockFile(NativeFile file) {
  while (true) {
    // flock() ties the lock to the open file, not to the process, so two OpenFile calls in one
    // process keep each other out.
    if (::flock(Fd(file), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return SysError("lock");
  }
}

Status LockFileWaiting(NativeFile file) {
  while (::flock(Fd(file), LOCK_EX) != 0) {
    // A signal may interrupt the wait; the lock is then simply asked for again.
    if (errno != EINTR) return SysError("lock");
  }
  return {};
}

std::FILE* AnonymousTempFile() { return std::tmpfile(); }
NativeFile NativeOf(std::FILE* file) { return NativeFile{::fileno(file)}; }

std::vector<std::string> SystemRootCertificates() { return {}; }

std::error_code StatEntry(int folderFd, const std::string& name, bool followLinks, EntryStatus& out) {
  struct stat entry {};
  // On failure out stays as the caller passed it. With followLinks a link to nothing counts as a
  // missing entry.
  if (::fstatat(folderFd, name.c_str(), &entry, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return {errno, std::generic_category()};
  out.kind = S_ISREG(entry.st_mode)   ? EntryStatus::Kind::kRegular
             : S_ISDIR(entry.st_mode) ? EntryStatus::Kind::kFolder
             : S_ISLNK(entry.st_mode) ? EntryStatus::Kind::kLink
                                      : EntryStatus::Kind::kOther;
  out.size = S_ISREG(entry.st_mode) ? static_cast<std::uint64_t>(entry.st_size) : 0;
  out.modified = static_cast<std::int64_t>(entry.st_mtime);
  return {};
}

bool MayWrite(const std::string& path) {
  struct stat info {};
  // access() grants root writing whatever the mode says, so the bits are tested as well: 0444 has
  // none of 0222 and is refused, 0644 has the owner's.
  return ::stat(path.c_str(), &info) == 0 && ::access(path.c_str(), W_OK) == 0 && (info.st_mode & 0222) != 0;
}

std::FILE* OpenStream(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

Result<std::FILE*> CreateUniqueStream(std::string& path) {
  if (!path.ends_with("XXXXXX")) return Error::InvalidArgument("kein Muster für einen neuen Dateinamen: " + path);
  // mkstemp() writes the chosen name into path itself, which is how the caller learns it.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return SysError("create " + path);
  ::fchmod(fd, 0644);  // mkstemp makes it owner-only
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    // The error is taken before the cleanup, as close() and unlink() may change errno. The new
    // file is removed, so a failure leaves nothing behind.
    Error e = SysError("open " + path);
    ::close(fd);
    ::unlink(path.c_str());
    return e;
  }
  return file;
}

std::uint32_t MemoryPageSize() {
  long p = ::sysconf(_SC_PAGESIZE);
  return p > 0 ? static_cast<std::uint32_t>(p) : 4096;
}

long CurrentProcessId() { return static_cast<long>(::getpid()); }

bool ProcessIsRunning(long pid) {
  // kill() takes 0 and negative numbers as process groups, and a value above INT_MAX would be cut
  // to some other id.
  if (pid <= 0 || pid > INT_MAX) return false;
  if (pid == CurrentProcessId()) return true;
  // Signal 0 sends nothing and just checks the target. EPERM means that the process exists but
  // belongs to someone else.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  return !Ended(pid);
}

Status ReplaceFile(const std::string& from, const std::string& to, bool durable) {
  if (::rename(from.c_str(), to.c_str()) != 0) return SysError("rename " + to);
  if (durable) {
    // The rename itself must reach the disk too: flush the folder.
    const auto slash = to.rfind('/');
    // "a.xml" gives ".", "/a.xml" gives "/" and "/x/a.xml" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return {};
}

std::error_code ListFolder(const std::string& path, bool wantSizes, std::vector<FolderEntry>& out,
                           std::string& failedEntry) {
  failedEntry.clear();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return {errno, std::generic_category()};
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  while (true) {
    // readdir() answers null both at the end and on an error; errno tells them apart only if it
    // was cleared before the call.
    errno = 0;
    const dirent* item = ::readdir(dir);
    if (!item) {
      if (errno != 0) return {errno, std::generic_category()};
      break;
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    // The entry's type comes with the listing on most file systems: no
    // extra system call per file.
    unsigned char type = item->d_type;
    struct stat info {};
    // Links and folders need no size, so they cost a system call only when the file system leaves
    // the type open.
    const bool needStat = type == DT_UNKNOWN || (wantSizes && type == DT_REG);
    if (needStat) {
      if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        // An entry removed between the listing and this call ends up here too. Entries already
        // added to out stay there.
        failedEntry = std::string(name);
        return {error, std::generic_category()};
      }
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    FolderEntry e{std::string(name), type == DT_DIR, type == DT_REG, 0};
    if (wantSizes && e.regular) e.size = static_cast<std::uintmax_t>(info.st_size);
    out.push_back(std::move(e));
  }
  return {};
}

std::error_code RegularFileSize(int folderFd, const std::string& name, std::int64_t& size) {
  struct stat info {};
  // Follows links, unlike ListFolder: a link to a regular file answers with the size of its
  // target.
  if (::fstatat(folderFd, name.c_str(), &info, 0) != 0)
    return {errno, std::generic_category()};
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::not_supported);
  size = static_cast<std::int64_t>(info.st_size);
  return {};
}

bool ConvertToUtf8(const std::string& encoding, const std::string& bytes, std::string& out) {
  iconv_t cd = ::iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // A first guess that may be too small: 20 euro signs in windows-1252 get 56 bytes but need 60.
  // After 18 of them iconv() reports E2BIG, the buffer doubles to 112 and the last two follow.
  out.assign(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  size_t done = 0;
  bool ok = true;
  while (inLeft > 0) {
    // Set anew in each round, because resize() may move the buffer.
    char* to = out.data() + done;
    size_t toLeft = out.size() - done;
    const size_t result = ::iconv(cd, &in, &inLeft, &to, &toLeft);
    done = out.size() - toLeft;
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    ok = false;  // EILSEQ, EINVAL: not text in that encoding
    break;
  }
  ::iconv_close(cd);
  out.resize(done);
  return ok;
}

std::tm LocalTime(std::time_t t) {
  std::tm parts{};
  ::localtime_r(&t, &parts);
  return parts;
}

long UtcOffsetSeconds(const std::tm& local) { return local.tm_gmtoff; }
std::string ZoneAbbreviation(const std::tm& local) { return local.tm_zone ? local.tm_zone : ""; }
// Takes a copy because timegm() normalises the fields it is given.
std::time_t FromUtc(std::tm utc) { return ::timegm(&utc); }

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
void PrepareConsole() {}
std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

Status PublishFile(const std::string& from, const std::string& to) {
  // link() fails when the target exists, where rename() would replace it; this decides between two
  // processes publishing at once.
  const int linked = ::link(from.c_str(), to.c_str());
  const int linkErrno = errno;
  ::unlink(from.c_str());
  if (linked == 0) return {};
  // SysError reads errno, which unlink() may have changed since link() failed.
  errno = linkErrno;
  if (linkErrno == EEXIST) return Error::Exists(to + ": " + std::strerror(linkErrno));
  return SysError(to);
}

void MakeFolderPrivate(const std::string& path) { ::chmod(path.c_str(), 0700); }

Result<std::string> ExecutablePath() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink() cuts a longer path without saying so, so a result that fills the buffer counts as a
  // failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return SysError("readlink /proc/self/exe");
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

std::string UserDataFolder() {
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME, as it would depend on the working
  // folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return {};
}

}  // namespace brevantis::platform
#endif
