// A value that several threads share and that is only ever replaced whole
// and read whole: a reader gets the value as it was at one moment and keeps
// it alive for as long as it holds it, while a writer puts a new one in.
// Safe to use from any thread.
#pragma once

#include <memory>
#include <mutex>

namespace brevantis {

template <class T>
class SharedSlot {
 public:
  std::shared_ptr<T> Load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void Store(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_.swap(value);
    // The old value (now in `value`) is freed outside the lock.
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace brevantis
