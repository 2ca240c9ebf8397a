#include "app/cli_task.hpp"

#include "config/store.hpp"

namespace brevantis {

void TaskShell::Emit(const std::string& event, const nlohmann::ordered_json& argument) {
  std::lock_guard lock(mutex_);
  if (event == "message" && argument.is_string()) {
    lastNotice_ = argument.get<std::string>();
  } else if (event == "progress" && drawer_) {
    drawer_(argument);
  }
}

std::string TaskShell::LastNotice() {
  std::lock_guard lock(mutex_);
  return lastNotice_;
}

Result<Config> StoredConfigByIdOrName(const std::string& idOrName) {
  if (auto byId = config::GetConfigById(idOrName)) return *byId;
  const auto named = config::FindConfigsByName(idOrName);
  if (named.size() == 1) return named.front();
  if (named.empty()) return Error{"Keine Konfiguration mit der ID oder dem Namen \"" + idOrName + "\" gefunden"};
  return Error{"Mehrere Konfigurationen heißen \"" + idOrName + "\"; bitte die ID angeben"};
}

}  // namespace brevantis
