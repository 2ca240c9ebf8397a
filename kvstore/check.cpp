// The consistency check of a file: which pages are reached, how often, and
// whether the freelist agrees.
#include <algorithm>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "kvstore/engine.hpp"

namespace brevantis::kv {

using namespace format;

// Copies the database state under its lock, then walks the bucket tree from the root page and
// marks what it reaches. Known free pages are loaded before the walk, so a page that is both free
// and in use shows up while it is being marked. Findings collect in one bounded list, and once it
// is full no further page is entered.
std::string DamageMessage(const std::string& path, pgid_t page, const std::string& reason);

namespace {

class Checker {
 public:
  Checker(const Mapping& map, const Meta& meta, std::uint32_t pageSize, std::size_t maxProblems)
      : map_(map), meta_(meta), P_(pageSize), max_(maxProblems), reached_(meta.pgid, false) {}

  // Moves the findings out at the end, so a Checker serves for one run.
  std::vector<Problem> Run(const std::vector<pgid_t>& free) {
    Mark(0, 0);
    Mark(1, 0);
    if (meta_.freelist != kNoFreelist && meta_.freelist < meta_.pgid) {
      const PageView fl{map_.data + meta_.freelist * P_, P_};
      Mark(meta_.freelist, fl.overflow());
    }
    // Ids out of range are reported but never stored, since reached_ has only meta_.pgid entries
    // to index.
    for (pgid_t id : free) {
      if (id < 2 || id >= meta_.pgid) {
        Add(id, "steht in der Freiliste, liegt aber außerhalb der Datei");
      } else if (!free_.insert(id).second) {
        Add(id, "steht zweimal in der Freiliste");
      } else if (reached_[id]) {
        Add(id, "steht in der Freiliste, ist aber in Gebrauch");
      }
    }
    WalkPage(meta_.root, 0);
    for (pgid_t id = 2; id < meta_.pgid && problems_.size() < max_; ++id)
      if (!reached_[id] && !free_.count(id)) Add(id, "ist weder erreichbar noch frei");
    return std::move(problems_);
  }

 private:
  void Add(pgid_t page, std::string reason) {
    if (problems_.size() < max_) problems_.push_back({page, std::move(reason)});
  }

  // Marks a page and its overflow pages as reached; false when one of them
  // was reached before or lies outside the file.
  bool Mark(pgid_t id, std::uint64_t overflow) {
    // Page 7 with overflow 2 covers 7, 8 and 9. If 9 was already reached, 7 and 8 stay marked, so
    // the final sweep does not report them as well.
    for (pgid_t i = id; i <= id + overflow; ++i) {
      if (i >= meta_.pgid || (i + 1) * P_ > map_.size) {
        Add(i, "liegt außerhalb der Datei (Hochwassermarke " + std::to_string(meta_.pgid) + ")");
        return false;
      }
      if (reached_[i]) {
        Add(i, i == id ? "wird mehrfach verwiesen" : "gehört zu zwei Knoten");
        return false;
      }
      if (free_.count(i)) Add(i, "ist erreichbar, steht aber in der Freiliste");
      reached_[i] = true;
    }
    return true;
  }

  void WalkPage(pgid_t id, int depth) {
    if (problems_.size() >= max_) return;
    if (id < 2 || id >= meta_.pgid || (id + 1) * P_ > map_.size) {
      Add(id, "liegt außerhalb der Datei (Hochwassermarke " + std::to_string(meta_.pgid) + ")");
      return;
    }
    PageView p{map_.data + id * P_, P_};
    if (p.id() != id) {
      // Only this page is marked, because the overflow count in a header with the wrong number
      // means nothing.
      reached_[id] = true;
      Add(id, "trägt die Nummer " + std::to_string(p.id()));
      return;
    }
    if (!p.isLeaf() && !p.isBranch()) {
      reached_[id] = true;
      Add(id, "ist weder Zweig- noch Blattseite (Typ " + std::to_string(p.flags()) + ")");
      return;
    }
    // Stopping at a page already reached also ends cycles between pages.
    if (!Mark(id, p.overflow())) return;
    // Widens the view to the whole run: overflow 2 with 4096-byte pages gives 12288 bytes.
    p.limit = static_cast<std::size_t>(
        std::min<std::uint64_t>((std::uint64_t{p.overflow()} + 1) * P_, map_.size - id * P_));
    if (p.rawCount() > p.count()) {
      Add(id, "nennt mehr Einträge, als die Seite fasst");
      return;
    }
    WalkElements(id, p, depth);
  }

  void WalkElements(pgid_t id, PageView p, int depth) {
    if (depth > 64) {
      Add(id, "Baum zu tief verschachtelt");
      return;
    }
    if (p.isBranch() && p.count() == 0) Add(id, "leere Zweigseite");
    std::string_view previous;
    for (std::size_t i = 0; i < p.count(); ++i) {
      const std::string_view key = p.key(i);
      // Equal keys count as disorder too. The remaining entries are skipped, so pages below them
      // may later be reported as unreachable.
      if (i > 0 && key <= previous) {
        Add(id, "Schlüssel nicht aufsteigend geordnet");
        return;
      }
      previous = key;
      if (p.isBranch()) {
        WalkPage(p.branchChild(i), depth + 1);
      } else if (p.leafFlags(i) & kBucketLeafFlag) {
        const std::string_view v = p.leafValue(i);
        if (v.size() < kBucketHeaderSize) {
          Add(id, "Eintrag eines Buckets zu kurz");
          continue;
        }
        const pgid_t root = Load<std::uint64_t>(v.data());
        // Root 0 means the bucket's page lies inside the value, behind the header. It has no page
        // number of its own, so its problems carry the enclosing page's id.
        if (root != 0) {
          WalkPage(root, depth + 1);
        } else if (v.size() >= kBucketHeaderSize + kPageHeaderSize) {
          WalkElements(id, PageView{v.data() + kBucketHeaderSize, v.size() - kBucketHeaderSize}, depth + 1);
        }
      }
    }
  }

  const Mapping& map_;
  const Meta& meta_;
  const std::uint64_t P_;
  const std::size_t max_;
  std::vector<bool> reached_;
  std::unordered_set<pgid_t> free_;
  std::vector<Problem> problems_;
};

}  // namespace

std::vector<Problem> DB::Check(std::size_t maxProblems) {
  DBState& db = Internals::Of(*this);
  std::shared_ptr<Mapping> map;
  Meta meta;
  std::vector<pgid_t> free;
  {
    std::lock_guard lock(db.mu);
    if (!db.open) return {{0, kErrDatabaseNotOpen}};
    // Sharing ownership keeps the mapping alive after the lock is released, even if a commit
    // replaces it or the database closes.
    map = db.map;
    meta = db.meta;
    free = db.freelist.All();
  }
  // A limit of 0 would drop every finding and look like a sound file, so at least one is kept.
  return Checker(*map, meta, db.pageSize, maxProblems == 0 ? 1 : maxProblems).Run(free);
}

std::string DB::DamageMessage(const Problem& problem) const {
  return ::brevantis::kv::DamageMessage(Internals::Of(const_cast<DB&>(*this)).path, problem.page, problem.reason);
}

}  // namespace brevantis::kv
