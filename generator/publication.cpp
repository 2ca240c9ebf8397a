#include "generator/publication.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <functional>
#include <regex>

#include "base/path.hpp"
#include "core/ordered_work.hpp"
#include "core/platform.hpp"
#include "base/unicode.hpp"
#include "generator/mets_generator.hpp"
#include "imagetree/folders.hpp"
#include "imagetree/tree_link.hpp"

namespace brevantis {
namespace {

constexpr const char* kMetsName = "mets.xml";
// Enough of a METS file to find its root element behind the declaration.
constexpr size_t kHeadBytes = 4096;
// Shorter passwords would be found by chance in any large file.
constexpr size_t kLeastPasswordLength = 4;

bool Hidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Reads the whole file, or its first `limit` bytes; none where it cannot be read.
std::optional<std::string> ReadStart(const std::string& path, size_t limit) {
  auto fd = platform::OpenFile(path, {.noWait = true});
  if (!fd) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    auto n = platform::ReadAt(*fd, buffer, std::min(sizeof buffer, limit - bytes.size()), bytes.size());
    if (!n) {
      (void)platform::CloseFile(*fd);
      return std::nullopt;
    }
    if (*n == 0) break;
    bytes.append(buffer, *n);
  }
  (void)platform::CloseFile(*fd);
  return bytes;
}

bool StartsWith(const std::string& bytes, const char* magic, size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

// Whether the first bytes are those of the image type the extension names.
bool LooksLikeImage(const std::string& extension, const std::string& head) {
  if (extension == "JPG" || extension == "JPEG") return StartsWith(head, "\xFF\xD8\xFF", 3);
  if (extension == "PNG") return StartsWith(head, "\x89PNG\r\n\x1A\n", 8);
  if (extension == "TIFF")
    return StartsWith(head, "II*\0", 4) || StartsWith(head, "MM\0*", 4) || StartsWith(head, "II+\0", 4) ||
           StartsWith(head, "MM\0+", 4);
  return false;
}

bool LooksLikeMets(const std::string& head) {
  static const std::regex root(R"(<([A-Za-z_][A-Za-z0-9_.-]*:)?mets[\s>/])");
  return std::regex_search(head, root);
}

// The file holds the password somewhere (read in pieces that overlap by
// the password's length).
bool HoldsPassword(const std::string& path, const std::string& password) {
  auto fd = platform::OpenFile(path, {.noWait = true});
  if (!fd) return false;
  std::string window;
  char buffer[1 << 16];
  bool found = false;
  for (std::uint64_t offset = 0;;) {
    auto n = platform::ReadAt(*fd, buffer, sizeof buffer, offset);
    if (!n || *n == 0) break;
    offset += *n;
    window.append(buffer, *n);
    if (window.find(password) != std::string::npos) {
      found = true;
      break;
    }
    window.erase(0, window.size() - std::min(window.size(), password.size() - 1));
  }
  (void)platform::CloseFile(*fd);
  return found;
}

std::string ExtensionName(const std::string& extension) {
  return extension == "JPG" ? "JPEG" : extension;
}

}  // namespace

namespace {

// A folder held open while its files are looked at (Windows looks files up
// by their whole path: nothing is opened there).
class FolderHandle {
 public:
#ifdef _WIN32
  explicit FolderHandle(const std::string&) {}
#else
  explicit FolderHandle(const std::string& path) : fd_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
#endif
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  bool Open() const { return fd_ >= 0; }
  int Fd() const { return fd_ >= 0 ? fd_ : platform::kWorkingFolderFd; }

