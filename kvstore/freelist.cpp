/*
 * Tracks the pages of the database file that hold no live data, in two stages. Free parks a page
 * run in `pending_` under the freeing transaction, Release moves the lists up to a given
 * transaction into `ids_`, and Allocate cuts consecutive runs out of `ids_`. Allocate finds runs
 * by comparing neighbours, so whatever fills `ids_` must leave it ascending. Write stores both
 * stages as one sorted list, so the difference between them is lost and Read makes the whole list
 * allocatable.
 */
#include "kvstore/freelist.hpp"

#include <algorithm>

namespace brevantis::kv {

using format::pgid_t;
using format::txid_t;

pgid_t Freelist::Allocate(std::size_t n) {
  if (n == 0 || ids_.empty()) return 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    // A gap restarts the run. With ids 3, 4, 7, 8, 9 and n = 3, start moves to index 2 at id 7,
    // the run is full at index 4, and 7 is returned.
    if (i > 0 && ids_[i] != ids_[i - 1] + 1) start = i;
    if (i - start + 1 == n) {
      pgid_t first = ids_[start];
      ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(start),
                 ids_.begin() + static_cast<std::ptrdiff_t>(i + 1));
      return first;
    }
  }
  return 0;
}

void Freelist::Free(txid_t tx, pgid_t first, std::uint32_t overflow) {
  auto& list = pending_[tx];
  for (pgid_t id = first; id <= first + overflow; ++id) list.push_back(id);
}

void Freelist::Release(txid_t tx) {
  std::vector<pgid_t> released;
  for (auto it = pending_.begin(); it != pending_.end() && it->first <= tx;) {
    released.insert(released.end(), it->second.begin(), it->second.end());
    it = pending_.erase(it);
  }
  if (released.empty()) return;
  std::sort(released.begin(), released.end());
  std::vector<pgid_t> merged;
  merged.reserve(ids_.size() + released.size());
  // std::merge needs both inputs sorted; the lists of several transactions were only concatenated,
  // hence the sort above.
  std::merge(ids_.begin(), ids_.end(), released.begin(), released.end(), std::back_inserter(merged));
  ids_ = std::move(merged);
}

std::size_t Freelist::PendingCount() const {
  std::size_t n = 0;
  for (const auto& [tx, list] : pending_) n += list.size();
  return n;
}

std::size_t Freelist::Size() const {
  std::size_t n = Count();
  // From 0xFFFF ids on, Write puts the count in an extra 8-byte word, so this limit must match the
  // one there.
  if (n >= 0xFFFF) ++n;
  return format::kPageHeaderSize + 8 * n;
}

std::vector<pgid_t> Freelist::All() const {
  std::vector<pgid_t> all = ids_;
  for (const auto& [tx, list] : pending_) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  return all;
}

bool Freelist::Read(const char* page, std::size_t limit, pgid_t end) {
  format::PageView p{page, limit};
  if ((p.flags() & format::kFreelistPage) == 0) return false;
  std::size_t idx = 0;
  std::uint64_t count = p.rawCount();
  if (count == 0xFFFF) {
    if (limit < format::kPageHeaderSize + 8) return false;
    count = format::Load<std::uint64_t>(page + format::kPageHeaderSize);
    idx = 1;
  }
  // Dividing the room, instead of multiplying count by 8, keeps a huge count from the file from
  // wrapping around.
  if (count > (limit - format::kPageHeaderSize) / 8 - idx) return false;
  std::vector<pgid_t> ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    pgid_t id = format::Load<std::uint64_t>(page + format::kPageHeaderSize + 8 * (idx + i));
    if (id >= 2 && id < end) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ids_ = std::move(ids);
  pending_.clear();
  return true;
}

void Freelist::Write(char* page) const {
  std::vector<pgid_t> all = All();
  format::Store<std::uint16_t>(page + 8, format::kFreelistPage);
  char* data = page + format::kPageHeaderSize;
  if (all.size() < 0xFFFF) {
    format::Store<std::uint16_t>(page + 10, static_cast<std::uint16_t>(all.size()));
  } else {
    format::Store<std::uint16_t>(page + 10, 0xFFFF);
    format::Store<std::uint64_t>(data, all.size());
    data += 8;
  }
  for (std::size_t i = 0; i < all.size(); ++i) format::Store<std::uint64_t>(data + 8 * i, all[i]);
}

void Freelist::Reset(std::vector<pgid_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids_ = std::move(ids);
  pending_.clear();
}

}  // namespace brevantis::kv
