/*
 * Under one mutex, a run's events become a stored last notice or a call to the progress drawer;
 * the terminal line writes to stderr, apart from results on stdout.
 */
#include "app/cli_task.hpp"

#include <algorithm>
#include <cstdio>

#include "config/store.hpp"

namespace brevantis {

void TaskShell::Emit(const std::string& event, const nlohmann::ordered_json& argument) {
  std::lock_guard lock(mutex_);
  if (event == "message" && argument.is_string()) {
    lastNotice_ = argument.get<std::string>();
  } else if (event == "progress" && drawer_) {
    // Runs with mutex_ held, so a drawer that calls Emit or LastNotice on this shell would
    // deadlock.
    drawer_(argument);
  }
}

std::string TaskShell::LastNotice() {
  std::lock_guard lock(mutex_);
  return lastNotice_;
}

void TerminalLine::Draw(const std::string& text) {
  if (!enabled_) return;
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void TerminalLine::Finish() {
  if (drawn_) std::fputc('\n', stderr);
  // Makes a second Finish, such as the destructor's, print nothing.
  drawn_ = false;
}

std::string TerminalLine::Bar(int64_t done, int64_t total) {
  constexpr int64_t kWidth = 30;
  // 50 of 100 fills 50 * 30 / 100 = 15 cells; a total of zero or less gives a full bar.
  const int64_t filled = total > 0 ? std::clamp<int64_t>(done * kWidth / total, 0, kWidth) : kWidth;
  return "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]";
}

Result<Config> StoredConfigByIdOrName(const config::Store& store, const std::string& idOrName) {
  auto id = store.ResolveId(idOrName);
  if (!id) return id.error_value();
  if (auto config = store.GetConfigById(*id)) return *config;
  return Error::Corruption("Die Konfiguration " + *id + " kann nicht gelesen werden");
}

}  // namespace brevantis
