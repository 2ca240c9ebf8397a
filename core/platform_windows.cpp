// The platform interface on Windows. Every call takes UTF-16 (the W
// functions); paths arrive as UTF-8 and are converted at the call.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wincrypt.h>
// windows.h names its own ReplaceFileW so; ours is another function.
#undef ReplaceFile

#include <chrono>
#include <thread>
#include <vector>

#include "core/platform.hpp"

namespace brevantis::platform {
namespace {

// Carries out the program's file, folder, process, text-encoding and environment calls through
// Win32. A NativeFile is a Win32 HANDLE held in an integer: OpenFile hands one out, the positioned
// reads and writes, the mapping and the lock calls take it, and CloseFile ends it. ForCall
// prepares UTF-8 paths on their way in, and Narrow turns Windows' text back into UTF-8. Failures
// travel through the thread's last-error value, which SysError and LastErrorText read, so cleanup
// between a failing call and its report must save that value or run afterwards. OpenFile and
// OpenStream share their files for deletion, which lets ReplaceFile swap a file that is still
// being read.
HANDLE Handle(NativeFile file) { return reinterpret_cast<HANDLE>(file); }

// Converts in two passes: the first call only measures, the second fills a string of exactly that
// size. Empty input returns early because MultiByteToWideChar treats a length of 0 as an error.
// With no flags set, malformed UTF-8 becomes replacement characters instead of failing.
std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The reverse of Wide, with the same measure-then-fill passes and the same early return for empty
// text. An unpaired surrogate, which Windows allows in file names, comes out as the replacement
// character, so such a name does not survive the round trip.
std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Long paths work without the 260-character limit when given in the
// "\\?\" form, which also takes the path literally (no "." or "/" handling): so it
// is only used for absolute paths, with the separators made backslashes.
std::wstring ForCall(const std::string& utf8) {
  std::wstring wide = Wide(utf8);
  for (auto& c : wide)
    if (c == L'/') c = L'\\';
  // MAX_PATH is 260, so paths below 248 characters go through unchanged; 248 is also where Windows
  // stops accepting a folder name in the plain form. A path already in verbatim form must not get
  // the prefix twice.
  if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\")) return wide;
  if (wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  // A network path swaps its two leading backslashes for the UNC prefix: \\server\share\x becomes
  // \\?\UNC\server\share\x. A long relative path matches neither form and is returned as it is,
  // since the verbatim form cannot express it.
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  return wide;
}

// Gives fixed texts for the failures a user can act on and asks Windows for the rest. Both
// disk-full codes share one text; LastErrorIsDiskFull also counts the quota code.
std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "Kein Speicherplatz mehr auf dem Datenträger";
    case ERROR_NOT_ENOUGH_QUOTA: return "Speicherkontingent auf dem Datenträger erschöpft";
    case ERROR_ACCESS_DENIED: return "Keine Berechtigung";
    case ERROR_WRITE_PROTECT: return "Der Datenträger ist schreibgeschützt";
    default: break;
  }
  // With ALLOCATE_BUFFER the function allocates the text itself and stores its address through
  // this pointer, hence the cast of a pointer to a pointer. The block must be released with
  // LocalFree. IGNORE_INSERTS is needed because system messages may hold %1 placeholders for which
  // there are no arguments here.
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? Narrow(std::wstring_view(buffer, n)) : "Fehler " + std::to_string(code);
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// Reads the last-error value at the moment it runs, so call it before any other Windows call that
// could overwrite that value.
Error SysError(const std::string& what) { return Error::IOError(what + ": " + ErrorText(::GetLastError())); }

// Splits a 64-bit file position into the two 32-bit halves Windows wants: 0x100000005 gives Offset
// 5 and OffsetHigh 1. The rest of the structure stays zero, so no event is attached.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// The lock covers one byte far beyond any real file: Windows' locks are
// mandatory, and a lock on the data would keep this process's own mapping
// and other readers (a dump, a copy) from reading it.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

}  // namespace

// Goes through char8_t because std::filesystem::path reads a plain char string in the process's
// ANSI code page on Windows, which would garble non-ASCII names.
std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// Describes the last failed call of this thread, so it is only meaningful directly after that
// failure.
std::string LastErrorText() { return ErrorText(::GetLastError()); }
bool LastErrorIsDiskFull() {
  const DWORD e = ::GetLastError();
  return e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL || e == ERROR_NOT_ENOUGH_QUOTA;
}

Result<NativeFile> OpenFile(const std::string& path, const OpenOptions& options) {
  const DWORD access = GENERIC_READ | (options.write ? GENERIC_WRITE : 0);
  // Without create, the file must exist and exclusive has no effect. With create, exclusive is
  // looked at before truncate: CREATE_NEW fails on an existing file, so there is never old content
  // to cut. TRUNCATE_EXISTING also needs write access, so truncate without create has to come with
  // write.
  const DWORD disposition = !options.create    ? (options.truncate ? TRUNCATE_EXISTING : OPEN_EXISTING)
                            : options.exclusive ? CREATE_NEW
                            : options.truncate  ? CREATE_ALWAYS
                                                : OPEN_ALWAYS;
  // With OPEN_REPARSE_POINT the handle refers to a symbolic link itself instead of the file it
  // points to.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (options.noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = ::CreateFileW(ForCall(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    // A name already taken gets its own error kind so that callers can tell it from a real I/O
    // failure. This is tested only after a failed open, because CREATE_ALWAYS and OPEN_ALWAYS set
    // ERROR_ALREADY_EXISTS on success too.
    if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return Error::Exists("open " + path + ": " + ErrorText(e));
    return SysError("open " + path);
  }
  return reinterpret_cast<NativeFile>(h);
}

