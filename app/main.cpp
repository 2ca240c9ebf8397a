// Process entry: parses the command line and runs one command.
#include <cstdlib>
#include <iostream>

#include "app/commands.hpp"
#include "functions/console.hpp"

int main(int argc, char** argv) {
  using namespace brevantis;
  CliEnv env;
  if (const char* home = std::getenv("BREVANTIS_HOME")) env.home = home;

  CLI::App cli{"Brevantis erzeugt METS-Dateien für die Verzeichnungseinheiten eines Findbuchs."};
  cli.set_version_flag("--version", VersionTitle());
  cli.add_option("--home", env.home, "Ordner mit config.db und logs/ (Standard: Ordner des Programms)");
  cli.add_flag("--verbose", env.verbose, "Diagnosezeilen auf der Standardfehlerausgabe");
  cli.parse_complete_callback([&env] { console::SetVerbose(env.verbose); });
  AddAllCommands(cli, env);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }
  if (cli.get_subcommands().empty()) env.exitCode = RunWindow(env);
  env.Exit();
  return env.exitCode;
}
