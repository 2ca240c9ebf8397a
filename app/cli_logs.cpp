// brevantis logs list | show ID | export ID, and brevantis dump
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>

#include "app/commands.hpp"
#include "base/local_time.hpp"
#include "logger/log_pages.hpp"
#include "logger/log_retention.hpp"
#include "logger/logs.hpp"

namespace brevantis {

App* StartReadingDatabase(CliEnv& env);  // cli_config.cpp

namespace {

// Errors of a log written before runs stored their count: counted from
// its entries, as the listing always did.
std::string CountedErrors(App& app, const std::string& sessionId) {
  auto log = ReadStoredLog(app.Storage(), sessionId);
  if (!log) return "?";
  std::size_t errors = 0;
  for (const auto& entry : log->GetContent()) errors += entry.Level == kLevelError ? 1 : 0;
  return std::to_string(errors);
}

// One line per run, newest first, with what the Fehlerprotokolle page shows
// of it: how it ended, its configuration and its errors. The summaries are
// read without decoding the entries, so a log of half a million entries
// costs no more than a short one.
void List(CliEnv& env) {
  App* started = StartReadingDatabase(env);
  if (!started) return;
  App& app = *started;
  auto logs = GetLogSummaries(app.FrontDoor(), app.Storage());
  if (!logs) {
    std::cout << "Keine Protokolle gespeichert.\n";
    return;
  }
  // setw counts bytes; "Einträge" has one two-byte letter.
  std::cout << std::left << std::setw(21) << "Datum" << std::setw(38) << "Session-ID" << std::setw(11) << "Einträge"
            << std::setw(8) << "Fehler" << std::setw(13) << "Ergebnis" << "Konfiguration\n";
  for (const auto& log : *logs) {
    const std::string errors = log.Errors ? std::to_string(*log.Errors) : CountedErrors(app, log.SessionID);
    // Logs of older runs do not know how their run ended nor its configuration.
    const std::string outcome = log.Outcome.empty() ? "-" : log.Outcome;
    const std::string name = log.Outcome.empty() ? "-" : log.Name.empty() ? "(ohne Namen)" : log.Name;
    std::cout << std::setw(21) << timefmt::ListingTime(log.Date) << std::setw(38) << log.SessionID << std::setw(10)
              << log.Entries << std::setw(8) << errors << std::setw(13) << outcome << name << "\n";
  }
}

// An entry's data as one line, as the log page shows it: "-" for nothing
// (null, false, an empty text, object or list), texts as they are, anything
// else as compact JSON.
std::string DataText(const Json& data) {
  if (data.is_string()) return data.get<std::string>().empty() ? "-" : data.get<std::string>();
  if (data.is_null() || data == false || ((data.is_object() || data.is_array()) && data.empty())) return "-";
  return data.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Show(CliEnv& env, const std::string& id, std::size_t offset, std::optional<std::size_t> count) {
  App* started = StartReadingDatabase(env);
  if (!started) return;
  App& app = *started;
  auto page = GetLogPage(app.Storage(), id, offset, count.value_or(std::numeric_limits<std::size_t>::max()));
  if (!page) {
    env.Fail(page.error());
    return;
  }
  std::cout << "Protokoll " << page->SessionID << " vom " << timefmt::ListingTime(page->Date) << ", " << page->Total << " Einträge\n";
  std::size_t index = page->Offset;
  for (const auto& entry : page->Entries) {
    std::cout << ++index << "\t" << entry.value("logLevel", Json("")).get<std::string>() << "\t"
              << entry.value("message", Json("")).get<std::string>() << "\t" << DataText(entry.value("data", Json()))
              << "\n";
  }
}

// The archive goes to logs/ in the home folder, or to the folder the user
// chose, which must exist: a mistyped folder is named rather than created.
void Export(CliEnv& env, const std::string& id, const std::string& out) {
  if (!out.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(out, ec)) {
      env.Fail("Der Ordner „" + out + "“ existiert nicht (--out).");
      return;
    }
  }
  App* started = StartReadingDatabase(env);
  if (!started) return;
  App& app = *started;
  auto found = ReadStoredLog(app.Storage(), id);
  if (!found) {
    env.Fail(found.error());
    return;
  }
  const std::filesystem::path folder = out.empty() ? app.Home() / "logs" : std::filesystem::path(out);
  const std::filesystem::path archive = folder / ArchiveName(*found);
  std::string failure;
  const bool written = out.empty() ? ExportLogs(app.FrontDoor(), app.Home(), *found, &failure)
                                   : ExportLogsTo(app.FrontDoor(), folder, *found, &failure);
  if (!written) {
    env.Fail("Das Logarchiv „" + archive.string() + "“ konnte nicht geschrieben werden: " + failure);
    return;
  }
  env.Info() << "Logarchiv geschrieben: " << archive.string() << "\n";
}

void Remove(CliEnv& env, const std::vector<std::string>& ids) {
  App* started = StartReadingDatabase(env);
  if (!started) return;
  std::vector<std::string> missing;
  auto removed = RemoveLogs(started->Storage(), ids, &missing);
  if (!removed) {
    env.Fail("Protokolle konnten nicht entfernt werden: " + removed.error());
    return;
  }
  env.Info() << "Protokolle entfernt: " << *removed << "\n";
  for (const auto& id : missing) env.Fail("Kein Fehlerprotokoll mit der Session-ID " + id);
}

void Keep(CliEnv& env, const std::string& text) {
  App* started = StartReadingDatabase(env);
  if (!started) return;
  if (text.empty()) {
    auto keep = GetLogRetention(started->Storage());
    if (!keep) return env.Fail(keep.error());
    std::cout << "Protokolle aufbewahren: " << (*keep ? "die letzten " + std::to_string(**keep) + " Läufe" : "alle")
              << "\n";
    return;
  }
  auto keep = ParseLogRetention(text);
  if (!keep) return env.Fail(keep.error(), kExitUsage);
  if (Status set = SetLogRetention(started->Storage(), *keep); !set)
    return env.Fail("Die Aufbewahrung konnte nicht gespeichert werden: " + set.error());
  env.Info() << "Protokolle aufbewahren: " << (*keep ? "die letzten " + std::to_string(**keep) + " Läufe" : "alle")
             << "\n";
}

void Dump(CliEnv& env) {
  App* started = StartReadingDatabase(env);
  if (!started) return;
  App& app = *started;
  std::error_code ec;
  const auto folder = std::filesystem::current_path(ec);
  std::filesystem::path written;
  const Status status = ec ? Status(Error::IOError(ec.message())) : DumpDB(app.FrontDoor(), app.Storage(), folder, &written);
  if (!status) {
    env.Fail("Der Datenbankexport in den Ordner „" + folder.string() + "“ ist fehlgeschlagen: " + status.error());
    return;
  }
  env.Info() << "Datenbankexport geschrieben: " << written.string() << "\n";
}

}  // namespace

void AddLogCommands(CLI::App& cli, CliEnv& env) {
  auto* logs = cli.add_subcommand("logs", "Gespeicherte Protokolle der Läufe");
  logs->require_subcommand(1);
  logs->add_subcommand("list", "Alle Protokolle auflisten, neueste zuerst")->callback([&env] { List(env); });
  auto* show = logs->add_subcommand("show", "Die Einträge eines Protokolls zeigen");
  struct ShowArgs {
    std::string id;
    std::size_t offset = 0;
    std::optional<std::size_t> count;
  };
  auto showArgs = std::make_shared<ShowArgs>();
  show->add_option("id", showArgs->id, "Session-ID des Protokolls")->required();
  show->add_option("--offset", showArgs->offset, "Ab diesem Eintrag (0 ist der erste)");
  show->add_option("--count", showArgs->count, "Höchstens so viele Einträge");
  show->callback([&env, showArgs] { Show(env, showArgs->id, showArgs->offset, showArgs->count); });
  auto* exportCmd = logs->add_subcommand("export", "Ein Protokoll als ZIP-Archiv schreiben (Standard: nach logs/)");
  auto id = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  exportCmd->add_option("id", *id, "Session-ID des Protokolls")->required();
  exportCmd->add_option("--out", *out, "Zielordner (muss vorhanden sein; Standard: logs/ im Ordner von --home)");
  exportCmd->callback([&env, id, out] { Export(env, *id, *out); });

  auto* remove = logs->add_subcommand("remove", "Protokolle entfernen");
  auto removeIds = std::make_shared<std::vector<std::string>>();
  remove->add_option("id", *removeIds, "Session-IDs der Protokolle")->required();
  remove->callback([&env, removeIds] { Remove(env, *removeIds); });
  auto* keep = logs->add_subcommand("keep", "Protokolle aufbewahren: alle oder die letzten N Läufe (ohne Wert: anzeigen)");
  auto keepText = std::make_shared<std::string>();
  keep->add_option("anzahl", *keepText, "„alle“ oder die Anzahl der Läufe, deren Protokolle bleiben");
  keep->footer("Ältere Protokolle werden beim Setzen und nach jedem Lauf entfernt. Standard: alle.");
  keep->callback([&env, keepText] { Keep(env, *keepText); });

  cli.add_subcommand("dump", "Die ganze Datenbank als Text in den aktuellen Ordner schreiben")->callback([&env] {
    Dump(env);
  });
}

}  // namespace brevantis