Status CloseFile(NativeFile file) {
  if (!::CloseHandle(Handle(file))) return SysError("close");
  return {};
}

// Writes the whole range or returns an error; after an error, part of the data may already be in
// the file. The position comes from the OVERLAPPED structure in each call, so callers need not
// seek first.
Status WriteAt(NativeFile file, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    // WriteFile counts in 32 bits, so larger requests are cut into pieces of at most 1 GiB: 2.5
    // GiB goes out as 1, 1 and 0.5. The loop advances by what was actually written, not by the
    // piece asked for.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    OVERLAPPED o = At(offset);
    DWORD written = 0;
    if (!::WriteFile(Handle(file), data, chunk, &written, &o)) return SysError("write");
    data += written;
    size -= written;
    offset += written;
  }
  return {};
}

Status WriteGatheredAt(NativeFile file, std::vector<IoSlice>& buffers, std::uint64_t offset) {
  // Windows' gathered write takes whole pages only; the pieces go one by one.
  for (IoSlice& b : buffers) {
    // On failure the slices already written have length 0 and the current one keeps its full
    // length, although part of it may be on disk. The vector is emptied only when everything went
    // out.
    if (Status s = WriteAt(file, static_cast<const char*>(b.iov_base), b.iov_len, offset); !s) return s;
    offset += b.iov_len;
    b.iov_len = 0;
  }
  buffers.clear();
  return {};
}

// Returns how many bytes were read, which is less than size when the file ends first. Callers that
// need the full range must compare the count, because a short read is not an error here.
Result<std::size_t> ReadAt(NativeFile file, char* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    OVERLAPPED o = At(offset + done);
    DWORD read = 0;
    if (!::ReadFile(Handle(file), data + done, chunk, &read, &o)) {
      // A positioned read that starts at or past the end fails with this code instead of
      // succeeding with 0 bytes. It means the end of the file, and the bytes gathered so far are
      // still returned.
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return SysError("read");
    }
    if (read == 0) break;
    done += read;
  }
  return done;
}

