// The few things the program asks of the operating system, behind one small
// interface so that the rest of the code is the same on Linux and Windows:
// files read and written at offsets, mapped read-only, locked, flushed and
// replaced; process ids; the executable's own path; the user's folders.
//
// Paths are UTF-8 everywhere in the program; each implementation turns them
// into what its system takes (UTF-16 at every Windows call).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.hpp"

#ifndef _WIN32
#include <sys/uio.h>
#endif

namespace brevantis::platform {

// An open file: a descriptor on POSIX systems, a HANDLE on Windows.
using NativeFile = std::intptr_t;
inline constexpr NativeFile kNoFile = -1;

// One buffer of a gathered write; on POSIX systems the system's own type, so
// a list of them goes to the kernel as it is.
#ifdef _WIN32
struct IoSlice {
  void* iov_base;
  std::size_t iov_len;
};
#else
using IoSlice = ::iovec;
#endif

// A std::filesystem::path from UTF-8 text, and its UTF-8 text back. (The
// path's own narrow constructor reads the system's code page on Windows.)
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// The system's last error as text for messages (errno / GetLastError): the
// reasons a user can act on (a full disk or quota, a missing right, a
// write-protected disk) in German, the others as the system says them.
std::string LastErrorText();
// True when the last error says the disk or the quota is full.
bool LastErrorIsDiskFull();

struct OpenOptions {
  bool write = false;
  bool create = false;     // create when missing
  bool exclusive = false;  // with create: fail when it exists
  unsigned mode = 0644;    // permission bits of a new file (POSIX)
  bool truncate = false;   // an existing file starts empty
  bool noFollow = false;   // a link at the name is refused, not followed
  bool exactMode = false;  // an existing file gets mode too (POSIX)
  bool noWait = false;     // a FIFO or device at the name never blocks the open (POSIX)
};
// An exclusive create of an existing file fails with kExists.
// Files opened here may be renamed over or removed while open (on Windows
// they are shared for deletion), as on POSIX systems.
Result<NativeFile> OpenFile(const std::string& path, const OpenOptions& options);
Status CloseFile(NativeFile file);

Status WriteAt(NativeFile file, const char* data, std::size_t size, std::uint64_t offset);
// Writes the buffers one after the other from offset on; consumes the list.
Status WriteGatheredAt(NativeFile file, std::vector<IoSlice>& buffers, std::uint64_t offset);
// Reads up to size bytes; answers how many were read (short at end of file).
Result<std::size_t> ReadAt(NativeFile file, char* data, std::size_t size, std::uint64_t offset);
Result<std::uint64_t> FileSize(NativeFile file);
// Whether another file now stands at path than the open file (it was
// replaced since it was opened). False when nothing is there.
Result<bool> ReplacedAtPath(NativeFile file, const std::string& path);
// Sets the file's length. Growing works while the file is mapped.
Status Resize(NativeFile file, std::uint64_t size);
// Brings the file's content (and what is needed to read it back) to the disk.
Status SyncData(NativeFile file);

// A read-only view of a file's first bytes.
struct MappedView {
  char* data = nullptr;
  std::size_t size = 0;
  std::intptr_t native = 0;  // the mapping object on Windows
};
// Access is expected at random (no read-ahead).
Result<MappedView> MapReadOnly(NativeFile file, std::size_t size);
void Unmap(MappedView& view);

// An exclusive lock on the whole file, held until the file is closed. Other
// processes (and other handles in this one) are kept out. TryLock answers
// false when someone else holds it.
Result<bool> TryLockFile(NativeFile file);
Status LockFileWaiting(NativeFile file);

// A temporary file only this user can read, gone when it is closed or the
// process ends (Windows: in the user's temporary folder, not the drive's
// root as the old C runtime's tmpfile() does). Null when none can be made.
std::FILE* AnonymousTempFile();
// The native file under a C stream.
NativeFile NativeOf(std::FILE* file);
// A C stream on the file at path (fopen's modes; "b" is implied on Windows).
// Null when it cannot be opened, with the reason in LastErrorText().
std::FILE* OpenStream(const std::string& path, const char* mode);
// Creates a new file for writing whose name is path with its last six
// characters ("XXXXXX") replaced so that no file of that name existed, and
// tells the name in path. Readable by everyone, as a file made by hand.
Result<std::FILE*> CreateUniqueStream(std::string& path);
#ifdef _WIN32
// A path as a Windows call takes it (UTF-16, long paths in the \\?\ form),
// for libraries that open files themselves by wide name.
std::wstring WidePath(const std::string& utf8);
#endif

// The size of a memory page.
std::uint32_t MemoryPageSize();

// This process's id, and whether a process with that id still runs.
long CurrentProcessId();
bool ProcessIsRunning(long pid);

// Renames from over to in one step (the target replaced whole or not at
// all), also when to exists. The rename reaches the disk when durable is set.
Status ReplaceFile(const std::string& from, const std::string& to, bool durable);

// One entry of a folder listing. Links are taken as they are, not followed:
// a link is neither a folder nor a regular file.
struct FolderEntry {
  std::string name;  // UTF-8
  bool folder = false;
  bool regular = false;
  std::uintmax_t size = 0;  // regular files, when sizes were asked for
};
// Lists the folder (without "." and ".."), in the system's order. On
// failure: the error, and the entry's name when it concerns one entry
// (empty: the folder itself).
std::error_code ListFolder(const std::string& path, bool wantSizes, std::vector<FolderEntry>& out,
                           std::string& failedEntry);

// The size of a regular file; is_a_directory for a folder, not_supported
// for anything else. folderFd: an open folder the name is relative to, or
// kWorkingFolderFd (Windows takes the name as a whole path).
inline constexpr int kWorkingFolderFd = -100;
std::error_code RegularFileSize(int folderFd, const std::string& name, std::int64_t& size);

// What is at a path, the way lstat (or, following links, stat) tells it.
struct EntryStatus {
  enum class Kind { kRegular, kFolder, kLink, kOther };
  Kind kind = Kind::kOther;
  std::uint64_t size = 0;      // regular files
  std::int64_t modified = 0;   // last change, seconds since 1970 (UTC)
};
// The entry at name (relative to folderFd as in RegularFileSize); a missing
// entry answers no_such_file_or_directory.
std::error_code StatEntry(int folderFd, const std::string& name, bool followLinks, EntryStatus& out);

// Whether this user may write the file or folder and it is not marked
// read-only (a file without any write bit, the Windows read-only
// attribute): such a mark is honoured even where the system would let
// this user write.
bool MayWrite(const std::string& path);

// bytes converted from the named character encoding to UTF-8; false when
// the encoding is unknown here or the bytes are not valid in it.
bool ConvertToUtf8(const std::string& encoding, const std::string& bytes, std::string& out);

// The local time of t; its offset east of UTC in seconds; the zone's
// abbreviation ("CET"), empty where the system has none (Windows).
std::tm LocalTime(std::time_t t);
long UtcOffsetSeconds(const std::tm& local);
std::string ZoneAbbreviation(const std::tm& local);
// The moment that the UTC fields of utc name.
std::time_t FromUtc(std::tm utc);

// The program's arguments as UTF-8 (Windows hands them over in UTF-16; the
// narrow argv there is in the system's code page).
std::vector<std::string> Utf8Arguments(int argc, char** argv);
// Makes the console show UTF-8 output as such (Windows' console otherwise
// reads it in the OEM code page). Nothing to do elsewhere.
void PrepareConsole();
// An environment variable as UTF-8; nullopt when it is not set.
std::optional<std::string> EnvironmentVariable(const char* name);

// Puts the complete file from at to, unless to exists: then the error is
// kExists and to is left alone. from is gone either way. (Two processes
// publishing at once: one wins, the other reads the winner's file.)
Status PublishFile(const std::string& from, const std::string& to);
// Keeps a folder to its owner (POSIX: mode 0700; Windows: the user's
// profile folders already are). Best effort.
void MakeFolderPrivate(const std::string& path);

// Ctrl+C and SIGTERM (on Windows also Ctrl+Break and closing the console
// window) turned into a call on an ordinary thread. While a watch lives, the
// first interrupt calls onInterrupt, and again every `repeat` until the
// watch ends when repeat is above zero (the work it stops may not have
// started yet); a second interrupt ends the process at once with exitCode
// (a negative exitCode: it is taken like the first).
// One watch at a time.
class InterruptWatch {
 public:
  InterruptWatch(std::function<void()> onInterrupt, std::chrono::milliseconds repeat, int exitCode);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  bool Started() const;       // false when the system refused (no pipe)
  bool Interrupted() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Hands a web address to the user's browser (xdg-open; on Windows the
// shell's default for http). False when that cannot be started.
bool OpenInBrowser(const std::string& address);

// The system's trusted root certificates (DER) where the system keeps them
// in a store of its own (Windows: the ROOT store, with the roots an
// organisation adds by policy). Empty where they are files that TLS
// libraries find themselves (Linux).
std::vector<std::string> SystemRootCertificates();

// The executable's own path (UTF-8).
Result<std::string> ExecutablePath();

// The folder a program keeps its per-user data in: %APPDATA% on Windows,
// $XDG_CONFIG_HOME or ~/.config elsewhere. Empty when it cannot be told.
std::string UserDataFolder();

}  // namespace brevantis::platform
