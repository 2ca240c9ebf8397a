/*
 * Reports events as single JSON lines on standard error and answers choosers without asking. Both
 * emit methods build an object and pass it to Print, which is the one place that writes events.
 */
#include "shell/cli_shell.hpp"

#include <cstdio>

#include "core/console.hpp"

namespace brevantis::shell {

void CliShell::Emit(const std::string& event, const nlohmann::ordered_json& argument) {
  if (!printEvents_) return;
  Print({{"event", event}, {"data", argument}});
}

void CliShell::EmitNotice(const std::string& text, const std::string& level) {
  if (!printEvents_) return;
  Print({{"event", "message"}, {"data", text}, {"level", level}});
}

void CliShell::Print(const nlohmann::ordered_json& line) {
  // Indent -1 keeps the object on one line, and invalid UTF-8 is replaced, since the default
  // handler would throw.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

Result<std::string> CliShell::OpenFile(const front_door::ChooserOptions&) { return std::string(); }

Result<std::string> CliShell::OpenDirectory(const front_door::ChooserOptions&) { return std::string(); }

void CliShell::Log(const std::string& text) { console::Line(text); }

}  // namespace brevantis::shell
