// The command line's task commands; each area adds its own in a
// cli_<area>.cpp file and is listed here once.
#pragma once

#include <CLI/CLI.hpp>

#include "app/cli.hpp"

namespace brevantis {

void AddCallCommand(CLI::App& cli, CliEnv& env);
void AddConfigCommands(CLI::App& cli, CliEnv& env);
void AddLogCommands(CLI::App& cli, CliEnv& env);
void AddEadCommands(CLI::App& cli, CliEnv& env);
void AddGenerateCommands(CLI::App& cli, CliEnv& env);
void AddTransferCommands(CLI::App& cli, CliEnv& env);
void AddUpdateCommands(CLI::App& cli, CliEnv& env);
void AddServeCommand(CLI::App& cli, CliEnv& env);
void AddDatabaseCommands(CLI::App& cli, CliEnv& env);
// The desktop window; answers the exit code.
int RunWindow(CliEnv& env);

inline void AddAllCommands(CLI::App& cli, CliEnv& env) {
  AddCallCommand(cli, env);
  AddConfigCommands(cli, env);
  AddLogCommands(cli, env);
  AddEadCommands(cli, env);
  AddGenerateCommands(cli, env);
  AddTransferCommands(cli, env);
  AddUpdateCommands(cli, env);
  AddServeCommand(cli, env);
  AddDatabaseCommands(cli, env);
}

}  // namespace brevantis
