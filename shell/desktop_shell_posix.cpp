#include "shell/desktop_shell.hpp"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/desktop_module.hpp"

namespace brevantis::shell {

namespace {

constexpr const char* kCannotLoad = "Das Fenster kann nicht geladen werden: ";

// The module is handed to the dynamic loader from memory, so the program
// stays one file (a self-update replaces exactly that file) and no copy is
// left on disk, whatever way the process ends.
Result<void*> LoadModule() {
  const std::string_view bytes = DesktopModuleBytes();
  const int fd = memfd_create("brevantis-window", MFD_CLOEXEC);
  if (fd < 0) return Error::IOError(kCannotLoad + std::string(std::strerror(errno)));
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      return Error::IOError(kCannotLoad + std::string(std::strerror(error)));
    }
    written += static_cast<size_t>(n);
  }
  // GTK and WebKit cannot be unloaded: the module stays for the process's
  // life, and with it the descriptor the loader mapped it from.
  void* module = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    ::close(fd);
    return Error::NotFound(kCannotLoad + std::string(why ? why : "unbekannter Fehler"));
  }
  return module;
}

}  // namespace

Result<std::shared_ptr<DesktopShell>> DesktopShell::Create() {
  static const Result<void*> module = LoadModule();
  if (!module) return module.error_value();
  auto open = reinterpret_cast<OpenDesktopShellFunction>(dlsym(*module, kOpenDesktopShellSymbol));
  if (!open) return Error::NotFound(kCannotLoad + std::string(kOpenDesktopShellSymbol) + " fehlt");
  Result<std::shared_ptr<DesktopShell>> answer = Error::NotFound("");
  open(&answer);
  return answer;
}

}  // namespace brevantis::shell
