// The cancel signal of one upload, raised from any thread and polled by the
// transfer and by the clients while they wait on the network.
#pragma once

#include <atomic>

namespace brevantis::transfer {

// A one-shot signal raised from any thread; raising again changes nothing.
// Safe to use from any thread.
class CancelSignal {
 public:
  void Raise() { raised_.store(true); }
  bool Raised() const { return raised_.load(); }

 private:
  std::atomic<bool> raised_{false};
};

inline constexpr const char* kCancelledError = "Übertragung abgebrochen";

}  // namespace brevantis::transfer
