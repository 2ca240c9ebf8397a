// Interrupts on Windows: the console's control handler runs on a thread of
// its own, so it may wake ours directly. Closing the console window gives a
// program a few seconds before Windows ends it: the handler waits (at most
// that long) until the watch's owner has finished its stopping.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/platform.hpp"

namespace brevantis::platform {

// State shared by three threads: the owner's, the one that runs Run, and the one on which the
// system calls OnControl. The mutex guards pending, stopping and done.
struct InterruptWatch::Impl {
  std::function<void()> onInterrupt;
  std::chrono::milliseconds repeat{0};
  int exitCode = 130;
  std::mutex mutex;
  std::condition_variable wake;
  bool pending = false, stopping = false, done = false;
  std::atomic<bool> interrupted{false};
  std::atomic<int> signals{0};
  std::thread thread;

  // The control handler gets no pointer of ours, so it finds the watch here. There is one place: a
  // second watch would take over from the first.
  static inline std::atomic<Impl*> current{nullptr};

  static BOOL WINAPI OnControl(DWORD type) {
    Impl* self = current.load();
    if (!self) return FALSE;
    // fetch_add answers the count before this event: 0 for the first, which goes on, and 1 for the
    // second, which ends the process at once. A negative exitCode turns this off.
    if (self->signals.fetch_add(1) > 0 && self->exitCode >= 0) ::ExitProcess(static_cast<UINT>(self->exitCode));
    {
      std::lock_guard lock(self->mutex);
      self->pending = true;
    }
    self->wake.notify_all();
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
      std::unique_lock lock(self->mutex);
      // Returning lets the system end the process, so the handler holds it back for up to 4.5
      // seconds. Waiting releases the mutex, which Run and the destructor need.
      self->wake.wait_for(lock, std::chrono::milliseconds(4500), [self] { return self->done; });
    }
    return TRUE;
  }

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (interrupted && repeat.count() > 0)
        wake.wait_for(lock, repeat, [this] { return pending || stopping; });
      else
        wake.wait(lock, [this] { return pending || stopping; });
      if (stopping) return;
      const bool fresh = pending;
      pending = false;
      if (fresh) interrupted = true;
      if (fresh || (interrupted && repeat.count() > 0)) {
        // The call is made without the lock, so that an event arriving meanwhile can set pending
        // and is taken up in the next round.
        lock.unlock();
        onInterrupt();
        lock.lock();
      }
    }
  }
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt, std::chrono::milliseconds repeat, int exitCode)
    : impl_(std::make_unique<Impl>()) {
  impl_->onInterrupt = std::move(onInterrupt);
  impl_->repeat = repeat;
  impl_->exitCode = exitCode;
  // Set before the handler is registered, so that the first event already finds the watch.
  Impl::current.store(impl_.get());
  ::SetConsoleCtrlHandler(&Impl::OnControl, TRUE);
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

InterruptWatch::~InterruptWatch() {
  ::SetConsoleCtrlHandler(&Impl::OnControl, FALSE);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Releases a handler that is still waiting in a close event.
    impl_->done = true;
  }
  impl_->wake.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
  Impl::current.store(nullptr);
}

bool InterruptWatch::Started() const { return impl_->thread.joinable(); }
bool InterruptWatch::Interrupted() const { return impl_->interrupted.load(); }

bool OpenInBrowser(const std::string& address) {
  const std::wstring wide = PathFromUtf8(address).wstring();
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success by a value above 32.
  return result > 32;
}

}  // namespace brevantis::platform
#endif
