#include "testsupport/environment.hpp"

#include <cstdlib>

namespace brevantis::testing {

#ifdef _WIN32
// The C runtime's environment; an empty value removes the variable there.
static int setenv(const char* name, const char* value, int) { return ::_putenv_s(name, value); }
static int unsetenv(const char* name) { return ::_putenv_s(name, ""); }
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

}  // namespace brevantis::testing
