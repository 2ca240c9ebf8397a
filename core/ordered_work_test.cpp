/*
 * Checks RunInOrder, which produces numbered items on a given number of worker threads and hands
 * the results to a consume callback in index order. The callbacks of each run record what was
 * produced, consumed or discarded, and the assertions compare those records once the call has
 * returned. Sleeps of uneven length mix up the order in which items finish, so that the order, the
 * window, an early stop and an exception are tested under shifting timing.
 */
#include "core/ordered_work.hpp"

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace brevantis {
namespace {

// Uneven item costs, so that later items often finish before earlier ones.
void Jitter(size_t i) {
  // Item 2 sleeps 238 microseconds and item 3 only 57, so with two workers item 3 tends to be
  // ready first.
  std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 300));
}

// With a slow consumer the workers fill the window and sleep; they must be
// woken again as it empties, whatever its size.
TEST(RunInOrder, ConsumesEveryResultInOrderWhateverTheThreads) {
  for (bool slowConsumer : {false, true})
    for (size_t workers : {0, 1, 2, 5}) {
      for (size_t ahead : {1, 2, 3, 64}) {
        std::vector<size_t> seen;
        RunInOrder<std::string>(
            200, workers, ahead,
            [](size_t i) {
              Jitter(i);
              return std::to_string(i * i);
            },
            [&](size_t i, std::string &result) {
              EXPECT_EQ(result, std::to_string(i * i));
              if (slowConsumer)
                Jitter(i + 1);
              seen.push_back(i);
              return true;
            },
            [](std::string &) { ADD_FAILURE() << "nothing may be discarded"; });
        ASSERT_EQ(seen.size(), 200u)
            << workers << " " << ahead << " " << slowConsumer;
        for (size_t i = 0; i < seen.size(); ++i)
          ASSERT_EQ(seen[i], i);
      }
    }
}

TEST(RunInOrder, NeverRunsMoreThanAheadBeyondTheConsumer) {
  constexpr size_t kAhead = 4;
  std::atomic<size_t> consumed{0};
  std::atomic<bool> overrun{false};
  RunInOrder<size_t>(
      300, 3, kAhead,
      [&](size_t i) {
        // With 10 items consumed and a window of 4, item 13 may run and item 14 is an overrun.
        if (i >= consumed.load() + kAhead)
          overrun = true;
        Jitter(i);
        return i;
      },
      [&](size_t i, size_t &) {
        consumed = i + 1;
        return true;
      },
      [](size_t &) {});
  EXPECT_FALSE(overrun.load());
}

TEST(RunInOrder, StopLeavesNoProducedResultBehind) {
  for (size_t workers : {0, 2, 4}) {
    std::mutex mutex;
    std::set<size_t> produced, consumed, discarded;
    RunInOrder<size_t>(
        1000, workers, 16,
        [&](size_t i) {
          Jitter(i);
          std::lock_guard lock(mutex);
          produced.insert(i);
          // The result is the index itself, because the discard callback gets no index and could
          // not tell the items apart otherwise.
          return i;
        },
        [&](size_t i, size_t &) {
          consumed.insert(i);
          // Item 40 is recorded before false is returned, so items 0 to 40 count as consumed, 41
          // in all.
          return i < 40;
        },
        [&](size_t &i) { discarded.insert(i); });
    EXPECT_EQ(consumed.size(), 41u);
    EXPECT_EQ(*consumed.rbegin(), 40u);
    // Every result was either consumed or discarded, and none started past
    // the window after the stop.
    std::set<size_t> accounted = consumed;
    accounted.insert(discarded.begin(), discarded.end());
    EXPECT_EQ(accounted, produced) << workers;
    // After 41 consumed items the window of 16 ends at index 56.
    EXPECT_LT(*produced.rbegin(), 41u + 16u);
  }
}

TEST(RunInOrder, ExceptionFromConsumeStopsTheWorkAndIsPassedOn) {
  std::atomic<size_t> discarded{0};
  EXPECT_THROW(RunInOrder<size_t>(
                   500, 2, 8, [](size_t i) { return i; },
                   [](size_t i, size_t &) {
                     if (i == 10)
                       throw std::runtime_error("x");
                     return true;
                   },
                   [&](size_t &) { ++discarded; }),
               std::runtime_error);
  // No more results than the window of 8 can be waiting when item 10 throws.
  EXPECT_LE(discarded.load(), 8u);
}

} // namespace
} // namespace brevantis