Result<std::uint64_t> FileSize(NativeFile file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(Handle(file), &size)) return SysError("stat");
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Tells whether the path now leads to a different file than the open handle, by comparing volume
// serial number and file index. Size and times play no part, so a file changed in place still
// counts as the same one.
Result<bool> ReplacedAtPath(NativeFile file, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION open{};
  if (!::GetFileInformationByHandle(Handle(file), &open)) return SysError("stat");
  // Opened for its attributes only, sharing everything: a writer or a
  // replace in progress is not disturbed.
  HANDLE h = ::CreateFileW(ForCall(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    // Nothing at the path means the file was removed, not replaced, so the answer is false and not
    // an error.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return false;
    return SysError("stat " + path);
  }
  BY_HANDLE_FILE_INFORMATION atPath{};
  const bool ok = ::GetFileInformationByHandle(h, &atPath);
  ::CloseHandle(h);
  if (!ok) return SysError("stat " + path);
  return atPath.dwVolumeSerialNumber != open.dwVolumeSerialNumber || atPath.nFileIndexHigh != open.nFileIndexHigh ||
         atPath.nFileIndexLow != open.nFileIndexLow;
}

// Sets the end of the file directly, in either direction, without moving the handle's file
// pointer. Windows refuses to cut off a part that is still mapped, so views of that part have to
// go through Unmap first.
Status Resize(NativeFile file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &info, sizeof info)) return SysError("grow");
  return {};
}

// Returns once Windows has written the file's buffered data out to the device. The handle must
// have been opened for writing, or the flush is denied.
Status SyncData(NativeFile file) {
  if (!::FlushFileBuffers(Handle(file))) return SysError("sync");
  return {};
}

Result<MappedView> MapReadOnly(NativeFile file, std::size_t size) {
  const auto wide = static_cast<std::uint64_t>(size);
  // The size is passed as two 32-bit halves. A read-only mapping cannot extend the file, so asking
  // for more than the file holds fails here.
  HANDLE mapping = ::CreateFileMappingW(Handle(file), nullptr, PAGE_READONLY, static_cast<DWORD>(wide >> 32),
                                        static_cast<DWORD>(wide & 0xFFFFFFFFu), nullptr);
  if (!mapping) return SysError("mmap");
  void* p = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
  if (!p) {
    // The error is built before CloseHandle, which could replace the last-error value it reads.
    Error e = SysError("mmap");
    ::CloseHandle(mapping);
    return e;
  }
  // The view carries the mapping handle along with the address, because Unmap has to release both.
  return MappedView{static_cast<char*>(p), size, reinterpret_cast<std::intptr_t>(mapping)};
}

// Clearing the view at the end makes a second call harmless and keeps anyone from using the old
// address through it.
void Unmap(MappedView& view) {
  if (view.data) ::UnmapViewOfFile(view.data);
  if (view.native) ::CloseHandle(reinterpret_cast<HANDLE>(view.native));
  view = {};
}

// True means this handle now holds the lock, false that another handle has it; errors are kept
// apart from both. The lock belongs to the handle, so a second handle in the same process is
// refused too, and closing the handle gives the lock up.
Result<bool> TryLockFile(NativeFile file) {
  OVERLAPPED o = At(kLockOffset);
  if (::LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) return true;
  if (::GetLastError() == ERROR_LOCK_VIOLATION || ::GetLastError() == ERROR_IO_PENDING) return false;
  return SysError("lock");
}

// Locks the same byte as TryLockFile, so the two exclude each other. This one blocks with no time
// limit until the holder lets go.
Status LockFileWaiting(NativeFile file) {
  OVERLAPPED o = At(kLockOffset);
  if (!::LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &o)) return SysError("lock");
  return {};
}

std::FILE* AnonymousTempFile() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
  // When the buffer is too small, the call returns the length it would need, so a value above
  // MAX_PATH means the folder name was not stored.
  if (n == 0 || n > MAX_PATH) return nullptr;
  wchar_t name[MAX_PATH + 1];
  // A unique number of 0 makes Windows choose a free name and create an empty file under it, which
  // reserves the name. The open below takes that file over, which is why it uses CREATE_ALWAYS and
  // not CREATE_NEW.
  if (!::GetTempFileNameW(folder, L"brv", 0, name)) return nullptr;
  HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // Delete-on-close takes effect only with an open handle, so the reserved file has to be removed
  // by hand here.
  if (h == INVALID_HANDLE_VALUE) {
    ::DeleteFileW(name);
    return nullptr;
  }
  // Ownership moves up one layer at a time: once this succeeds the descriptor owns the handle, and
  // after _fdopen the stream owns the descriptor. Each failure path therefore closes only the
  // topmost layer reached, and fclose on the result closes them all and deletes the file.
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return nullptr;
  }
  std::FILE* file = ::_fdopen(fd, "w+b");
  if (!file) ::_close(fd);
  return file;
}

