#include "config/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/atomic_file.hpp"
#include "base/trim.hpp"
#include "core/events.hpp"

namespace brevantis::config {
namespace {

constexpr int kMaxSuffix = 10000;

bool Unwanted(unsigned char c) {
  return c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr;
}

// Creates path exclusively and writes bytes into it. Exists when a file of
// that name is there already; a file that cannot be written whole is
// removed again.
Status WriteNewFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST) return Error::Exists(path);
    return Error::IOError("open " + path + ": " + std::strerror(err));
  }
  const bool written = WriteAll(fd, bytes);
  const int err = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(path.c_str());
    return Error::IOError("write " + path + ": " + std::strerror(written ? errno : err));
  }
  return {};
}

Result<std::string> Export(const Store& store, std::string_view id, const std::string& folder, bool withText) {
  auto found = store.GetConfigById(id);
  if (!found) return Error::NotFound("Keine Konfiguration mit der ID " + std::string(id));
  FileValues values = found->Settings ? *found->Settings : InitFV();
  // Without the text the file stays small; the import reads eadpath instead.
  if (!withText) values.EAD.clear();
  const std::string yaml = ToYaml(values);
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec))
    return Error::NotFound("Ordner nicht gefunden: " + folder);
  const std::string stem = SettingsFileStem(found->Name);
  for (int n = 1; n <= kMaxSuffix; ++n) {
    const std::string name = n == 1 ? stem + ".yaml" : stem + "_" + std::to_string(n) + ".yaml";
    const std::string path = (std::filesystem::path(folder) / name).string();
    Status written = WriteNewFile(path, yaml);
    if (written) return path;
    if (!written.IsExists()) return written.error_value();
  }
  return Error::Exists("Zu viele Dateien namens " + stem + "_….yaml in " + folder);
}

}  // namespace

std::string SettingsFileStem(std::string_view name) {
  std::string stem;
  stem.reserve(name.size());
  for (const char c : name) stem += Unwanted(static_cast<unsigned char>(c)) ? '_' : c;
  stem = std::string(Trim(stem, " \t."));
  return stem.empty() ? "Konfiguration" : stem;
}

Result<std::string> ExportConfig(const Store& store, std::string_view id, const std::string& folder, bool withText) {
  auto path = Export(store, id, folder, withText);
  if (path)
    Notify(store.Notices(), "Konfiguration exportiert: " + *path, Severity::Success);
  else
    Notify(store.Notices(), "Konfiguration konnte nicht exportiert werden: " + path.error(), Severity::Error);
  return path;
}

}  // namespace brevantis::config
