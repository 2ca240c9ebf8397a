// The backend facade. Every bound operation is a method of App or reaches
// the subsystem through it; App lives for the whole process.
#pragma once

#include <filesystem>
#include <string>

#include "dbhandler/db_storage.hpp"
#include "functionality/mets_generator.hpp"
#include "logger/session_log.hpp"
#include "shell/shell.hpp"

namespace brevantis {

class App {
 public:
  // home: the folder that holds config.db and logs/.
  explicit App(std::filesystem::path home);

  // Called once by the front door before any bound call.
  void Startup(shell::Context context);

  bool CheckForConfigs() const { return true; }
  // Native choosers; the empty text when the user cancels or on error.
  std::string OpenFileDialog();
  std::string OpenDirectoryDialog();
  // Orderly end of the process with status 0: stops a running upload,
  // writes the current session log and closes the database first.
  [[noreturn]] void Quit();

  const std::filesystem::path& Home() const { return home_; }

  shell::Context ctx;
  MetsGenerator mets;
  // The open database; empty when start-up could not open it (the program
  // then runs on, and operations that need the database fail).
  std::shared_ptr<DBStorage> dbhandler;
  // The session log of the latest generation or connection test; may be empty.
  std::shared_ptr<SessionLog> logger;

 private:
  std::filesystem::path home_;
};

// The version line: "Brevantis v0.7.4 (stable <build date>)".
std::string VersionTitle();

}  // namespace brevantis
