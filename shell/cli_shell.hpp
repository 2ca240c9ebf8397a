// The command-line front door: events become one JSON line each on
// standard error, the choosers answer the empty text (no one to ask).
#pragma once

#include <mutex>

#include "shell/shell.hpp"

namespace brevantis::shell {

class CliShell : public Shell {
 public:
  // When quiet, events are not printed (task commands print their own output).
  explicit CliShell(bool printEvents = true) : printEvents_(printEvents) {}

  void Emit(const std::string& event, const nlohmann::ordered_json& argument) override;
  Result<std::string> OpenFile(const ChooserOptions& options) override;
  Result<std::string> OpenDirectory(const ChooserOptions& options) override;
  void Log(const std::string& text) override;

 private:
  bool printEvents_;
  std::mutex mutex_;
};

}  // namespace brevantis::shell
