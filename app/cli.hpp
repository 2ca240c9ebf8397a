// Shared state of the command line: global options and the App that a
// command starts on demand. Task commands live in cli_<area>.cpp files and
// are collected in commands.hpp.
#pragma once

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "app/app.hpp"

namespace brevantis {

// Exit codes of the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // the operation answered an error
inline constexpr int kExitUsage = 2;    // unknown operation, malformed argument
inline constexpr int kExitInterrupted = 130;  // stopped by SIGINT or SIGTERM, as shells report it

class CliEnv {
 public:
  std::string home;      // --home / BREVANTIS_HOME; empty: the executable's folder
  bool verbose = false;  // --verbose
  int exitCode = kExitOk;

  // Creates and starts the App once. printEvents: events as JSON lines on
  // standard error (the "call" command); task commands print their own output.
  App& Start(bool printEvents);
  // The same with another front door (the web server, the window).
  App& StartWith(shell::Context frontDoor);

  // Ends the process with exitCode once the command is done: streams flushed
  // and the database closed, but the memory left to the system. Freeing a
  // large finding aid and session log piece by piece would take longer than
  // the rest of the exit. Sanitizer builds return to main instead, so that
  // leaks are still found.
  void Exit();

 private:
  std::unique_ptr<App> app_;
};

// The folder of the running executable.
Result<std::string> ExecutableFolder();

// True when standard error is a terminal (progress bars are drawn there).
bool StderrIsTerminal();

}  // namespace brevantis
