/*
 * Works out paths from the environment afresh on each call, so a changed variable takes effect at
 * once; nothing is created or checked on disk.
 */
#include "config/user_dirs.hpp"

#include <cstdlib>

namespace brevantis::config {

Result<std::filesystem::path> UserConfigDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
  return Error::NotFound("neither $XDG_CONFIG_HOME nor $HOME are defined");
}

Result<std::filesystem::path> ProgramConfigDir() {
  auto base = UserConfigDir();
  if (!base) return base;
  return *base / "brevantis";
}

}  // namespace brevantis::config
