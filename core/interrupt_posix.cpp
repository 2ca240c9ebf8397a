// Interrupts on POSIX systems: the signal handler only writes a byte to a
// pipe; a thread of ours reads it and makes the call. A handler, rather than
// a blocked mask, because libraries may have started threads of their own
// before main, and the kernel hands a process signal to any thread that
// does not block it.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/platform.hpp"

extern char** environ;

namespace brevantis::platform {

struct InterruptWatch::Impl {
  std::function<void()> onInterrupt;
  std::chrono::milliseconds repeat{0};
  int fds[2] = {-1, -1};
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
  std::atomic<bool> interrupted{false};
  std::thread thread;

  static inline std::atomic<int> writeFd{-1};
  static inline std::atomic<int> signals{0};
  static inline std::atomic<int> exitCode{130};

  // Only async-signal-safe calls here: the byte wakes Run.
  static void OnSignal(int) {
    if (signals.fetch_add(1) > 0 && exitCode.load() >= 0) _exit(exitCode.load());
    const char byte = 's';
    [[maybe_unused]] auto written = write(writeFd.load(), &byte, 1);
  }

  void Run() {
    for (;;) {
      pollfd wake{fds[0], POLLIN, 0};
      const int timeout = interrupted && repeat.count() > 0 ? static_cast<int>(repeat.count()) : -1;
      if (poll(&wake, 1, timeout) > 0) {
        char byte = 0;
        if (read(fds[0], &byte, 1) == 1) {
          if (byte == 'q') return;
          interrupted.store(true);
          onInterrupt();
          continue;
        }
      }
      if (interrupted && repeat.count() > 0) onInterrupt();
    }
  }
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt, std::chrono::milliseconds repeat, int exitCode)
    : impl_(std::make_unique<Impl>()) {
  impl_->onInterrupt = std::move(onInterrupt);
  impl_->repeat = repeat;
  if (pipe2(impl_->fds, O_CLOEXEC) != 0) return;
  Impl::writeFd.store(impl_->fds[1]);
  Impl::signals.store(0);
  Impl::exitCode.store(exitCode);
  struct sigaction action {};
  action.sa_handler = &Impl::OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &impl_->oldInt);
  sigaction(SIGTERM, &action, &impl_->oldTerm);
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

InterruptWatch::~InterruptWatch() {
  if (!impl_->thread.joinable()) return;
  sigaction(SIGINT, &impl_->oldInt, nullptr);
  sigaction(SIGTERM, &impl_->oldTerm, nullptr);
  const char stop = 'q';
  [[maybe_unused]] auto written = write(impl_->fds[1], &stop, 1);
  impl_->thread.join();
  Impl::writeFd.store(-1);
  close(impl_->fds[0]);
  close(impl_->fds[1]);
}

bool InterruptWatch::Started() const { return impl_->thread.joinable(); }
bool InterruptWatch::Interrupted() const { return impl_->interrupted.load(); }

bool OpenInBrowser(const std::string& address) {
  const char* argv[] = {"xdg-open", address.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace brevantis::platform
#endif
