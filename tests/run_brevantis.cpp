/*
 * Builds the argument list and environment of one run and hands both to RunProcess, whose result
 * it returns.
 */
#include "tests/run_brevantis.hpp"

namespace brevantis::testing {

ProcessResult RunBrevantis(const std::filesystem::path& home, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  std::vector<std::string> all{"--home", home.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::map<std::string, std::string> withConfig = {{"XDG_CONFIG_HOME", (home / ".config").string()}};
  // Assignment lets the caller's own XDG_CONFIG_HOME replace the default.
  for (const auto& [k, v] : env) withConfig[k] = v;
  return RunProcess(BREVANTIS_EXE, all, withConfig);
}

}  // namespace brevantis::testing
