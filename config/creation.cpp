#include "config/creation.hpp"

#include "base/read_file.hpp"
#include "base/unicode.hpp"
#include "base/xml_text.hpp"
#include "config/store.hpp"
#include "appdb/uuid.hpp"
#include "core/console.hpp"
#include "core/events.hpp"

namespace brevantis::config {

Config CreateNewConfig() {
  Config config;
  config.Settings = std::make_shared<FileValues>(InitFV());
  config.Name = "Neue Konfiguration";
  config.Id = NewUUID();
  return config;
}

bool NewConfig(const Store& store, Config config, EadPathCheck check) {
  const front_door::Context& ctx = store.Notices();
  Notify(ctx, "Starte Speichervorgang", Severity::Info);
  EmitProgress(ctx, 0, 0, 0, 0, "starte import");
  // Every way out clears the busy view again; a refused save must not leave
  // the pages covered.
  const FileValues* settings = config.Settings.get();
  if (config.Id.empty() || !settings || settings->EAD.empty() || settings->ImageFolder.empty() ||
      settings->InternetDir.empty()) {
    EmitProgressReset(ctx);
    return false;
  }
  if (check == EadPathCheck::Compare && !settings->EADPath.empty()) {
    auto bytes = ReadWholeFile(settings->EADPath);
    if (!bytes) {
      Notify(ctx, bytes.error(), Severity::Error);
      EmitProgressReset(ctx);
      return false;
    }
    // The text holds the file's characters, whatever encoding it stores
    // them in: compared (and taken) as bytes, a file in ISO-8859-1 would
    // always differ and be stored as bytes that are no UTF-8.
    std::string file = XmlTextAsUtf8(std::move(*bytes));
    if (!EqualIgnoringCase(file, settings->EAD)) {
      Notify(ctx,
                "EAD-Datei stimmt nicht mit der in der Konfiguration überein. Neue EAD wird in die "
                "Konfiguration übernommen.", Severity::Warning);
      // A private copy: the caller's record (and records sharing its
      // connection) stay as they were.
      auto updated = std::make_shared<FileValues>(*settings);
      updated->EAD = std::move(file);
      config.Settings = std::move(updated);
    }
  }
  const Status stored = store.StoreConfig(std::move(config));
  if (!stored) console::Line(stored.error());
  Notify(ctx, "Speichern beendet", Severity::Success);
  EmitProgressReset(ctx);
  return stored.ok();
}

bool ImportConfigs(const Store& store, const std::string& path) { return store.CheckFolder(path).ok(); }

}  // namespace brevantis::config
