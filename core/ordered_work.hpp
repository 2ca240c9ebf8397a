// Work on a numbered sequence of items spread over threads, with the results
// taken up strictly in order on the calling thread: what must happen in order
// (log entries, changes to one shared document) stays serial, while what each
// item costs on its own (reading the disk, building and writing a file) runs
// in parallel.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brevantis {

// Threads worth starting for work that is partly disk and partly CPU: one
// per core, but no more than a disk keeps busy.
inline size_t WorkerThreads() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8); }

// Calls produce(i) for i = 0 .. count-1 on `workers` threads, never more than
// `ahead` items beyond the one consume waits for, and hands each result to
// consume(i, result) on the calling thread in ascending i. When consume answers
// false, no further item is started; results produced but not consumed go to
// discard(result), so that nothing they prepared is left behind. produce must
// not throw; an exception from consume stops the work the same way and is
// passed on. With no workers everything runs on the calling thread.
template <class T, class Produce, class Consume, class Discard>
void RunInOrder(size_t count, size_t workers, size_t ahead, Produce produce, Consume consume, Discard discard) {
  if (workers == 0 || count < 2) {
    for (size_t i = 0; i < count; ++i) {
      T result = produce(i);
      if (!consume(i, result)) return;
    }
    return;
  }
  ahead = std::max<size_t>(ahead, 1);
  std::mutex mutex;
  std::condition_variable ready;  // a result arrived
  std::condition_variable room;   // an item was consumed, or the work stops
  std::vector<std::optional<T>> slots(ahead);
  size_t next = 0;      // the next item to start
  size_t consumed = 0;  // items handed to consume
  bool stop = false;
  // Waking a thread costs a system call and a switch; with small items that
  // is much of the work. So a caller that has to wait sleeps until a stretch
  // of results is ready (a quarter of the window, all of it within reach of
  // the workers), and the caller wakes the workers only once half the window
  // is free again, after which they run a stretch of items without waiting.
  size_t awaited = count;     // the first item the caller sleeps for, count: none
  size_t awaitedEnd = count;  // and the end of the stretch it sleeps for
  size_t idleWorkers = 0;
  const size_t wakeAt = std::max<size_t>(ahead / 2, 1);
  const size_t stretch = std::max<size_t>(ahead / 4, 1);
  auto stretchReady = [&] {
    for (size_t k = awaited; k < awaitedEnd; ++k)
      if (!slots[k % ahead]) return false;
    return true;
  };

  auto work = [&] {
    while (true) {
      size_t i;
      {
        std::unique_lock lock(mutex);
        ++idleWorkers;
        room.wait(lock, [&] { return stop || next >= count || next < consumed + ahead; });
        --idleWorkers;
        if (stop || next >= count) return;
        i = next++;
      }
      T result = produce(i);
      bool wake;
      {
        std::lock_guard lock(mutex);
        // Item i - ahead, the slot's last user, has been consumed: i was
        // started only after that.
        slots[i % ahead] = std::move(result);
        wake = i >= awaited && i < awaitedEnd && stretchReady();
      }
      if (wake) ready.notify_one();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (size_t w = 0; w < workers; ++w) threads.emplace_back(work);

  auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    room.notify_all();
    for (auto& thread : threads) thread.join();
    for (auto& slot : slots)
      if (slot) discard(*slot);
  };
  try {
    for (size_t i = 0; i < count; ++i) {
      std::optional<T> result;
      {
        std::unique_lock lock(mutex);
        if (!slots[i % ahead]) {
          awaited = i;
          awaitedEnd = std::min(i + stretch, count);
          ready.wait(lock, stretchReady);
          awaited = awaitedEnd = count;
        }
        result = std::move(slots[i % ahead]);
        slots[i % ahead].reset();
      }
      const bool goOn = consume(i, *result);
      bool wake;
      {
        std::lock_guard lock(mutex);
        consumed = i + 1;
        // Workers wait only when the window is full; let them go once half
        // of it is free, or at the end, when the window no longer fills.
        wake = idleWorkers > 0 && (next + wakeAt <= consumed + ahead || consumed + ahead >= count);
      }
      if (wake) room.notify_all();
      if (!goOn) break;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace brevantis
