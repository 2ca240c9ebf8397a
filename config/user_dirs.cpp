#include "config/user_dirs.hpp"

#include "core/platform.hpp"

namespace brevantis::config {

Result<std::filesystem::path> UserConfigDir() {
  const std::string folder = platform::UserDataFolder();
  if (folder.empty()) return Error::NotFound("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return platform::PathFromUtf8(folder);
}

Result<std::filesystem::path> ProgramConfigDir() {
  auto base = UserConfigDir();
  if (!base) return base;
#ifdef _WIN32
  return *base / "Brevantis";  // %APPDATA%\Brevantis, as Windows programs name theirs
#else
  return *base / "brevantis";
#endif
}

}  // namespace brevantis::config
