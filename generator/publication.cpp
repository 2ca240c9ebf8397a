#include "generator/publication.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <functional>
#include <regex>

#include "base/path.hpp"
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::string window;
  char buffer[1 << 16];
  bool found = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    window.append(buffer, static_cast<size_t>(n));
    if (window.find(password) != std::string::npos) {
      found = true;
      break;
    }
    window.erase(0, window.size() - std::min(window.size(), password.size() - 1));
  }
  ::close(fd);
  return found;
}

std::string ExtensionName(const std::string& extension) {
  return extension == "JPG" ? "JPEG" : extension;
}

}  // namespace

Result<Publication> PlanPublication(const std::string& imageFolder, const std::string& password) {
  auto folders = WalkDir(imageFolder);
  if (!folders) return folders.error_value();
  const std::string root = CleanPath(imageFolder);
  const bool checkPassword = password.size() >= kLeastPasswordLength;
  Publication publication;
  for (const auto& [folder, files] : *folders) {
    const bool atRoot = files.folder == root;
    const std::string below = atRoot ? std::string() : files.folder.substr(root == "/" ? 1 : root.size() + 1);
    bool hiddenFolder = false;
    for (size_t start = 0; start <= below.size() && !below.empty();) {
      const size_t slash = below.find('/', start);
      if (Hidden(below.substr(start, slash == std::string::npos ? std::string::npos : slash - start))) hiddenFolder = true;
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    for (const auto& name : files.names) {
      const std::string path = files.Path(name);
      const std::string relative = below.empty() ? name : below + "/" + name;
      const std::string extension = FileExtension(name);
      const bool mets = name == kMetsName;
      const bool image = !atRoot && IsImageExtension(extension);
      if (hiddenFolder || Hidden(name) || (!mets && !image)) {
        publication.leftHome.push_back(path);
        continue;
      }
      if (HasLineBreak(relative)) {
        publication.refused.emplace_back(path, "Zeilenumbruch im Dateinamen");
        continue;
      }
      struct stat entry {};
      if (::lstat(path.c_str(), &entry) != 0) {
        publication.refused.emplace_back(path, std::string("nicht lesbar: ") + std::strerror(errno));
        continue;
      }
      std::string local = path;
      if (S_ISLNK(entry.st_mode)) {
        const TreeLink link = ResolveTreeLink(imageFolder, path);
        if (!link.taken) {
          publication.refused.emplace_back(path, link.reason);
          continue;
        }
        local = link.target;
        if (::stat(local.c_str(), &entry) != 0) {
          publication.refused.emplace_back(path, std::string("nicht lesbar: ") + std::strerror(errno));
          continue;
        }
      } else if (!S_ISREG(entry.st_mode)) {
        publication.refused.emplace_back(path, "keine gewöhnliche Datei");
        continue;
      }
      auto head = ReadStart(local, kHeadBytes);
      if (!head) {
        publication.refused.emplace_back(path, std::string("nicht lesbar: ") + std::strerror(errno));
        continue;
      }
      if (mets ? !LooksLikeMets(*head) : !LooksLikeImage(AsciiUpper(extension), *head)) {
        publication.refused.emplace_back(path, mets ? "Inhalt ist keine METS-Datei"
                                                    : "Inhalt ist kein Bild (" + ExtensionName(AsciiUpper(extension)) + ")");
        continue;
      }
      if (checkPassword && HoldsPassword(local, password)) {
        publication.refused.emplace_back(path, "enthält das Passwort der Verbindung");
        continue;
      }
      const int64_t size = static_cast<int64_t>(entry.st_size);
      publication.files.push_back({local, relative, size, static_cast<int64_t>(entry.st_mtime)});
      publication.bytes += size;
    }
  }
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
