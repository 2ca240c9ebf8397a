// Environment variables set for as long as a test needs them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brevantis::testing {

// Sets the variable while it lives; then the variable has its old value
// again, or is unset when it had none.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points the user's configuration folder (and so the key of the protected
// passwords and the trusted host keys) at a folder of the test while it lives.
class ScopedConfigHome : public ScopedEnv {
 public:
  explicit ScopedConfigHome(const std::filesystem::path& folder);
};

}  // namespace brevantis::testing
