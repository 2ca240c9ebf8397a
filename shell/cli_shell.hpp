// The command-line front door: events become one JSON line each on
// standard error, the choosers answer the empty text (no one to ask).
#pragma once

#include <mutex>

#include "core/front_door.hpp"

namespace brevantis::shell {

class CliShell : public front_door::FrontDoor {
 public:
  // When quiet, events are not printed (task commands print their own output).
  explicit CliShell(bool printEvents = true) : printEvents_(printEvents) {}

  void Emit(const std::string& event, const nlohmann::ordered_json& argument) override;
  // The notice's line carries "level" beside "event" and "data".
  void EmitNotice(const std::string& text, const std::string& level) override;
  Result<std::string> OpenFile(const front_door::ChooserOptions& options) override;
  Result<std::string> OpenDirectory(const front_door::ChooserOptions& options) override;
  void Log(const std::string& text) override;

 private:
  void Print(const nlohmann::ordered_json& line);
  bool printEvents_;
  std::mutex mutex_;
};

}  // namespace brevantis::shell
