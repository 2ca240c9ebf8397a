// brevantis generate (--config ID-OR-NAME | --settings FILE.yaml): one METS
// generation with a progress bar on a terminal and a summary at the end.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "app/cli_task.hpp"
#include "app/commands.hpp"
#include "app/operations_mets.hpp"

namespace brevantis {
namespace {

// Folders done, total and elapsed time, at most ten times a second.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : line_(enabled), start_(std::chrono::steady_clock::now()) {}

  void Update(size_t done, size_t total) {
    if (!line_.enabled()) return;
    const auto now = std::chrono::steady_clock::now();
    if (done != total && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
    char text[96];
    std::snprintf(text, sizeof text, " %zu/%zu Ordner  %02lld:%02lld", done, total,
                  static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    line_.Draw(TerminalLine::Bar(static_cast<int64_t>(done), static_cast<int64_t>(total)) + text);
  }

  void Finish() { line_.Finish(); }

 private:
  TerminalLine line_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

Result<Config> SettingsFileConfig(const std::string& path) {
  auto values = std::make_shared<FileValues>(InitFV());
  if (!values->ReadFromDisk(path)) return Error::NotFound("Einstellungsdatei konnte nicht gelesen werden: " + path);
  Config config;
  config.Settings = std::move(values);
  return config;
}

}  // namespace

void AddGenerateCommands(CLI::App& cli, CliEnv& env) {
  auto* cmd = cli.add_subcommand("generate", "METS-Dateien erzeugen und im Findbuch verknüpfen");
  auto configName = std::make_shared<std::string>();
  auto settingsFile = std::make_shared<std::string>();
  auto* byConfig = cmd->add_option("--config", *configName, "ID oder Name einer gespeicherten Konfiguration");
  auto* bySettings = cmd->add_option("--settings", *settingsFile, "Einstellungsdatei (YAML)");
  byConfig->excludes(bySettings);
  bySettings->excludes(byConfig);
  cmd->callback([&env, configName, settingsFile, byConfig, bySettings] {
    if (byConfig->count() == 0 && bySettings->count() == 0) {
      std::cerr << "Bitte --config oder --settings angeben\n";
      env.exitCode = kExitUsage;
      return;
    }
    App& app = env.Start(false);
    auto config = byConfig->count() ? StoredConfigByIdOrName(app.Configs(app.FrontDoor()), *configName)
                                    : SettingsFileConfig(*settingsFile);
    if (!config) {
      std::cerr << config.error() << "\n";
      env.exitCode = kExitFailed;
      return;
    }
    auto recorder = std::make_shared<TaskShell>();
    ProgressBar bar(StderrIsTerminal());
    const auto run = CreateMets(app, recorder, *config, [&](size_t done, size_t total) { bar.Update(done, total); });
    bar.Finish();

    if (!run) {
      // Settings the run could not work with are named by its German notice;
      // every other failure by the error itself.
      const std::string notice = recorder->LastNotice();
      std::cerr << (run.IsInvalidArgument() && !notice.empty() ? notice : run.error()) << "\n";
      env.exitCode = kExitFailed;
      return;
    }
    std::cout << "METS-Dateien geschrieben: " << run->metsWritten << "\n"
              << "Verzeichnungseinheiten verknüpft: " << run->unitsLinked << "\n"
              << "Findbuch geschrieben nach: " << run->findingAid << "\n";
    env.exitCode = kExitOk;
  });
}

}  // namespace brevantis
