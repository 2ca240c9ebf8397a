/*
 * Works out a chooser's title and start folder, and keeps the last folder per purpose as one JSON
 * object in choosers.json. ChooseFor runs the whole round: options built from the remembered
 * folder, the front door's dialog, then the choice written back. No state is held in memory: each
 * call reads the file again, and a missing or unreadable one counts as an empty object, so the
 * chooser then starts at HomeFolder.
 */
#include "app/choosers.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "config/user_dirs.hpp"

namespace brevantis {

namespace {

namespace fs = std::filesystem;

std::string Title(bool folder, const std::string& purpose) {
  if (purpose == "ead") return "Ordner für die EAD-Datei öffnen";
  if (purpose == "images") return "Ordner für die Bilderdateien öffnen";
  if (purpose == "export") return "Ordner für den Export der Konfiguration wählen";
  return folder ? "Ordner öffnen" : "Datei öffnen";
}

fs::path RememberedFile() {
  auto dir = config::ProgramConfigDir();
  return dir ? *dir / "choosers.json" : fs::path();
}

// Parsing with exceptions off gives a discarded value for broken text. That is no object either,
// so callers can look up and assign keys without a check.
nlohmann::json Remembered() {
  const fs::path file = RememberedFile();
  if (file.empty()) return nlohmann::json::object();
  std::ifstream in(file);
  if (!in) return nlohmann::json::object();
  auto read = nlohmann::json::parse(in, nullptr, false);
  return read.is_object() ? read : nlohmann::json::object();
}

std::string HomeFolder() {
  std::error_code ec;
  if (const char* home = std::getenv("HOME"); home && *home && fs::is_directory(home, ec)) {
    const fs::path canonical = fs::weakly_canonical(home, ec);
    return ec ? std::string(home) : canonical.string();
  }
  auto dir = config::UserConfigDir();
  return dir ? dir->string() : "/";
}

}  // namespace

front_door::ChooserOptions ChooserOptionsForPurpose(bool folder, const std::string& purpose) {
  front_door::ChooserOptions options;
  options.title = Title(folder, purpose);
  options.startFolder = HomeFolder();
  const nlohmann::json remembered = Remembered();
  if (auto it = remembered.find(purpose); it != remembered.end() && it->is_string()) {
    std::error_code ec;
    // A remembered folder that has since been deleted is passed over, and the start folder set
    // above stays.
    if (fs::is_directory(it->get<std::string>(), ec)) options.startFolder = it->get<std::string>();
  }
  options.showHidden = true;
  options.canCreateFolders = false;
  return options;
}

void RememberChosen(bool folder, const std::string& purpose, const std::string& path) {
  if (path.empty() || purpose.empty()) return;
  const fs::path file = RememberedFile();
  if (file.empty()) return;
  // The whole object is read, one key replaced and everything written back, so the folders of
  // other purposes survive.
  nlohmann::json remembered = Remembered();
  // From a file chooser, /data/a/x.xml is kept as /data/a.
  remembered[purpose] = folder ? path : fs::path(path).parent_path().string();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Only a convenience: a folder that cannot be written keeps the old start.
  (void)WriteFileAtomically(file.string(), remembered.dump(2) + "\n", Durability::Cached);
}

Result<std::string> ChooseFor(const front_door::Context& ctx, bool folder, const std::string& purpose) {
  if (!ctx) return std::string();
  const auto options = ChooserOptionsForPurpose(folder, purpose);
  auto chosen = folder ? ctx->OpenDirectory(options) : ctx->OpenFile(options);
  if (!chosen) return chosen.error_value();
  RememberChosen(folder, purpose, *chosen);
  return *chosen;
}

}  // namespace brevantis
