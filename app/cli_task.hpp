// Pieces shared by the task commands (generate, upload, test-connection):
// a front door that keeps the run's last notice for the command's own
// output, and the look-up of a stored configuration by id or name.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "config/store.hpp"
#include "core/front_door.hpp"
#include "types/settings/config.hpp"

namespace brevantis {

class TaskShell : public front_door::FrontDoor {
 public:
  // Called with every "progress" event's payload, under the shell's lock.
  using ProgressDrawer = std::function<void(const nlohmann::ordered_json&)>;

  explicit TaskShell(ProgressDrawer drawer = {}) : drawer_(std::move(drawer)) {}

  void Emit(const std::string& event, const nlohmann::ordered_json& argument) override;
  Result<std::string> OpenFile(const front_door::ChooserOptions&) override { return std::string(); }
  Result<std::string> OpenDirectory(const front_door::ChooserOptions&) override { return std::string(); }
  void Log(const std::string&) override {}

  std::string LastNotice();

 private:
  ProgressDrawer drawer_;
  std::mutex mutex_;
  std::string lastNotice_;
};

// One line on a terminal, redrawn in place: the task commands' progress bars.
class TerminalLine {
 public:
  explicit TerminalLine(bool enabled) : enabled_(enabled) {}
  ~TerminalLine() { Finish(); }

  bool enabled() const { return enabled_; }
  void Draw(const std::string& text);
  // Ends the line when something was drawn.
  void Finish();

  // "[#####.....]" for done of total.
  static std::string Bar(int64_t done, int64_t total);

 private:
  bool enabled_;
  bool drawn_ = false;
};

// The stored configuration that the text names (identifier, unique
// identifier beginning or name); a German message when there is none or
// more than one.
Result<Config> StoredConfigByIdOrName(const config::Store& store, const std::string& idOrName);

}  // namespace brevantis
