// A front door for tests: records every event, answers the choosers with
// the empty text.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/front_door.hpp"

namespace brevantis::testing {

class RecordingShell : public front_door::FrontDoor {
 public:
  void Emit(const std::string& event, const nlohmann::ordered_json& argument) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, argument);
  }
  void EmitNotice(const std::string& text, const std::string& level) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back("message", text);
    levels_.emplace_back(text, level);
  }
  Result<std::string> OpenFile(const front_door::ChooserOptions&) override { return std::string(); }
  Result<std::string> OpenDirectory(const front_door::ChooserOptions&) override { return std::string(); }
  void Log(const std::string&) override {}

  std::vector<std::pair<std::string, nlohmann::ordered_json>> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The texts of the "message" events, in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& [event, argument] : Events())
      if (event == "message") out.push_back(argument.get<std::string>());
    return out;
  }
  // The notices with their levels, in order.
  std::vector<std::pair<std::string, std::string>> Notices() const {
    std::lock_guard lock(mutex_);
    return levels_;
  }
  // The level of the last notice with exactly this text; empty when none.
  std::string LevelOf(const std::string& text) const {
    std::string level;
    for (const auto& [notice, noticeLevel] : Notices())
      if (notice == text) level = noticeLevel;
    return level;
  }
  // The "progress" events' messages, in order.
  std::vector<std::string> ProgressMessages() const {
    std::vector<std::string> out;
    for (const auto& [event, argument] : Events())
      if (event == "progress") out.push_back(argument["Message"].get<std::string>());
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    levels_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
  std::vector<std::pair<std::string, std::string>> levels_;
};

}  // namespace brevantis::testing
