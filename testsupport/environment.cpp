#include "testsupport/environment.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/platform.hpp"

namespace brevantis::testing {

#ifdef _WIN32
static std::wstring Wide(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                      static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}
// The C runtime's environment and the process's (the product reads some
// variables through GetEnvironmentVariableW), in UTF-8 like every path of
// the tests; an empty value removes the variable.
static int setenv(const char* name, const char* value, int) {
  return ::_wputenv_s(Wide(name).c_str(), Wide(value).c_str());
}
static int unsetenv(const char* name) { return ::_wputenv_s(Wide(name).c_str(), L""); }
#define SETENV setenv
#define UNSETENV unsetenv
#else
#define SETENV ::setenv
#define UNSETENV ::unsetenv
#endif

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  SETENV(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    SETENV(name_.c_str(), old_->c_str(), 1);
  else
    UNSETENV(name_.c_str());
}

#ifdef _WIN32
ScopedConfigHome::ScopedConfigHome(const std::filesystem::path& folder)
    : ScopedEnv("APPDATA", platform::PathToUtf8(folder)) {}
#else
ScopedConfigHome::ScopedConfigHome(const std::filesystem::path& folder)
    : ScopedEnv("XDG_CONFIG_HOME", platform::PathToUtf8(folder)) {}
#endif

}  // namespace brevantis::testing
