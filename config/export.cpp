/*
 * Writes a stored configuration as a YAML file under a name derived from its own. ExportConfig
 * hands the work to Export and turns its result into one notice, so each way out of Export tells
 * the user exactly once. Export looks up the record, builds the YAML, and offers WriteNewFile one
 * name after another until one is free.
 */
#include "config/export.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/atomic_file.hpp"
#include "base/trim.hpp"
#include "core/events.hpp"
#include "core/platform.hpp"

namespace brevantis::config {
namespace {

// Bounds the search for a free name, so a folder full of such files ends in an error.
constexpr int kMaxSuffix = 10000;

// The parameter must be unsigned: as signed char the bytes of "Ü" would be negative, fall below
// 0x20 and be replaced.
bool Unwanted(unsigned char c) {
  return c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr;
}

// Creates path exclusively and writes bytes into it. Exists when a file of
// that name is there already; a file that cannot be written whole is
// removed again.
Status WriteNewFile(const std::string& path, std::string_view bytes) {
  auto file = platform::OpenFile(path, {.write = true, .create = true, .exclusive = true, .mode = 0666});
  if (!file) {
    // Kept apart from other errors because Export goes on to the next number on Exists and gives
    // up on anything else.
    if (file.IsExists()) return Error::Exists(path);
    return file.error_value();
  }
  Status written = platform::WriteAt(*file, bytes.data(), bytes.size(), 0);
  Status closed = platform::CloseFile(*file);
  if (!written || !closed) {
    std::error_code ec;
    std::filesystem::remove(platform::PathFromUtf8(path), ec);
    const std::string& message = !written ? written.error_value().message : closed.error_value().message;
    // Keeps the part from the first ": " on, so "open x: denied" becomes "write PATH: denied".
    // Without a ": " nothing is appended.
    return Error::IOError("write " + path + message.substr(std::min(message.find(": "), message.size())));
  }
  return {};
}

Result<std::string> Export(const Store& store, std::string_view id, const std::string& folder, bool withText) {
  auto found = store.GetConfigById(id);
  if (!found) return Error::NotFound("Keine Konfiguration mit der ID " + std::string(id));
  FileValues values = found->Settings ? *found->Settings : InitFV();
  // Without the text the file stays small; the import reads eadpath instead.
  if (!withText) values.EAD.clear();
  // The password is not removed here; ToYaml has to leave it out.
  const std::string yaml = ToYaml(values);
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec))
    return Error::NotFound("Ordner nicht gefunden: " + folder);
  const std::string stem = SettingsFileStem(found->Name);
  for (int n = 1; n <= kMaxSuffix; ++n) {
    // The first file has no number: "Archiv.yaml", then "Archiv_2.yaml". Creating exclusively,
    // instead of asking first whether the name is free, leaves no gap in which another program
    // could take it.
    const std::string name = n == 1 ? stem + ".yaml" : stem + "_" + std::to_string(n) + ".yaml";
    const std::string path = platform::PathToUtf8(platform::PathFromUtf8(folder) / platform::PathFromUtf8(name));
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
  // Trimmed after replacing: "../../etc/passwd" becomes ".._.._etc_passwd" and then
  // "_.._etc_passwd".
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
