// Process entry: parses the command line and runs one command.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli_german.hpp"
#include "app/commands.hpp"
#include "core/console.hpp"
#include "core/platform.hpp"

int main(int argc, char** argv) {
  using namespace brevantis;
  platform::PrepareConsole();
  // The arguments as UTF-8, whatever the system handed over.
  std::vector<std::string> arguments = platform::Utf8Arguments(argc, argv);
  std::vector<char*> utf8Argv;
  // These pointers reach into the strings of arguments, which must stay unchanged until parsing is
  // over.
  for (auto& argument : arguments) utf8Argv.push_back(argument.data());
  utf8Argv.push_back(nullptr);
  CliEnv env;
  if (const auto home = platform::EnvironmentVariable("BREVANTIS_HOME")) {
    // A starting value only: --home writes to the same field and so wins.
    env.home = *home;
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
  // Runs once parsing is complete but before the chosen command's callback, so the command already
  // finds the verbosity set.
  cli.parse_complete_callback([&env, home] {
    // env.home may already hold the environment's value; the count tells whether --home was given.
    if (home->count() > 0) env.homeFrom = "--home";
    console::SetVerbose(env.verbose);
  });
  AddAllCommands(cli, env);
  FinishGermanHelp(cli);

  try {
    // A command's callback runs inside this call, not after it.
    cli.parse(static_cast<int>(arguments.size()), utf8Argv.data());
  } catch (const CLI::Success& e) {
    // Success derives from ParseError, so it is caught first; otherwise --help would end as a
    // usage error.
    return cli.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    for (const auto& line : ParseErrorLines(e, cli)) PrintError(line);
    return kExitUsage;
  }
  // Without a subcommand, parsing has run no command yet.
  if (cli.get_subcommands().empty()) env.exitCode = RunWindow(env);
  env.Exit();
  return env.exitCode;
}
