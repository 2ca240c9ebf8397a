// brevantis update check | install: the release update on the command line.
// Neither runs in the background: the command waits for the host's answer.
#include <iostream>

#include "app/cli_task.hpp"
#include "app/commands.hpp"
#include "app/operations_update.hpp"

namespace brevantis {
namespace {

// The check as the page's request (kind 2); prints what it found. False
// when it failed (the exit code is then set).
bool CheckAndPrint(CliEnv& env, App& app, const front_door::Context& ctx) {
  auto outcome = CheckForUpdates(app, ctx, kCheckOnRequest);
  if (!outcome) {
    env.Fail("Update-Prüfung fehlgeschlagen: " + outcome.error());
    return false;
  }
  if (*outcome == CheckOutcome::kNone) {
    std::cout << "Keine neuere Version verfügbar.\n";
  } else {
    const VersionType offered = UpgradeInfos(app);
    std::cout << "Neue Version " << offered.Version << " (Kanal " << offered.Channel << ", erstellt " << offered.Created
              << ")\n";
  }
  env.exitCode = kExitOk;
  return true;
}

}  // namespace

void AddUpdateCommands(CLI::App& cli, CliEnv& env) {
  auto* cmd = cli.add_subcommand("update", "Nach einer neueren Version suchen oder sie installieren");
  cmd->require_subcommand(1);

  cmd->add_subcommand("check", "Nach einer neueren, signierten Version suchen")->callback([&env] {
    App& app = env.Start(false);
    CheckAndPrint(env, app, std::make_shared<TaskShell>());
  });

  cmd->add_subcommand("install", "Die neuere Version prüfen und über dieses Programm installieren")->callback([&env] {
    App& app = env.Start(false);
    auto shell = std::make_shared<TaskShell>();
    if (!CheckAndPrint(env, app, shell) || !app.LastRelease()) return;
    Status installed = UpgradeApp(app, shell);
    if (!installed) {
      env.Fail(shell->LastNotice() + " " + installed.error());
      return;
    }
    env.Info() << shell->LastNotice() << "\n";
    env.exitCode = kExitOk;
  });
}

}  // namespace brevantis
