// brevantis configs list | show ID | import PATH... | export ID FOLDER | remove ID | clone ID
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>

#include "app/commands.hpp"
#include "appdb/lock_holder.hpp"
#include "config/creation.hpp"
#include "config/export.hpp"
#include "config/store.hpp"
#include "core/platform.hpp"
#include "base/local_time.hpp"
#include "types/settings/settings_help.hpp"

namespace brevantis {

// Shared with the log commands: false (and exit code 1) when start-up could
// not open the database.
bool RequireDatabase(const App& app, CliEnv& env) {
  // An empty Storage means that Startup failed to open the database. The reasons below are tried
  // from the most certain to the least: the error recorded at start-up, then the process holding
  // the lock, then a second attempt at opening.
  if (app.Storage()) return true;
  const std::filesystem::path file = app.Home() / "config.db";
  // The reason is told straight away: the usual one is a window or a
  // `serve` left open, which the user can close once named.
  std::string reason;
  // A damaged file was told with its page when it was opened.
  if (const auto& opened = app.DatabaseError(); opened && opened->code == ErrorCode::kCorruption) {
    reason = opened->message;
  } else if (const auto pid = LockHolderPid(file)) {
    reason = "sie wird von einer anderen Brevantis-Instanz verwendet (PID " + std::to_string(*pid) +
             "); bitte das Fenster oder „brevantis serve“ beenden";
  } else if (auto again = OpenDBStorage(file, std::chrono::milliseconds(1)); !again) {
    // The second attempt waits only 1 ms for the lock, as start-up has already waited its full
    // time. Busy here means that somebody holds the file although no PID could be found.
    reason = again.IsBusy() ? "sie wird von einer anderen Brevantis-Instanz verwendet" : again.error();
  } else {
    (void)CloseDBStorage(**again);
    // The second attempt succeeded, so the obstacle is gone. Its handle was only a probe and is
    // closed again; the App still has no storage, which is why the user has to repeat the command.
    reason = "sie war beim Start belegt; bitte den Befehl wiederholen";
  }
  env.Fail(std::string(kDbNotOpenMessage) + " (" + platform::PathToUtf8(file) + ": " + reason + ")");
  return false;
}

// The App for a command that only reads the home folder, with its
// database; nullptr after telling the user why not.
App* StartReadingDatabase(CliEnv& env) {
  // Both steps print their own error and set the exit code, so callers just return on nullptr. The
  // order matters: StartReading may answer nullptr, and RequireDatabase needs an App.
  App* app = env.StartReading();
  if (!app || !RequireDatabase(*app, env)) return nullptr;
  return app;
}

namespace {

// Leaves the code at its default, kExitFailed. As it returns void, the commands below can report
// and leave in one statement: return Fail(...).
void Fail(CliEnv& env, const std::string& text) { env.Fail(text); }

// The identifier of the configuration the user named (identifier, unique
// identifier beginning or name); empty after telling the user why not.
std::string Resolve(const App& app, CliEnv& env, const std::string& text) {
  // The empty text can serve as the failure sign because the error is printed here. Callers must
  // stop on it without a second message, and must not hand it on to the store.
  auto id = app.Configs(app.FrontDoor()).ResolveId(text);
  if (!id) {
    Fail(env, id.error());
    return {};
  }
  return *id;
}

void List(CliEnv& env) {
  App* started = StartReadingDatabase(env);
  if (!started) return;
  App& app = *started;
  auto list = app.Configs(app.FrontDoor()).GetConfigs();
  if (!list) {
    std::cout << "Keine Konfigurationen gespeichert.\n";
    return;
  }
  // std::left stays in force for the rows that follow, but setw covers only the next output, so
  // every row repeats the widths 38 and 22 to stay under these headings.
  std::cout << std::left << std::setw(38) << "ID" << std::setw(22) << "Gespeichert" << "Name\n";
  for (const auto& entry : *list) {
    // An entry can be null. It still gets a row, so that the number of rows matches what the store
    // answered and the user learns of the unreadable one.
    if (!entry) {
      std::cout << std::setw(38) << "?" << std::setw(22) << "" << "(nicht lesbar)\n";
      continue;
    }
    std::cout << std::setw(38) << entry->Id << std::setw(22) << timefmt::ListingTime(entry->CreatedAt) << entry->Name << "\n";
  }
}

// Prints a short head, then the settings as YAML. The id is resolved first, so the configuration
// can be named by its beginning or its name; the error below then shows the full identifier.
void Show(CliEnv& env, const std::string& text) {
  App* started = StartReadingDatabase(env);
  if (!started) return;
  App& app = *started;
  const std::string id = Resolve(app, env, text);
  if (id.empty()) return;
  auto found = app.Configs(app.FrontDoor()).GetConfigById(id);
  if (!found) return Fail(env, "Die Konfiguration " + id + " kann nicht gelesen werden.");
  std::cout << "Name: " << found->Name << "\n"
            << "ID: " << found->Id << "\n"
            << "Gespeichert: " << timefmt::ListingTime(found->CreatedAt) << "\n";
  if (!found->Settings) {
    std::cout << "(keine Einstellungen)\n";
    return;
  }
  // The finding aid can be megabytes long: name it instead of printing it.
  FileValues settings = DeepCopy(*found->Settings);
  // The password is reported only as set or not set, never by its value. The length of the finding
  // aid has to be taken here, before the text is cleared.
  std::cout << "EAD: " << (settings.EADPath.empty() ? "-" : settings.EADPath) << " (" << settings.EAD.size()
            << " Zeichen)\n"
            << "FTP-Passwort: " << (settings.Conn().FTPPass.empty() ? "nicht gesetzt" : "gesetzt") << "\n\n";
  // Only the copy loses its text, which keeps the finding aid out of the YAML below; the settings
  // in found stay as they were read.
  settings.EAD.clear();
  std::cout << ToYaml(settings);
}

// Imports one settings file and says what became of it. False: the file
// could not be read or stored.
bool ImportOne(const config::Store& store, const std::string& file, const std::optional<std::string>& name,
               CliEnv& env) {
  // Checked before the store sees the file, so that the user gets the German reason from
  // FileProblem. Three stages can fail: reading here, the import's status, and a report without an
  // id.
  if (const std::string problem = FileProblem(file); !problem.empty()) {
    Fail(env, "Nicht importiert: " + file + ": die Datei " + problem);
    return false;
  }
  config::ImportReport report;
  // Without --name a null pointer is passed, which is distinct from an empty name. The report is
  // filled by the call; its warnings are printed before the status is looked at, so they also
  // appear when the import fails.
  const Status status = store.ImportSettingsFile(file, &report, name ? &*name : nullptr);
  // The same warnings as generate --settings gives for the same file.
  if (!env.quiet)
    for (const auto& warning : report.warnings) PrintError("Warnung: „" + file + "“: " + warning);
  if (!status) {
    Fail(env, "Nicht importiert: " + file + ": " + status.error());
    return false;
  }
  // A good status alone is not enough: without an id no configuration came of the file, and
  // report.reason says why. This counts as a failure too.
  if (report.id.empty()) {
    Fail(env, "Nicht importiert: " + file + ": " + report.reason);
    return false;
  }
  env.Info() << "Konfiguration " << report.id << " aus " << file << " importiert.\n";
  return true;
}

// Each path is a settings file or a folder, whose settings files are all
// imported in name order; one that fails does not stop the others.
void Import(CliEnv& env, const std::vector<std::string>& paths, const std::optional<std::string>& name) {
  // Start rather than StartReading, since this command writes: a home folder named by the user is
  // created if it does not exist yet, where the reading commands refuse it.
  App& app = env.Start(false);
  if (!RequireDatabase(app, env)) return;
  const config::Store store = app.Configs(app.FrontDoor());
  std::vector<std::string> files;
  for (const auto& path : paths) {
    std::error_code ec;
    // A path that does not exist is no directory either, so it joins the files and is reported
    // later by ImportOne, in its turn.
    if (!std::filesystem::is_directory(path, ec)) {
      files.push_back(path);
      continue;
    }
    auto found = config::SettingsFilesIn(path);
    if (!found) {
      Fail(env, "Nicht importiert: " + found.error());
      continue;
    }
    // An empty folder is only mentioned, not treated as an error: the exit code stays unchanged,
    // and --quiet hides the line.
    if (found->empty()) env.Info() << "Nichts importiert aus " << path << ": keine Einstellungsdatei (.yaml, .yml, .xml) gefunden\n";
    files.insert(files.end(), found->begin(), found->end());
  }
  // Counted after folders are expanded and before anything is stored. A folder with one settings
  // file may be used with --name; one with three is refused and none of them is imported.
  if (name && files.size() > 1)
    return Fail(env, "--name braucht genau eine Einstellungsdatei, gefunden: " + std::to_string(files.size()));
  // The result of each import can be ignored, as the exit code keeps the failure: if the second of
  // three files fails, the third is still imported, and nothing here sets the code back to 0.
  for (const auto& file : files) ImportOne(store, file, name, env);
}

void Export(CliEnv& env, const std::string& text, const std::string& folder) {
  App* started = StartReadingDatabase(env);
  if (!started) return;
  App& app = *started;
  const std::string id = Resolve(app, env, text);
  if (id.empty()) return;
  auto path = config::ExportConfig(app.Configs(app.FrontDoor()), id, folder);
  // Only input/output errors are reworded; other errors, handled further down, keep their own
  // text.
  if (!path && path.IsIOError()) {
    // The system's reason is English; say what the user can act on.
    const bool denied = !platform::MayWrite(folder);
    // The permission is looked up only after the export has failed, to choose the wording. It does
    // not decide whether the export is tried.
    return Fail(env, "Export fehlgeschlagen: In den Ordner „" + folder + "“ kann nicht geschrieben werden" +
                         (denied ? " (fehlende Berechtigung)." : "."));
  }
  if (!path) return Fail(env, "Export fehlgeschlagen: " + path.error());
  env.Info() << "Konfiguration " << id << " exportiert: " << *path << "\n";
}

void Remove(CliEnv& env, const std::string& text) {
  App& app = env.Start(false);
  if (!RequireDatabase(app, env)) return;
  const std::string id = Resolve(app, env, text);
  if (id.empty()) return;
  // The answer has two layers: an error when the removal failed, or a truth value telling whether
  // a configuration with this id was there. Both must be checked before success is reported.
  const auto removed = app.Configs(app.FrontDoor()).RemoveConfigById(id);
  if (!removed) return Fail(env, "Die Konfiguration " + id + " konnte nicht entfernt werden: " + removed.error());
  if (!*removed) return Fail(env, "Keine Konfiguration mit der ID " + id + ".");
  env.Info() << "Konfiguration " << id << " entfernt.\n";
}

void Clone(CliEnv& env, const std::string& text) {
  App& app = env.Start(false);
  if (!RequireDatabase(app, env)) return;
  const std::string id = Resolve(app, env, text);
  if (id.empty()) return;
  const auto copy = app.Configs(app.FrontDoor()).CloneConfigById(id);
  if (!copy) return Fail(env, "Die Konfiguration " + id + " konnte nicht kopiert werden: " + copy.error());
  // Here the empty text plays the part that false plays in Remove: no error, but nothing to copy.
  // Otherwise the value is the identifier of the new copy.
  if (copy->empty()) return Fail(env, "Keine Konfiguration mit der ID " + id + ".");
  env.Info() << "Kopie von " << id << " angelegt: " << *copy << "\n";
}

void Rename(CliEnv& env, const std::string& text, const std::string& name) {
  App& app = env.Start(false);
  if (!RequireDatabase(app, env)) return;
  const std::string id = Resolve(app, env, text);
  if (id.empty()) return;
  // Only the configuration is looked up by Resolve; the new name goes to the store as typed, and a
  // refusal comes back as the status.
  if (const Status renamed = app.Configs(app.FrontDoor()).RenameConfigById(id, name); !renamed)
    return Fail(env, "Die Konfiguration " + id + " konnte nicht umbenannt werden: " + renamed.error());
  env.Info() << "Konfiguration " << id << " heißt jetzt „" << name << "“.\n";
}

}  // namespace

// The options write into shared values that the callbacks capture by copy, which keeps them alive
// after this function returns. env is captured by reference and must outlive the parser.
void AddConfigCommands(CLI::App& cli, CliEnv& env) {
  auto* configs = cli.add_subcommand("configs", "Gespeicherte Konfigurationen");
  // Exactly one subcommand per call. That is why show, export, remove, clone and rename can all
  // bind their first argument to the same id: only one of them fills it.
  configs->require_subcommand(1);
  auto id = std::make_shared<std::string>();

  configs->add_subcommand("list", "Alle Konfigurationen auflisten")->callback([&env] { List(env); });
  constexpr const char* kWhich = "ID, ID-Anfang (ab 6 Zeichen) oder Name der Konfiguration";
  auto* show = configs->add_subcommand("show", "Eine Konfiguration anzeigen (ohne Passwort)");
  show->add_option("id", *id, kWhich)->required();
  show->callback([&env, id] { Show(env, *id); });
  auto* import = configs->add_subcommand("import", "Einstellungsdateien importieren (Dateien oder alle eines Ordners)");
  auto paths = std::make_shared<std::vector<std::string>>();
  // Optional, so that a missing --name can be told from an empty one.
  auto name = std::make_shared<std::optional<std::string>>();
  import->add_option("paths", *paths, "Einstellungsdateien (.yaml, .yml, .xml) oder Ordner damit")->required();
  import->add_option("--name", *name, "Name der importierten Konfiguration (nur bei einer Datei)");
  import->callback([&env, paths, name] { Import(env, *paths, *name); });
  // Not called export, because that is a reserved word in C++.
  auto* exportCmd = configs->add_subcommand(
      "export", "Eine Konfiguration als Einstellungsdatei <Name>.yaml in einen Ordner schreiben (ohne Passwort)");
  auto target = std::make_shared<std::string>();
  exportCmd->add_option("id", *id, kWhich)->required();
  exportCmd->add_option("folder", *target, "Zielordner; eine vorhandene Datei wird nie ersetzt")->required();
  exportCmd->callback([&env, id, target] { Export(env, *id, *target); });
  auto* remove = configs->add_subcommand("remove", "Eine Konfiguration löschen");
  remove->add_option("id", *id, kWhich)->required();
  remove->callback([&env, id] { Remove(env, *id); });
  auto* clone = configs->add_subcommand("clone", "Eine Konfiguration kopieren");
  clone->add_option("id", *id, kWhich)->required();
  clone->callback([&env, id] { Clone(env, *id); });
  auto* rename = configs->add_subcommand("rename", "Eine Konfiguration umbenennen");
  // Separate from name above, which is optional and belongs to import; here the new name is
  // required.
  auto newName = std::make_shared<std::string>();
  rename->add_option("id", *id, kWhich)->required();
  rename->add_option("name", *newName, "Neuer Name")->required();
  rename->callback([&env, id, newName] { Rename(env, *id, *newName); });
  configs->add_subcommand("template", "Eine kommentierte Einstellungsdatei mit allen Schlüsseln ausgeben")
      ->callback([&env] {
        // Needs no App: neither the home folder nor the database is touched, so the template can
        // be printed while another instance holds the database.
        std::cout << SettingsTemplate();
        env.exitCode = kExitOk;
      });
}

}  // namespace brevantis
