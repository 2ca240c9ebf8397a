#include "config/creation.hpp"

#include <utf8proc.h>

#include "base/read_file.hpp"
#include "config/store.hpp"
#include "config/store_state.hpp"
#include "dbhandler/uuid.hpp"
#include "functions/console.hpp"
#include "functions/events.hpp"

namespace brevantis::config {
namespace {

// The next code point, lower-cased; an invalid byte stands for itself.
utf8proc_int32_t NextLower(std::string_view text, std::size_t& pos) {
  utf8proc_int32_t cp = -1;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                  static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  if (n <= 0) {
    // Outside the code-point range, so it never equals a decoded character.
    const auto raw = 0x110000 + static_cast<unsigned char>(text[pos]);
    ++pos;
    return raw;
  }
  pos += static_cast<std::size_t>(n);
  return utf8proc_tolower(cp);
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size())
    if (NextLower(a, i) != NextLower(b, j)) return false;
  return i == a.size() && j == b.size();
}

Config CreateNewConfig() {
  Config config;
  config.Settings = std::make_shared<FileValues>(InitFV());
  config.Name = "Neue Konfiguration";
  config.Id = NewUUID();
  return config;
}

bool NewConfig(Config config) {
  const shell::Context ctx = detail::Current().ctx;
  EmitError(ctx, "Starte Speichervorgang");
  EmitProgress(ctx, 0, 0, 0, 0, "starte import");
  // Every way out clears the busy view again; a refused save must not leave
  // the pages covered.
  const FileValues* settings = config.Settings.get();
  if (config.Id.empty() || !settings || settings->EAD.empty() || settings->ImageFolder.empty() ||
      settings->InternetDir.empty()) {
    EmitProgressReset(ctx);
    return false;
  }
  if (!settings->EADPath.empty()) {
    auto file = ReadWholeFile(settings->EADPath);
    if (!file) {
      EmitError(ctx, file.error());
      console::Line("Error reading ead file: " + file.error());
      EmitProgressReset(ctx);
      return false;
    }
    if (!EqualIgnoringCase(*file, settings->EAD)) {
      EmitError(ctx,
                "EAD-Datei stimmt nicht mit der in der Konfiguration überein. Neue EAD wird in die "
                "Konfiguration übernommen.");
      // A private copy: the caller's record (and records sharing its
      // connection) stay as they were.
      auto updated = std::make_shared<FileValues>(*settings);
      updated->EAD = std::move(*file);
      config.Settings = std::move(updated);
    }
  }
  const bool stored = IngestConfig(config);
  EmitError(ctx, "Speichern beendet");
  EmitProgressReset(ctx);
  return stored;
}

bool ImportConfigs(const std::string& path) { return CheckFolder(path).ok(); }

}  // namespace brevantis::config
