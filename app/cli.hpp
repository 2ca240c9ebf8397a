// Shared state of the command line: global options and the App that a
// command starts on demand. Task commands live in cli_<area>.cpp files and
// are collected in commands.hpp.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "app/app.hpp"

namespace brevantis {

// Exit codes of the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // the operation answered an error
inline constexpr int kExitUsage = 2;    // unknown operation, malformed argument
inline constexpr int kExitInterrupted = 130;  // stopped by SIGINT or SIGTERM, as shells report it

// Writes text to standard error as the command line's own error lines: every
// line starts with "brevantis: ", so that people and scripts can tell them
// from what a command passes on from elsewhere (validate mirrors xmllint).
void PrintError(std::string_view text);

class CliEnv {
 public:
  std::string home;      // --home / BREVANTIS_HOME; empty: the executable's folder
  std::string homeFrom = "--home";  // where home came from, for messages
  bool verbose = false;  // --verbose
  bool quiet = false;    // -q/--quiet: nothing but errors and the requested data
  int exitCode = kExitOk;

  // Prints an error line and sets the exit code.
  void Fail(std::string_view text, int code = kExitFailed);
  // Where confirmations and summaries go: standard output, or nowhere with
  // --quiet. What a command was asked to show (a listing, a document) is
  // written to std::cout directly.
  std::ostream& Info();
  // Progress bars: on a terminal, and not with --quiet.
  bool ShowProgress() const;

  // Start for commands that only read what the home folder holds: a home
  // folder named by the user that does not exist is refused (nothing is
  // created) and nullptr answered, after saying so.
  App* StartReading();

  // The home folder: --home, BREVANTIS_HOME or the executable's folder.
  Result<std::string> HomeFolder() const;

  // Creates and starts the App once. printEvents: events as JSON lines on
  // standard error (the "call" command); task commands print their own output.
  App& Start(bool printEvents);
  // The same with another front door (the web server, the window).
  App& StartWith(front_door::Context frontDoor);

  // Ends the process with exitCode once the command is done: streams flushed
  // and the database closed, but the memory left to the system. Freeing a
  // large finding aid and session log piece by piece would take longer than
  // the rest of the exit. Sanitizer builds return to main instead, so that
  // leaks are still found.
  void Exit();

 private:
  std::unique_ptr<App> app_;
};

// Why the file at path cannot be read, in German ("existiert nicht", "ist
// ein Ordner", ...); empty when it can be opened for reading.
std::string FileProblem(const std::string& path);

// Why the text is no XML document the finding-aid reader takes, in German
// ("ist kein wohlgeformtes XML (Zeile 3)"); empty when it parses. The
// parser's own words stay out: they are English.
std::string XmlProblem(std::string_view text);

// The folder of the running executable.
Result<std::string> ExecutableFolder();

// True when standard error is a terminal (progress bars are drawn there).
bool StderrIsTerminal();

}  // namespace brevantis