// The handle still belongs to the stream: close it with fclose, not with CloseFile. Data waiting
// in the stream's own buffer is not visible through the handle until it is flushed.
NativeFile NativeOf(std::FILE* file) { return static_cast<NativeFile>(::_get_osfhandle(::_fileno(file))); }

std::wstring WidePath(const std::string& utf8) { return ForCall(utf8); }

std::error_code StatEntry(int folderFd, const std::string& name, bool followLinks, EntryStatus& out) {
  (void)folderFd;  // names are whole paths here
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // This call describes a link itself, not its target. That is the wanted answer when followLinks
  // is false; the block further down replaces the values when it is true.
  if (!::GetFileAttributesExW(ForCall(name).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return std::make_error_code(std::errc::no_such_file_or_directory);
    return {static_cast<int>(e), std::system_category()};
  }
  DWORD attributes = data.dwFileAttributes;
  std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  FILETIME written = data.ftLastWriteTime;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && followLinks) {
    // Opening without OPEN_REPARSE_POINT makes Windows follow the link. BACKUP_SEMANTICS is
    // required to get a handle on a folder, so links to folders work as well.
    HANDLE h = ::CreateFileW(ForCall(name).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A link whose target cannot be opened is reported like a missing file.
    if (h == INVALID_HANDLE_VALUE) return std::make_error_code(std::errc::no_such_file_or_directory);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok) return {static_cast<int>(::GetLastError()), std::system_category()};
    attributes = info.dwFileAttributes;
    size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    written = info.ftLastWriteTime;
  }
  // The link test has to come first: a link to a folder carries the folder attribute as well and
  // would otherwise be taken for a real folder, which a recursive walk would then enter.
  out.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryStatus::Kind::kLink
             : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryStatus::Kind::kFolder
             : (attributes & FILE_ATTRIBUTE_DEVICE)      ? EntryStatus::Kind::kOther
                                                         : EntryStatus::Kind::kRegular;
  out.size = out.kind == EntryStatus::Kind::kRegular ? size : 0;
  // FILETIME counts 100 ns steps from 1601.
  const std::uint64_t ticks = (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
  // Dividing by 10,000,000 gives whole seconds, and the subtraction moves the start from 1601 to
  // 1970: 116444736000000000 ticks are 11644473600 seconds and give 0. The subtraction is signed,
  // so earlier times come out negative.
  out.modified = static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
  return {};
}

// Answers by opening for writing, since the attributes alone do not show what the access rights
// allow. A path that does not exist gives false.
bool MayWrite(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(ForCall(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // A folder's rights show only in trying.
    const std::string probe = path + "\\.brevantis-write-test." + std::to_string(::GetCurrentProcessId());
    // CREATE_NEW never touches an existing file of that name, and delete-on-close removes the
    // probe with the CloseHandle below. The process id in the name keeps two processes from
    // colliding.
    HANDLE h = ::CreateFileW(ForCall(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) return false;
  HANDLE h = ::CreateFileW(ForCall(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // OPEN_EXISTING leaves the content as it is, so the test changes nothing in the file.
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;  // in use, not forbidden
  ::CloseHandle(h);
  return true;
}

// Returns each certificate as its encoded bytes, copied out of the store, so the result outlives
// it. If the store cannot be opened the list is empty, and no error is reported.
std::vector<std::string> SystemRootCertificates() {
  std::vector<std::string> roots;
  // The user's ROOT store also shows the machine's roots and those an
  // organisation distributes by group policy.
  HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return roots;
  // Each call frees the context passed in and returns the next one, so the loop needs no release
  // of its own. Leaving it early would require freeing the current context.
  for (PCCERT_CONTEXT c = ::CertEnumCertificatesInStore(store, nullptr); c;
       c = ::CertEnumCertificatesInStore(store, c))
    roots.emplace_back(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded);
  ::CertCloseStore(store, 0);
  return roots;
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
  std::wstring wideMode = Wide(mode);
  // Binary mode is forced so that the C runtime does not turn line ends into CR LF or stop at a
  // Ctrl-Z.
  if (wideMode.find(L'b') == std::wstring::npos) wideMode += L'b';
  // Shared for deletion, as every file this program opens: a stream being
  // read never keeps a replace from happening.
  const bool write = wideMode.find_first_of(L"wa+") != std::wstring::npos;
  const bool append = wideMode.find(L'a') != std::wstring::npos;
  // The first letter decides what happens to the file, as with fopen: w empties or creates it, a
  // keeps or creates it, and r needs it to exist. For example, "a" becomes "ab" and gives
  // OPEN_ALWAYS, a read-write handle and _O_APPEND.
  const DWORD disposition = wideMode[0] == L'w' ? CREATE_ALWAYS : wideMode[0] == L'a' ? OPEN_ALWAYS : OPEN_EXISTING;
  HANDLE h = ::CreateFileW(ForCall(path).c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0),
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int flags = _O_BINARY | (write ? _O_RDWR : _O_RDONLY) | (append ? _O_APPEND : 0);
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), flags);
  if (fd < 0) {
    ::CloseHandle(h);
    return nullptr;
  }
  std::FILE* file = ::_wfdopen(fd, wideMode.c_str());
  if (!file) ::_close(fd);
  return file;
}

// Replaces the six X at the end of path with random characters and creates a file of that name.
// The path is changed in place, which is how the caller learns the name; after a failure it holds
// the last name tried.
Result<std::FILE*> CreateUniqueStream(std::string& path) {
  if (!path.ends_with("XXXXXX")) return Error::InvalidArgument("kein Muster für einen neuen Dateinamen: " + path);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Time, process id and the address of the argument are mixed so that processes starting at the
  // same moment try different names.
  std::uint64_t seed = ::GetTickCount64() ^ (std::uint64_t{::GetCurrentProcessId()} << 32) ^
                       reinterpret_cast<std::uintptr_t>(&path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a multiply-and-add generator repeat after short periods, so the lowest
    // 16 are dropped.
    std::uint64_t bits = seed >> 16;
    // Writes the number in base 36, lowest digit first, one character for each X: bits of 37 would
    // give "bbaaaa". That makes 36^6, or about 2.2 billion, possible names.
    for (std::size_t i = path.size() - 6; i < path.size(); ++i, bits /= 36) path[i] = kLetters[bits % 36];
    HANDLE h = ::CreateFileW(ForCall(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = ::GetLastError();
      // CREATE_NEW checks and claims the name in one step, so no other process can slip in
      // between. Only a taken name is worth another attempt; any other failure would repeat and is
      // returned at once.
      if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
      return SysError("create " + path);
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      ::CloseHandle(h);
      ::DeleteFileW(ForCall(path).c_str());
      return Error::IOError("open " + path + ": kein Dateideskriptor frei");
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file) {
      ::_close(fd);
      ::DeleteFileW(ForCall(path).c_str());
      return Error::IOError("open " + path + ": kein Datenstrom frei");
    }
    return file;
  }
  return Error::Exists("create " + path + ": kein freier Name");
}

std::uint32_t MemoryPageSize() {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwPageSize ? info.dwPageSize : 4096;
}

long CurrentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

// Zero and negative ids are turned away first, since the cast to DWORD would make a negative one
// into some other, large id.
bool ProcessIsRunning(long pid) {
  if (pid <= 0) return false;
  if (pid == CurrentProcessId()) return true;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to ask
  DWORD code = 0;
  // Opening succeeds even for a process that has ended as long as someone still holds a handle to
  // it, so the exit code has to be checked as well.
  const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  ::CloseHandle(h);
  return running;
}

namespace {

// The verbatim ("\\?\") form of a path, which the rename below needs.
std::wstring Verbatim(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\")) return path;
  // Asked with no buffer, the call returns the size including the closing null; the second call
  // returns the length without it, and the resize trims the string to that. Unlike ForCall, this
  // resolves relative paths first, so the prefix can be put before a path of any length.
  const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  full.resize(::GetFullPathNameW(path.c_str(), n, full.data(), nullptr));
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Windows 10's rename with POSIX semantics: the target is replaced even
// while someone holds it open for deletion sharing (our own readers), as
// on Linux. False where the system does not offer it.
bool RenameReplacingOpenTarget(const std::wstring& source, const std::wstring& target) {
  // Renaming through a handle needs the DELETE right on the source. If another program does not
  // share the source for deletion, this open fails and the caller falls back to MoveFileExW.
  HANDLE h = ::CreateFileW(source.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring name = Verbatim(target);
  // The structure ends in a one-character name array, so the name needs extra room behind it.
  // sizeof already counts that character and the buffer starts zeroed, which leaves a null after
  // the name. FileNameLength counts bytes, without that null.
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = 0x1 | 0x2;  // replace if it exists, POSIX semantics
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  // FileRenameInfoEx (22); MinGW's headers name it only for newer targets.
  constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  const BOOL renamed = ::SetFileInformationByHandle(h, kRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
  // CloseHandle may overwrite the last-error value, so it is kept and put back for the caller.
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  ::SetLastError(e);
  return renamed != 0;
}

}  // namespace

// Moves from over to, replacing what is there. The POSIX rename is tried first; if it fails for
// whatever reason, MoveFileExW does the work and its error is the one reported.
Status ReplaceFile(const std::string& from, const std::string& to, bool durable) {
  const std::wstring source = ForCall(from), target = ForCall(to);
  if (RenameReplacingOpenTarget(source, target)) {
    // The rename's own record reaches the disk with the folder's next flush;
    // a durable replace asks for it now, as MOVEFILE_WRITE_THROUGH does.
    if (durable) {
      HANDLE f = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        ::FlushFileBuffers(f);
        ::CloseHandle(f);
      }
    }
    return {};
  }
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  // A program that holds the target open without sharing it for deletion
  // (a viewer, a virus scanner) makes the rename fail for a moment; it is
  // tried again for about two seconds before the failure is reported.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(source.c_str(), target.c_str(), flags)) return {};
    const DWORD e = ::GetLastError();
    // Only the two codes that a program holding the file can cause are retried. Attempts run from
    // 0 to 40, so there are 41 tries with 40 pauses of 50 ms between them, 2 seconds of waiting.
    // The code is set again because SysError reads it from the thread.
    if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || attempt == 40) {
      ::SetLastError(e);
      return SysError("rename " + to);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

namespace {

// The Windows code page of an encoding name, 0 for one it does not know.
UINT CodePageOf(std::string name) {
  // Upper-cases ASCII letters by hand, so the result does not depend on the locale.
  for (auto& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (name.starts_with("WINDOWS-") || name.starts_with("CP")) {
    // Takes everything from the first digit on: "WINDOWS-1252" gives "1252" and "CP850" gives
    // "850". A name without digits gives an empty string, and something like "CP1252X" fails the
    // digits-only test below; both go on to the table.
    const std::string digits = name.substr(name.find_first_of("0123456789") == std::string::npos
                                               ? name.size()
                                               : name.find_first_of("0123456789"));
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
      return static_cast<UINT>(std::stoul(digits));
  }
  static const std::pair<const char*, UINT> kNames[] = {
      {"ISO-8859-1", 28591}, {"ISO_8859-1", 28591}, {"LATIN1", 28591}, {"ISO-LATIN-1", 28591},
      {"ISO-8859-2", 28592}, {"ISO-8859-15", 28605}, {"LATIN-9", 28605}, {"US-ASCII", 20127},
      {"ASCII", 20127}, {"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8}, {"IBM850", 850}, {"IBM437", 437},
  };
  for (const auto& [known, page] : kNames)
    if (name == known) return page;
  return 0;
}

// Builds UTF-8 from UTF-16 bytes in the given order. On false, out is left as it was; an odd
// number of bytes is refused because half a unit would be left over.
bool Utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out) {
  if (bytes.size() % 2 != 0) return false;
  std::wstring wide(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
    // The units are put together byte by byte: 00 41 is 0x0041, the letter A, in big-endian order
    // but 0x4100 in little-endian order.
    wide[i] = static_cast<wchar_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  if (wide.empty()) {
    out.clear();
    return true;
  }
  // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail the conversion, where Narrow would
  // quietly put in a replacement character.
  const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return true;
}

}  // namespace

namespace {
std::error_code LastErrorCode() { return {static_cast<int>(::GetLastError()), std::system_category()}; }
}  // namespace

// Appends the folder's entries to out, which is not cleared first; after an error it may hold the
// part read so far. failedEntry stays empty here because sizes come with the listing itself, so no
// entry needs a separate call that could fail.
std::error_code ListFolder(const std::string& path, bool wantSizes, std::vector<FolderEntry>& out,
                           std::string& failedEntry) {
  failedEntry.clear();
  std::wstring pattern = ForCall(path);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW item{};
  // FindExInfoBasic leaves out the short 8.3 names, which are not used here, and the large fetch
  // reads more entries per call; both speed up big folders.
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &item, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};  // an empty drive root
    return LastErrorCode();
  }
  do {
    const std::wstring_view wide = item.cFileName;
    // The first item is already filled in, hence the do-while; continue jumps to its condition, so
    // FindNextFileW still runs for skipped names.
    if (wide == L"." || wide == L"..") continue;
    const DWORD a = item.dwFileAttributes;
    const bool link = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link counts as neither folder nor regular file, whatever it points to, so a walk based on
    // the folder flag does not follow it into a loop.
    FolderEntry e{Narrow(wide), !link && (a & FILE_ATTRIBUTE_DIRECTORY) != 0,
                  !link && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0, 0};
    if (wantSizes && e.regular) e.size = (std::uintmax_t{item.nFileSizeHigh} << 32) | item.nFileSizeLow;
    out.push_back(std::move(e));
  } while (::FindNextFileW(find, &item));
  // Read before FindClose can change it. The loop ends both at the end of the list and on a
  // failure, and only this code tells them apart.
  const DWORD last = ::GetLastError();
  ::FindClose(find);
  if (last != ERROR_NO_MORE_FILES) return {static_cast<int>(last), std::system_category()};
  return {};
}

// The size is written only on success. Folders and devices are refused with their own codes, so a
// caller cannot mistake their size field for a file length.
std::error_code RegularFileSize(int, const std::string& name, std::int64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!::GetFileAttributesExW(ForCall(name).c_str(), GetFileExInfoStandard, &info)) return LastErrorCode();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::make_error_code(std::errc::is_a_directory);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return std::make_error_code(std::errc::not_supported);
  size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  return {};
}

// Returns false for an unknown encoding or for bytes that are not valid in it, and out is then
// unchanged. The UTF-16 names are handled apart because MultiByteToWideChar does not convert them.
bool ConvertToUtf8(const std::string& encoding, const std::string& bytes, std::string& out) {
  std::string upper = encoding;
  for (auto& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (upper == "UTF-16" || upper == "UTF16") {
    // The byte-order mark decides; without one the bytes are big-endian.
    std::string_view view = bytes;
    bool big = true;
    if (view.starts_with("\xFF\xFE")) big = false;
    // The mark only states the byte order and is not text, so it is cut off before converting.
    if (view.starts_with("\xFF\xFE") || view.starts_with("\xFE\xFF")) view.remove_prefix(2);
    return Utf16ToUtf8(view, big, out);
  }
  // With the order given in the name no mark is looked for; one at the start would be converted
  // like any other character.
  if (upper == "UTF-16LE") return Utf16ToUtf8(bytes, false, out);
  if (upper == "UTF-16BE") return Utf16ToUtf8(bytes, true, out);
  const UINT page = CodePageOf(upper);
  if (page == 0) return false;
  // Empty input is valid text in every known encoding, but MultiByteToWideChar would report it as
  // an error.
  if (bytes.empty()) {
    out.clear();
    return true;
  }
  const int n = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                      nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  // Windows' 125x pages give the bytes they leave undefined (0x81 in 1252)
  // the C1 control of the same number; iconv, and so the Linux build, refuses
  // them. Both builds must read a finding aid alike.
  if (page >= 1250 && page <= 1258) {
    // In page 1252 the byte 0x80 becomes U+20AC, the euro sign, and passes, while 0x81 becomes
    // U+0081 and the whole text is refused. Other pages, such as ISO-8859-1, skip this test and
    // may yield C1 controls.
    for (wchar_t c : wide)
      if (c >= 0x80 && c <= 0x9F) return false;
  }
  out = Narrow(wide);
  return true;
}

std::tm LocalTime(std::time_t t) {
  std::tm parts{};
  ::localtime_s(&parts, &t);
  return parts;
}

// Turns the local time into an instant, splits that again as UTC, and reads both sets of fields as
// if they were UTC; the difference is the offset. With 14:00 local and 13:00 UTC it is 3600; zones
// west of Greenwich give negative values.
long UtcOffsetSeconds(const std::tm& local) {
  // mktime normalises the fields it is given, so it works on a copy.
  std::tm copy = local;
  const std::time_t at = std::mktime(&copy);
  std::tm utc{};
  ::gmtime_s(&utc, &at);
  return static_cast<long>(::_mkgmtime(&copy) - ::_mkgmtime(&utc));
}

std::string ZoneAbbreviation(const std::tm&) { return {}; }
std::time_t FromUtc(std::tm utc) { return ::_mkgmtime(&utc); }

// Takes the arguments from the UTF-16 command line because argv holds them in the ANSI code page,
// where characters outside it are already lost. argv serves only when the split fails.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

void PrepareConsole() {
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
}

// Tells an unset variable from an empty one: the measuring call counts the closing null, so an
// empty variable gives 1 and an empty string, and an unset one gives 0 and nullopt.
std::optional<std::string> EnvironmentVariable(const char* name) {
  const std::wstring wideName = Wide(name);
  const DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), n);
  // The second call returns the length without the null, so this removes the extra character.
  value.resize(got);
  return Narrow(value);
}

// Unlike ReplaceFile, this refuses to overwrite: without the replace flag the move fails when the
// target exists, and that comes back as Exists. On any failure the source is deleted, so the
// caller cannot retry with the same file.
Status PublishFile(const std::string& from, const std::string& to) {
  const std::wstring source = ForCall(from), target = ForCall(to);
  if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  const DWORD e = ::GetLastError();
  ::DeleteFileW(source.c_str());
  ::SetLastError(e);
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return Error::Exists(to + ": " + ErrorText(e));
  return SysError(to);
}

void MakeFolderPrivate(const std::string&) {}

Result<std::string> ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return SysError("GetModuleFileNameW");
    // A path that does not fit is cut off and the buffer's full size returned, so only a smaller
    // value means it is complete. Otherwise the buffer doubles, from 260 to 520 to 1040, and the
    // call is repeated.
    if (n < buffer.size()) {
      buffer.resize(n);
      return Narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string UserDataFolder() {
  // %APPDATA% first, as on Linux $XDG_CONFIG_HOME: an administrator (or a
  // test) may point it elsewhere; the known folder when it is unset.
  std::wstring variable(32768, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"APPDATA", variable.data(), static_cast<DWORD>(variable.size()));
  // A length of 0 means unset or empty, and one at or above the buffer size means the value was
  // not stored. A relative value is passed over as well, since it would depend on the current
  // folder.
  if (length > 0 && length < variable.size()) {
    variable.resize(length);
    if (std::filesystem::path(variable).is_absolute()) return Narrow(variable);
  }
  wchar_t* folder = nullptr;
  std::string out;
  // If the lookup fails the result stays empty, which callers have to expect. The folder string is
  // released in either case; CoTaskMemFree accepts a null pointer.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)) && folder) out = Narrow(folder);
  ::CoTaskMemFree(folder);
  return out;
}

}  // namespace brevantis::platform
#endif
