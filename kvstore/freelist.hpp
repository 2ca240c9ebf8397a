// The free pages of the file: pages that can be allocated now (`ids`) and
// pages freed by a transaction that an open reader may still see
// (`pending`, keyed by the id of the freeing transaction).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kvstore/format.hpp"

namespace brevantis::kv {

class Freelist {
 public:
  // Takes n consecutive free pages; answers the first id, or 0 when no run is long enough.
  format::pgid_t Allocate(std::size_t n);
  // Marks pages first..first+overflow as freed by transaction `tx`.
  void Free(format::txid_t tx, format::pgid_t first, std::uint32_t overflow);
  // Makes the pages freed by transactions with id <= tx allocatable.
  void Release(format::txid_t tx);

  std::size_t FreeCount() const { return ids_.size(); }
  std::size_t PendingCount() const;
  std::size_t Count() const { return FreeCount() + PendingCount(); }
  // Bytes the freelist page needs (header, optional count word, ids).
  std::size_t Size() const;
  // Every free and pending id, ascending.
  std::vector<format::pgid_t> All() const;

  // Loads the ids of a freelist page (all of them become allocatable).
  // `limit` is the number of readable bytes from the start of the page; ids
  // that cannot be free pages (the meta pages, at or above the high-water
  // mark `end`, repeated) are dropped rather than ever handed out.
  bool Read(const char* page, std::size_t limit, format::pgid_t end);
  // Writes a freelist page image (header id and overflow are set by the caller).
  void Write(char* page) const;
  void Reset(std::vector<format::pgid_t> ids);

 private:
  std::vector<format::pgid_t> ids_;  // ascending
  std::map<format::txid_t, std::vector<format::pgid_t>> pending_;
};

}  // namespace brevantis::kv