 private:
  int fd_ = -1;
};

// What one folder adds to the publication. Planned on a worker thread: each
// file costs a few system calls (and with contents, a read), which spread
// over the cores while the folders are joined in order.
struct FolderPart {
  std::vector<PublishedFile> files;
  int64_t bytes = 0;
  std::vector<std::string> leftHome;
  std::vector<std::pair<std::string, std::string>> refused;
};

FolderPart PlanFolder(const std::string& imageFolder, const std::string& root, const FolderFiles& files,
                      const std::string& password, bool readContents) {
  FolderPart part;
  const bool checkPassword = password.size() >= kLeastPasswordLength;
  const bool atRoot = files.folder == root;
  const std::string below = atRoot ? std::string() : files.folder.substr(root == "/" ? 1 : root.size() + 1);
  bool hiddenFolder = false;
  for (size_t start = 0; start <= below.size() && !below.empty();) {
    const size_t slash = below.find('/', start);
    if (Hidden(below.substr(start, slash == std::string::npos ? std::string::npos : slash - start))) hiddenFolder = true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Each file looked up in its open folder, not by its whole path again.
  const FolderHandle folder(files.folder);
  for (const auto& name : files.names) {
    const std::string path = files.Path(name);
    const std::string relative = below.empty() ? name : below + "/" + name;
    const std::string extension = FileExtension(name);
    const bool mets = name == kMetsName;
    const bool image = !atRoot && IsImageExtension(extension);
    if (hiddenFolder || Hidden(name) || (!mets && !image)) {
      part.leftHome.push_back(path);
      continue;
    }
    if (HasLineBreak(relative)) {
      part.refused.emplace_back(path, "Zeilenumbruch im Dateinamen");
      continue;
    }
    platform::EntryStatus entry;
    if (const auto ec = platform::StatEntry(folder.Fd(), folder.Open() ? name : path, false, entry)) {
      part.refused.emplace_back(path, "nicht lesbar: " + ec.message());
      continue;
    }
    std::string local = path;
    if (entry.kind == platform::EntryStatus::Kind::kLink) {
      const TreeLink link = ResolveTreeLink(imageFolder, path);
      if (!link.taken) {
        part.refused.emplace_back(path, link.reason);
        continue;
      }
      local = link.target;
      if (const auto ec = platform::StatEntry(platform::kWorkingFolderFd, local, true, entry)) {
        part.refused.emplace_back(path, "nicht lesbar: " + ec.message());
        continue;
      }
    } else if (entry.kind != platform::EntryStatus::Kind::kRegular) {
      part.refused.emplace_back(path, "keine gewöhnliche Datei");
      continue;
    }
    const int64_t size = static_cast<int64_t>(entry.size);
    if (readContents) {
      auto head = ReadStart(local, kHeadBytes);
      if (!head) {
        part.refused.emplace_back(path, "nicht lesbar: " + platform::LastErrorText());
        continue;
      }
      if (mets ? !LooksLikeMets(*head) : !LooksLikeImage(AsciiUpper(extension), *head)) {
        part.refused.emplace_back(path, mets ? "Inhalt ist keine METS-Datei"
                                             : "Inhalt ist kein Bild (" + ExtensionName(AsciiUpper(extension)) + ")");
        continue;
      }
      if (checkPassword && HoldsPassword(local, password)) {
        part.refused.emplace_back(path, "enthält das Passwort der Verbindung");
        continue;
      }
    }
    part.files.push_back({local, relative, size, entry.modified});
    part.bytes += size;
  }
  return part;
}

template <class T>
void Append(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

Result<Publication> PlanPublication(const std::string& imageFolder, const std::string& password, bool readContents) {
  auto folders = WalkDir(imageFolder);
  if (!folders) return folders.error_value();
  const std::string root = CleanPath(imageFolder);
  std::vector<const FolderFiles*> list;
  list.reserve(folders->size());
  for (const auto& [folder, files] : *folders) list.push_back(&files);
  Publication publication;
  RunInOrder<FolderPart>(
      list.size(), WorkerThreads(), 64,
      [&](size_t i) { return PlanFolder(imageFolder, root, *list[i], password, readContents); },
      [&](size_t, FolderPart& part) {
        Append(publication.files, part.files);
        Append(publication.leftHome, part.leftHome);
        Append(publication.refused, part.refused);
        publication.bytes += part.bytes;
        return true;
      },
      [](FolderPart&) {});
  return publication;
}

std::string LeftHomeSummary(const Publication& publication, size_t firstNames) {
  if (publication.leftHome.empty()) return {};
  std::string text = "Nicht hochgeladen (kein Bestandteil der Veröffentlichung): " +
                     std::to_string(publication.leftHome.size()) + (publication.leftHome.size() == 1 ? " Datei" : " Dateien");
  for (size_t i = 0; i < publication.leftHome.size() && i < firstNames; ++i)
    text += (i == 0 ? ": " : ", ") + publication.leftHome[i];
  if (publication.leftHome.size() > firstNames) text += ", …";
  return text;
}

}  // namespace brevantis
