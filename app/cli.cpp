#include "app/cli.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "base/read_file.hpp"
#include "core/console.hpp"
#include "core/platform.hpp"
#include "shell/cli_shell.hpp"
#include "types/ead/document.hpp"

namespace brevantis {

Result<std::string> ExecutableFolder() {
  auto exe = platform::ExecutablePath();
  if (!exe) return exe.error_value();
  return platform::PathToUtf8(platform::PathFromUtf8(*exe).parent_path());
}

namespace {

bool FolderIsWritable(const std::string& folder) {
  const std::string probe = folder + "/.brevantis-write-test." + std::to_string(platform::CurrentProcessId());
  auto file = platform::OpenFile(probe, {.write = true, .create = true, .exclusive = true});
  if (!file) return false;
  (void)platform::CloseFile(*file);
  std::error_code ec;
  std::filesystem::remove(platform::PathFromUtf8(probe), ec);
  return true;
}

// Where config.db and logs/ lie without --home: beside the program. On
// Windows a program installed where the user may not write (Program Files)
// keeps them in the user's application data folder instead.
Result<std::string> DefaultHome() {
  auto exe = ExecutableFolder();
  if (!exe) return exe;
#ifdef _WIN32
  if (!FolderIsWritable(*exe)) {
    const std::string appData = platform::UserDataFolder();
    if (appData.empty()) return Error::NotFound("%APPDATA% ist nicht gesetzt, und " + *exe + " ist schreibgeschützt");
    const std::string folder = appData + "\\Brevantis";
    std::error_code ec;
    std::filesystem::create_directories(platform::PathFromUtf8(folder), ec);
    console::Always("Daten in " + folder + " (der Ordner des Programms ist schreibgeschützt)");
    return folder;
  }
#else
  (void)&FolderIsWritable;
#endif
  return exe;
}

}  // namespace

#ifdef _WIN32
bool StderrIsTerminal() { return ::_isatty(::_fileno(stderr)) != 0; }
#else
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
#endif

std::string FileProblem(const std::string& path) { return FileReadProblem(path); }

std::string XmlProblem(std::string_view text) {
  auto parsed = EadDocument::Parse(text);
  if (parsed) return {};
  // A syntax error names its line; other failures (too large, entities
  // beyond the limit) do not.
  const int line = parsed.error_value().line;
  if (line > 0) return "ist kein wohlgeformtes XML (Zeile " + std::to_string(line) + ")";
  return "ist kein lesbares XML";
}

void PrintError(std::string_view text) {
  std::string out;
  size_t start = 0;
  do {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() || start == 0) {
      out += "brevantis: ";
      out += line;
      out += '\n';
    }
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
  } while (start <= text.size());
  std::cout.flush();  // output and errors in the order they happened
  std::cerr << out << std::flush;
}

void CliEnv::Fail(std::string_view text, int code) {
  PrintError(text);
  exitCode = code;
}

std::ostream& CliEnv::Info() {
  static std::ostream nowhere(nullptr);
  return quiet ? nowhere : std::cout;
}

bool CliEnv::ShowProgress() const { return !quiet && StderrIsTerminal(); }

App* CliEnv::StartReading() {
  if (!app_ && !home.empty()) {
    std::error_code ec;
    const auto status = std::filesystem::status(home, ec);
    if (!std::filesystem::exists(status)) {
      Fail("Der Ordner „" + home + "“ existiert nicht (" + homeFrom + ").");
      return nullptr;
    }
    if (!std::filesystem::is_directory(status)) {
      Fail("„" + home + "“ ist kein Ordner (" + homeFrom + ").");
      return nullptr;
    }
  }
  return &Start(false);
}

void CliEnv::Exit() {
  if (app_ && app_->Storage()) (void)CloseDBStorage(*app_->Storage());
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#if !defined(__SANITIZE_ADDRESS__)
  std::_Exit(exitCode);
#endif
}

App& CliEnv::Start(bool printEvents) {
  App& app = StartWith(std::make_shared<shell::CliShell>(printEvents));
  // A command on a damaged database stops here: what it read would be
  // partial, what it wrote would build on the damage.
  if (app.DatabaseDamaged()) {
    PrintError(app.DatabaseError()->message);
    std::cout.flush();
    std::exit(kExitFailed);
  }
  return app;
}

Result<std::string> CliEnv::HomeFolder() const {
  if (!home.empty()) return home;
  return ExecutableFolder();
}

App& CliEnv::StartWith(front_door::Context frontDoor) {
  if (app_) return *app_;
  std::string folder = home;
  if (folder.empty()) {
    auto exe = DefaultHome();
    if (!exe) {
      PrintError("Der Ordner des Programms ist nicht zu ermitteln: " + exe.error());
      std::exit(kExitFailed);
    }
    folder = *exe;
  } else {
    // A home folder named by the user may not exist yet; the database and
    // logs/ are created inside it.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  app_ = std::make_unique<App>(folder);
  app_->Startup(std::move(frontDoor));
  return *app_;
}

}  // namespace brevantis
