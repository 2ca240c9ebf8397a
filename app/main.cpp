// Process entry: parses the command line and runs one command.
#include <cstdlib>
#include <iostream>

#include "app/cli_german.hpp"
#include "app/commands.hpp"
#include "core/console.hpp"

int main(int argc, char** argv) {
  using namespace brevantis;
  CliEnv env;
  if (const char* home = std::getenv("BREVANTIS_HOME")) {
    env.home = home;
    env.homeFrom = "BREVANTIS_HOME";
  }

  CLI::App cli{"Brevantis erzeugt METS-Dateien für die Verzeichnungseinheiten eines Findbuchs."};
  UseGermanHelp(cli);
  cli.set_version_flag("--version", VersionTitle(), "Zeigt die Version und beendet das Programm");
  auto* home = cli.add_option("--home", env.home, "Ordner mit config.db und logs/ (Standard: Ordner des Programms)");
  auto* verbose = cli.add_flag("--verbose", env.verbose, "Diagnosezeilen auf der Standardfehlerausgabe");
  auto* quiet = cli.add_flag("-q,--quiet", env.quiet,
                             "Nur Fehler und die verlangten Daten ausgeben: keine Fortschrittsanzeige, keine Meldungen");
  verbose->excludes(quiet);
  quiet->excludes(verbose);
  cli.parse_complete_callback([&env, home] {
    if (home->count() > 0) env.homeFrom = "--home";
    console::SetVerbose(env.verbose);
  });
  AddAllCommands(cli, env);
  FinishGermanHelp(cli);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return cli.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    for (const auto& line : ParseErrorLines(e, cli)) PrintError(line);
    return kExitUsage;
  }
  if (cli.get_subcommands().empty()) env.exitCode = RunWindow(env);
  env.Exit();
  return env.exitCode;
}
