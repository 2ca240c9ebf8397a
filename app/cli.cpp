#include "app/cli.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "functions/console.hpp"
#include "shell/cli_shell.hpp"

namespace brevantis {

Result<std::string> ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ec.message()};
  return exe.parent_path().string();
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void CliEnv::Exit() {
  if (app_ && app_->Storage()) (void)CloseDBStorage(*app_->Storage());
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#if !defined(__SANITIZE_ADDRESS__)
  std::_Exit(exitCode);
#endif
}

App& CliEnv::Start(bool printEvents) { return StartWith(std::make_shared<shell::CliShell>(printEvents)); }

App& CliEnv::StartWith(shell::Context frontDoor) {
  if (app_) return *app_;
  std::string folder = home;
  if (folder.empty()) {
    auto exe = ExecutableFolder();
    if (!exe) {
      console::Always(exe.error());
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
