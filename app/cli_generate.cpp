// brevantis generate (--config ID-OR-NAME | --settings FILE.yaml): one METS
// generation with a progress bar on a terminal and a summary at the end.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli_german.hpp"
#include "app/cli_task.hpp"
#include "app/commands.hpp"
#include "app/operations_mets.hpp"
#include "base/read_file.hpp"
#include "types/mets/mets.hpp"

namespace brevantis {
namespace {

// Folders done, total and elapsed time, at most ten times a second.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : line_(enabled), start_(std::chrono::steady_clock::now()) {}

  // Called for each progress report of the run. A disabled line returns before the clock is read.
  void Update(size_t done, size_t total) {
    if (!line_.enabled()) return;
    const auto now = std::chrono::steady_clock::now();
    // The last step is drawn however soon it comes, so the bar does not stop short: 3/10 arriving
    // 40 ms after the previous drawing is skipped, 10/10 is not.
    if (done != total && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
    char text[96];
    // Minutes are not carried into hours: 3725 seconds appear as 62:05. snprintf cuts the text at
    // the buffer's size instead of running past it.
    std::snprintf(text, sizeof text, " %zu/%zu Ordner  %02lld:%02lld", done, total,
                  static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    line_.Draw(TerminalLine::Bar(static_cast<int64_t>(done), static_cast<int64_t>(total)) + text);
  }

  void Finish() { line_.Finish(); }

 private:
  TerminalLine line_;
  std::chrono::steady_clock::time_point start_;
  // Starts at the clock's zero point, so that the first report is normally drawn at once.
  std::chrono::steady_clock::time_point lastDraw_{};
};

// The settings file's warnings (unknown keys, an unreadable eadpath) go to
// standard error; the run goes on without what they name.
Result<Config> SettingsFileConfig(const std::string& path, CliEnv& env) {
  // Error texts from here are complete sentences naming the file, because the generate callback
  // prints them as they are. The resulting Config carries settings but neither Id nor Name;
  // messages about it use the file path instead.
  const std::string named = "Die Einstellungsdatei „" + path + "“";
  if (const std::string problem = FileProblem(path); !problem.empty())
    return Error::NotFound(named + " " + problem + " (--settings).");
  auto values = std::make_shared<FileValues>(InitFV());
  std::vector<std::string> warnings;
  std::string error;
  if (!values->ReadFromDisk(path, &warnings, &error))
    return Error::InvalidArgument(named + " kann nicht gelesen werden: " + error);
  // Reached only when reading succeeded; after a failed read the error alone is shown.
  if (!env.quiet)
    for (const auto& warning : warnings) PrintError("Warnung: „" + path + "“: " + warning);
  Config config;
  config.Settings = std::move(values);
  return config;
}

// Where the settings came from, for error lines.
std::string SettingsSource(bool fromFile, const std::string& name) {
  return fromFile ? "Einstellungsdatei „" + name + "“" : "Konfiguration „" + name + "“";
}

// The error line of a run that failed. The run's texts are those the page
// shows; the line adds the setting they concern and where it came from.
std::string RunFailure(const Result<RunSummary>& run, const std::string& notice, const Config& config,
                       const std::string& source) {
  // Goes from the most specific explanation to the least: no settings, a busy run, unusable
  // settings, a missing image folder, an unreadable finding aid, and last the bare error. Call it
  // only for a run that failed, as it reads the error value.
  const FileValues* settings = config.Settings.get();
  // Must come first, since the branches below dereference the settings.
  if (!settings) return source + ": enthält keine Einstellungen.";
  // Another run in progress has nothing to do with these settings, so the line does not name their
  // source.
  if (run.IsBusy()) return run.error();
  const std::string& setting = run.error_value().setting;
  if (run.IsInvalidArgument()) {
    // The setting's name is widened where the name alone would not help: "ead" becomes "ead,
    // eadpath", since either can supply the finding aid, and "eadpath" also shows the path. Other
    // names stay, and an empty one leaves out the brackets.
    std::string key = setting;
    if (setting == "ead") key = "ead, eadpath";
    if (setting == "eadpath") key = "eadpath „" + settings->EADPath + "“ nicht lesbar";
    // The notice recorded during the run is preferred; the error's own text stands in when there
    // was none.
    return source + ": " + (notice.empty() ? run.error() : notice) + (key.empty() ? "." : " (" + key + ").");
  }
  if (run.IsNotFound() && setting == "imagefolder")
    return source + ": " + run.error() + " (imagefolder „" + settings->ImageFolder + "“ existiert nicht)";
  // The run's error does not say what is wrong with the file, so it is examined again here: first
  // whether it can be used at all, then whether it is empty, then whether it is well-formed XML.
  // If nothing turns up, the cause lies elsewhere and the bare error is returned.
  if (!settings->EADPath.empty()) {
    // A finding aid that cannot be read stops the run before anything is
    // written; say which file and why.
    std::string problem = FileProblem(settings->EADPath);
    if (problem.empty()) {
      auto text = ReadWholeFile(settings->EADPath);
      if (text && text->empty()) problem = "ist leer";
      else if (text) problem = XmlProblem(*text);
    }
    if (!problem.empty())
      return source + ": " + run.error() + ": Das Findbuch „" + settings->EADPath + "“ (eadpath) " + problem + ".";
  }
  return source + ": " + run.error();
}

// Brings its own line break or is wholly empty, so callers can stream it between two lines without
// a condition.
std::string FoldersWithoutImagesLine(const RunSummary& run) {
  if (run.foldersWithoutImages.empty()) return {};
  std::string list;
  for (const auto& folder : run.foldersWithoutImages) list += (list.empty() ? "" : ", ") + folder;
  return "Ordner ohne Bilder (keine METS-Datei, keine Verknüpfung): " + list + "\n";
}

// Writes straight to std::cout and so also appears with --quiet: the list is what a dry run is
// for.
void PrintDryRun(const RunSummary& run) {
  std::cout << "Probelauf: es wird nichts geschrieben.\n";
  for (const auto& unit : run.planned) {
    // One image gives "(1 Bild)", three images with two skipped files give "(3 Bilder, 2 nicht
    // übernommen)".
    std::cout << unit.metsFile << " (" << unit.images << (unit.images == 1 ? " Bild" : " Bilder");
    if (unit.skipped) std::cout << ", " << unit.skipped << " nicht übernommen";
    std::cout << ")\n  Signatur " << unit.signature << " -> " << unit.link << "\n";
  }
  std::cout << "METS-Dateien, die geschrieben würden: " << run.metsWritten << "\n"
            << "Verzeichnungseinheiten, die verknüpft würden: " << run.unitsLinked << "\n"
            << "Dateien übersprungen (kein zugelassener Bildtyp): " << run.filesSkipped << "\n"
            << FoldersWithoutImagesLine(run) << "Findbuch, das ersetzt würde: " << run.findingAid << "\n"
            << "Hinweis: XML-Kommentare des Findbuchs entfallen in der verknüpften Fassung; die Sicherungen\n"
            << "(" << run.findingAid << ".bak, .original) behalten sie.\n";
}

// This text promises behaviour that is carried out elsewhere: the order of backup and replacement,
// the single .original, and failure when a backup cannot be written. Keep it in step with the run.
constexpr const char* kGenerateFooter =
    "Das Findbuch (eadpath) wird an Ort und Stelle durch die verknüpfte Fassung ersetzt, erst nachdem die\n"
    "bisherige Fassung als <Name>.bak daneben gesichert ist (je Lauf einmal geschrieben). Die Fassung vor dem\n"
    "ersten Lauf bleibt einmalig als <Name>.original erhalten und wird nie überschrieben. Kann eine Sicherung\n"
    "nicht geschrieben werden oder ist das Findbuch schreibgeschützt, bleibt es unverändert und der Lauf schlägt\n"
    "fehl. Die verknüpfte Fassung enthält keine XML-Kommentare des Findbuchs mehr; sie bleiben in\n"
    "<Name>.original und <Name>.bak unverändert erhalten. Mit --no-backup wird das Findbuch ohne diese\n"
    "Sicherungen ersetzt (etwa wenn für sie kein Platz ist). Mit --dry-run wird nur geprüft und aufgelistet.";

}  // namespace

void AddGenerateCommands(CLI::App& cli, CliEnv& env) {
  auto* cmd = cli.add_subcommand("generate", "METS-Dateien erzeugen und im Findbuch verknüpfen");
  // The option values live in shared pointers because CLI11 writes them during the parse and the
  // callback reads them afterwards, both after this function has returned.
  auto configName = std::make_shared<std::string>();
  auto settingsFile = std::make_shared<std::string>();
  auto* byConfig = cmd->add_option("--config", *configName, "ID oder Name einer gespeicherten Konfiguration");
  auto* bySettings = cmd->add_option("--settings", *settingsFile, "Einstellungsdatei (YAML)");
  // The parser refuses both options together. That neither was given is noticed only in the
  // callback.
  byConfig->excludes(bySettings);
  bySettings->excludes(byConfig);
  auto dryRun = std::make_shared<bool>(false);
  cmd->add_flag("--dry-run", *dryRun,
                "nur zuordnen, zählen und auflisten, was geschrieben und verknüpft würde; nichts schreiben");
  auto noBackup = std::make_shared<bool>(false);
  cmd->add_flag("--no-backup", *noBackup,
                "das Findbuch ohne Sicherung (.bak, .original) ersetzen, etwa wenn für die Sicherung kein Platz ist");
  auto metsFormat = std::make_shared<std::string>();
  // The check accepts exactly the two named constants, so the callback need not test the value
  // again. An empty string means the option was not given.
  cmd->add_option("--mets-format", *metsFormat,
                  "Form der METS-Dateien für diesen Lauf, statt metsformat der Einstellungen: dfg-viewer oder legacy")
      ->check(OneOf({std::string(kMetsFormatDfgViewer), std::string(kMetsFormatLegacy)}));
  cmd->footer(kGenerateFooter);
  cmd->callback([&env, configName, settingsFile, byConfig, bySettings, dryRun, noBackup, metsFormat] {
    // Tested before env.Start, so a call without settings ends as a usage error before the
    // application is started.
    if (byConfig->count() == 0 && bySettings->count() == 0) {
      env.Fail("Bitte --config oder --settings angeben.", kExitUsage);
      PrintError("Hilfe: brevantis generate --help");
      return;
    }
    App& app = env.Start(false);
    auto config = byConfig->count() ? StoredConfigByIdOrName(app.Configs(app.FrontDoor()), *configName)
                                    : SettingsFileConfig(*settingsFile, env);
    if (!config) {
      env.Fail(config.error());
      return;
    }
    // A settings file is named by its path, a stored configuration by its name, or by its ID if
    // the name is empty. The lookup must have succeeded before this line, since config is
    // dereferenced.
    const std::string source = SettingsSource(bySettings->count() > 0,
                                              bySettings->count() ? *settingsFile : config->Name.empty() ? config->Id : config->Name);
    // A configuration without settings is passed on untouched; RunFailure has a sentence for that
    // case.
    if (!metsFormat->empty() && config->Settings) {
      // A copy: the stored configuration keeps its own setting.
      config->Settings = std::make_shared<FileValues>(DeepCopy(*config->Settings));
      config->Settings->MetsFormat = *metsFormat;
    }
    // Stands in for the page's task display. The run leaves its German notices here, and the last
    // one is used for the error line.
    auto recorder = std::make_shared<TaskShell>();
    ProgressBar bar(env.ShowProgress());
    // The progress callback refers to bar and the choices are positional: first the dry run, then
    // whether to write backups, hence the negated flag.
    const auto run =
        CreateMets(app, recorder, *config, [&](size_t done, size_t total) { bar.Update(done, total); },
                   RunChoices{*dryRun, !*noBackup});
    // Ends the progress line before anything else is printed, on failure as well, so that no
    // message lands on it.
    bar.Finish();

    if (!run) {
      // Settings the run could not work with are named by its German notice;
      // every other failure by the error itself.
      env.Fail(RunFailure(run, recorder->LastNotice(), *config, source));
      return;
    }
    env.exitCode = kExitOk;
    // A dry run ends here; the summary below speaks of files as written and would be untrue for
    // it.
    if (*dryRun) {
      PrintDryRun(*run);
      return;
    }
    // An empty backup path means none was written, and the wording then depends on whether
    // --no-backup asked for that. The line on the original appears only if this run reports one.
    env.Info() << "METS-Dateien geschrieben: " << run->metsWritten << "\n"
              << "Verzeichnungseinheiten verknüpft: " << run->unitsLinked << "\n"
              << "Dateien übersprungen (kein zugelassener Bildtyp): " << run->filesSkipped << "\n"
              << FoldersWithoutImagesLine(*run) << "Findbuch geschrieben nach: " << run->findingAid << "\n"
              << (run->backup.empty() ? std::string(*noBackup ? "Keine Sicherung des bisherigen Findbuchs geschrieben (--no-backup)"
                                                                  : "Keine Sicherung des bisherigen Findbuchs geschrieben")
                                      : "Bisheriges Findbuch gesichert als: " + run->backup)
              << "\n"
              << (run->original.empty() ? std::string()
                                        : "Unveränderte Fassung des Findbuchs gesichert als: " + run->original + "\n");
  });
}

}  // namespace brevantis
