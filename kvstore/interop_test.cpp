// Files written by this engine against the independent reference
// implementation (boltcheck), and files written by it read here.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "kvstore/db.hpp"
#include "kvstore/format.hpp"
#include "testsupport/kvstore.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::kv {
namespace {

using namespace testing;
using brevantis::testing::TempDir;

// Runs the external check on the file by path; the tests close their DB before calling it. Long
// reports are cut to 2000 characters in the failure message.
void ExpectValid(const std::string& file) {
  ProcessResult r = Boltcheck({"check", file});
  EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
}

// Applies a random operation to both the engine (inside `tx`) and the model;
// the engine must agree with the model on success and on refusal.
class RandomOps {
 public:
  explicit RandomOps(unsigned seed) : rng_(seed) {}

  // One draw from 0 to 99 picks the operation: below 4 a top-level bucket, up to 59 a put, up to
  // 84 a delete, up to 91 a nested bucket, up to 94 a read, and the rest delete a bucket. A failed
  // ASSERT here returns from Step alone, so callers must look at HasFatalFailure after the call.
  void Step(Tx& tx, Model& model) {
    std::vector<std::vector<std::string>> paths;
    // The paths are gathered afresh in each step because an earlier step may have created or
    // deleted buckets. Nested buckets are listed next to top-level ones, so the choice below is
    // uniform over all depths.
    for (auto& [name, b] : model) Collect(b, {name}, paths);
    int op = Pick(100);
    if (paths.empty() || op < 4) {
      std::string name = Key(true);
      auto r = tx.CreateBucketIfNotExists(name);
      ASSERT_TRUE(r) << r.error();
      // Indexing creates an empty bucket if the name is new and leaves an existing one alone, just
      // as the engine call is expected to.
      model[name];
      return;
    }
    const auto& path = paths[static_cast<std::size_t>(Pick(static_cast<int>(paths.size())))];
    Bucket* b = Walk(tx, path);
    ASSERT_NE(b, nullptr);
    ModelBucket& m = WalkModel(model, path);
    if (op < 60) {
      std::string k = Key(false), v = Value();
      Status s = b->Put(k, v);
      if (m.buckets.count(k)) {
        EXPECT_TRUE(s.IsInvalidArgument()) << s.error();
      } else {
        ASSERT_TRUE(s) << s.error();
        m.values[k] = v;
      }
    } else if (op < 85) {
      // Delete an existing key most of the time.
      std::string k = Key(false);
      // Three draws in four take a key that exists. The others keep the random key, which may be
      // absent; deleting an absent key must still succeed and changes nothing in the model.
      if (!m.values.empty() && Pick(4) != 0) {
        auto it = m.values.begin();
        std::advance(it, Pick(static_cast<int>(m.values.size())));
        k = it->first;
      }
      Status s = b->Delete(k);
      if (m.buckets.count(k)) {
        EXPECT_TRUE(s.IsInvalidArgument()) << s.error();
      } else {
        ASSERT_TRUE(s) << s.error();
        m.values.erase(k);
      }
    } else if (op < 92) {
      // Stops nesting at three levels: a bucket whose path has three names gets no child.
      if (path.size() >= 3) return;
      std::string k = Key(true);
      auto r = b->CreateBucketIfNotExists(k);
      if (m.values.count(k)) {
        EXPECT_TRUE(r.IsInvalidArgument()) << r.error();
      } else {
        ASSERT_TRUE(r) << r.error();
        m.buckets[k];
      }
    } else if (op < 95) {
      auto g = b->Get(Key(false));
      (void)g;
    } else {
      // Delete this bucket (rarely a top-level one).
      if (path.size() == 1 && Pick(3) != 0) return;
      // A top-level bucket is removed through the transaction, a nested one through its parent. In
      // the model, erasing the entry drops the whole subtree with it.
      if (path.size() == 1) {
        ASSERT_TRUE(tx.DeleteBucket(path[0]));
        model.erase(path[0]);
      } else {
        std::vector<std::string> parent(path.begin(), path.end() - 1);
        ASSERT_TRUE(Walk(tx, parent)->DeleteBucket(path.back()));
        WalkModel(model, parent).buckets.erase(path.back());
      }
    }
  }

  // Uniform in 0..n-1, so n must be at least 1. The class draws its randomness through here, which
  // makes a run repeatable for a given seed and standard library.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Builds a key from a stem and zero to five digits. One draw in six adds no digits, so bare
  // stems come back often and lead to overwrites and to deletes that hit. Stems such as "a", "ab"
  // and "abc" are prefixes of one another, which exercises the ordering of keys with different
  // lengths.
  std::string Key(bool bucket) {
    static const char* kStems[] = {"configs", "logs", "a", "ab", "abc", "key", "zz", "m"};
    std::string k = bucket ? "b" : "";
    k += kStems[Pick(8)];
    int n = Pick(6);
    for (int i = 0; i < n; ++i) k += static_cast<char>('0' + Pick(10));
    // About one key in fifty gets a tail of up to 1499 characters, so that long keys mix with
    // short ones on a page.
    if (Pick(50) == 0) k += std::string(static_cast<std::size_t>(Pick(1500)), 'L');
    return k;
  }

  // One value in forty has up to 29999 bytes, three in forty up to 1499, and the rest up to 79. A
  // length of 0 is possible in all three groups, so empty values occur too.
  std::string Value() {
    int kind = Pick(40);
    std::size_t size = kind == 0   ? static_cast<std::size_t>(Pick(30000))  // overflow pages
                       : kind < 4  ? static_cast<std::size_t>(Pick(1500))
                                   : static_cast<std::size_t>(Pick(80));
    std::string v(size, ' ');
    for (auto& c : v) c = static_cast<char>('a' + Pick(26));
    return v;
  }

 private:
  // Appends the path of b and then, depth first, the paths of its descendants. The path is taken
  // by value and copied per child, so siblings do not see each other's names.
  static void Collect(ModelBucket& b, std::vector<std::string> path, std::vector<std::vector<std::string>>& out) {
    out.push_back(path);
    for (auto& [name, child] : b.buckets) {
      auto p = path;
      p.push_back(name);
      Collect(child, p, out);
    }
  }
  // The path must hold at least one name. The loop ends at the first null bucket, and the caller
  // gets that null.
  static Bucket* Walk(Tx& tx, const std::vector<std::string>& path) {
    Bucket* b = tx.GetBucket(path[0]);
    for (std::size_t i = 1; b && i < path.size(); ++i) b = b->GetBucket(path[i]);
    return b;
  }
  // Indexing would silently create a missing bucket, so the path must already exist in the model;
  // Step passes paths from Collect or their parents.
  static ModelBucket& WalkModel(Model& m, const std::vector<std::string>& path) {
    ModelBucket* b = &m[path[0]];
    for (std::size_t i = 1; i < path.size(); ++i) b = &b->buckets[path[i]];
    return *b;
  }

  std::mt19937 rng_;
};

// Long random sequences of mixed operations in many transactions, some
// rolled back, checked against the model after every commit and by the
// reference implementation along the way.
TEST(KvInterop, RandomOperationsMatchTheModelAndPassTheCheck) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    TempDir dir;
    std::string f = (dir / "random.db").string();
    RandomOps ops(seed);
    Model model;
    // The file is closed and reopened in each of the six rounds, so later rounds work on pages
    // that the engine reads back from disk, while model and generator carry on.
    for (int round = 0; round < 6; ++round) {
      auto db = DB::Open(f, {.noSync = true});
      ASSERT_TRUE(db) << db.error();
      for (int t = 0; t < 40; ++t) {
        // Step changes the model while the transaction is still open, so undoing a rolled back
        // transaction needs this copy.
        Model before = model;
        // About one transaction in eight is rolled back after its operations have run.
        bool keep = ops.Pick(8) != 0;
        Status s = (*db)->Update([&](Tx& tx) -> Status {
          int n = 1 + ops.Pick(60);
          for (int i = 0; i < n; ++i) {
            ops.Step(tx, model);
            // Ends the transaction at once when Step failed, as the engine and the model may
            // differ from then on.
            if (::testing::Test::HasFatalFailure()) return Error::Cancelled("step failed");
          }
          return keep ? Status() : Error::Cancelled("rolled back");
        });
        if (!keep) {
          // Update must hand back the callback's own error text, which tells the intended rollback
          // from some other failure.
          ASSERT_EQ(s.error(), "rolled back");
          model = before;
        } else {
          ASSERT_TRUE(s) << s.error();
        }
        // Reading everything back is costly, so after commits it happens for t = 0, 4, 8 and so
        // on, but after a rollback without exception.
        if (!keep || t % 4 == 0) {
          ASSERT_EQ(JsonDiff(ReadAll(**db), ToJson(model)), "") << "round " << round << " tx " << t;
        }
      }
      // The DB object is destroyed before the external tool opens the file.
      db->reset();
      ExpectValid(f);
      ASSERT_EQ(JsonDiff(Dump(f), ToJson(model)), "") << "round " << round;
    }
  }
}

// One commit of more consecutive pages than one vectored write takes.
TEST(KvInterop, LongRunsOfPagesInOneCommit) {
  TempDir dir;
  std::string f = (dir / "long.db").string();
  auto db = DB::Open(f, {.noSync = true});
  ASSERT_TRUE(db);
  ModelBucket model;
  ASSERT_TRUE((*db)->Update([&](Tx& tx) -> Status {
    Bucket* b = *tx.CreateBucketIfNotExists("lang");
    for (int i = 0; i < 3000; ++i) {
      // Counting from 100000 gives numbers of equal length, so byte order equals numeric order and
      // the keys arrive ascending.
      const std::string key = "k" + std::to_string(100000 + i);
      std::string value(3000, static_cast<char>('a' + i % 26));
      model.values[key] = value;
      if (Status s = b->Put(key, value); !s) return s;
    }
    // A single value of 5242880 bytes. With 4096-byte pages it fills more than 1280 pages, which
    // must be consecutive, on top of the 9000000 bytes of values above.
    return b->Put("gross", std::string(5u << 20, 'g'));
  }));
  model.values["gross"] = std::string(5u << 20, 'g');
  (*db)->Close().ok();
  db->reset();
  ExpectValid(f);
  EXPECT_EQ(JsonDiff(Dump(f), {{"lang", model.ToJson()}}), "");
}

// Tens of thousands of keys: splits on the way in, merges and page reuse on
// the way out.
TEST(KvInterop, ManyKeysSplitAndMerge) {
  TempDir dir;
  std::string f = (dir / "many.db").string();
  auto db = DB::Open(f, {.noSync = true});
  ASSERT_TRUE(db);
  ModelBucket model;
  std::mt19937 rng(7);
  std::vector<int> ids(30000);
  for (int i = 0; i < 30000; ++i) ids[static_cast<std::size_t>(i)] = i;
  std::shuffle(ids.begin(), ids.end(), rng);
  // 100003 is prime and larger than the number of ids, so different ids give different keys; 13
  // gives 102947 % 100003 and so "k2944". The largest product, 29999 * 7919, still fits an int.
  auto key = [](int i) { return "k" + std::to_string(i * 7919 % 100003); };
  // Inserted in random order, 5000 per transaction.
  for (std::size_t start = 0; start < ids.size(); start += 5000) {
    ASSERT_TRUE((*db)->Update([&](Tx& tx) -> Status {
      Bucket* b = *tx.CreateBucketIfNotExists("many");
      // 30000 is a multiple of 5000, so six passes cover ids exactly and the index stays in range.
      // Keep this when changing either number.
      for (std::size_t i = start; i < start + 5000; ++i) {
        // Lengths run from 0 to 199, so elements differ in size and empty values are among them.
        std::string v(static_cast<std::size_t>(ids[i] % 200), 'v');
        model.values[key(ids[i])] = v;
        if (Status s = b->Put(key(ids[i]), v); !s) return s;
      }
      return {};
    }));
  }
  (*db)->Close().ok();
  db->reset();
  ExpectValid(f);
  EXPECT_EQ(JsonDiff(Dump(f), {{"many", model.ToJson()}}), "");

  db = DB::Open(f, {.noSync = true});
  ASSERT_TRUE(db);
  // Delete 90% in random order over several transactions.
  std::shuffle(ids.begin(), ids.end(), rng);
  // Nine transactions delete 27000 of the 30000 keys. The second shuffle spreads the deletes over
  // the whole key range, so many pages shrink a little at a time instead of a few being emptied at
  // once.
  for (std::size_t start = 0; start < 27000; start += 3000) {
    ASSERT_TRUE((*db)->Update([&](Tx& tx) -> Status {
      Bucket* b = tx.GetBucket("many");
      for (std::size_t i = start; i < start + 3000; ++i) {
        model.values.erase(key(ids[i]));
        if (Status s = b->Delete(key(ids[i])); !s) return s;
      }
      return {};
    }));
  }
  EXPECT_EQ(JsonDiff(ReadAll(**db), {{"many", model.ToJson()}}), "");
  db->reset();
  ExpectValid(f);
  std::string info = Boltcheck({"info", f}).out;
  EXPECT_EQ(JsonDiff(Dump(f), {{"many", model.ToJson()}}), "");

  // Writing the same amount again reuses the freed pages instead of growing.
  auto hwm = [&] {
    std::ifstream in(f, std::ios::binary);
    std::string head(8192, '\0');
    in.read(head.data(), 8192);
    // The second meta page is looked for at byte 4096, so this holds for files with 4096-byte
    // pages. The meta page with the higher transaction id is the one in force, and its pgid is the
    // high-water mark.
    auto m0 = format::Meta::Read(head.data()), m1 = format::Meta::Read(head.data() + 4096);
    return std::max(m0.txid > m1.txid ? m0.pgid : m1.pgid, std::uint64_t{0});
  };
  // Taken while the database is closed, after the deletes, so it is the size that the next writes
  // must not exceed.
  std::uint64_t before = hwm();
  db = DB::Open(f, {.noSync = true});
  ASSERT_TRUE((*db)->Update([&](Tx& tx) -> Status {
    Bucket* b = tx.GetBucket("many");
    // An element costs 16 bytes plus key and value, at most 23 here, so the 20000 keys need about
    // 460 kB. The deletes gave back roughly 3 MB, which leaves ample room without raising the
    // mark.
    for (int i = 0; i < 20000; ++i) {
      model.values["n" + std::to_string(i)] = "x";
      if (Status s = b->Put("n" + std::to_string(i), "x"); !s) return s;
    }
    return {};
  }));
  db->reset();
  EXPECT_LE(hwm(), before) << info;
  ExpectValid(f);
  EXPECT_EQ(JsonDiff(Dump(f), {{"many", model.ToJson()}}), "");
}

// Many top-level buckets, nested buckets, values across overflow pages,
// binary keys and values.
TEST(KvInterop, ManyBucketsNestedAndOverflowValues) {
  TempDir dir;
  std::string f = (dir / "shapes.db").string();
  Model model;
  {
    auto db = DB::Open(f);
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->Update([&](Tx& tx) -> Status {
      for (int i = 0; i < 300; ++i) {
        std::string name = "bucket" + std::to_string(i);
        Bucket* b = *tx.CreateBucket(name);
        // Names the bucket in the model even if no key follows; for i = 7, for example, the inner
        // loop does not run and the expected dump still needs the empty bucket.
        model[name];
        for (int j = 0; j < i % 7; ++j) {
          // j = 0 gives an empty value and j = 6 gives 78 times 'g'.
          std::string v(static_cast<std::size_t>(j * 13), 'a' + static_cast<char>(j));
          model[name].values["k" + std::to_string(j)] = v;
          if (Status s = b->Put("k" + std::to_string(j), v); !s) return s;
        }
        if (i % 50 == 0) {
          Bucket* sub = *b->CreateBucket("sub");
          Bucket* deeper = *sub->CreateBucket("deeper");
          // The lengths differ per bucket, 100000 to 100250, so a mix-up between the six big
          // values would show.
          std::string big(100000 + static_cast<std::size_t>(i), 'B');
          model[name].buckets["sub"].buckets["deeper"].values["big"] = big;
          if (Status s = deeper->Put("big", big); !s) return s;
          model[name].buckets["sub"].values["v"] = "w";
          if (Status s = sub->Put("v", "w"); !s) return s;
        }
      }
      // Keys of the largest size make branch pages with overflow.
      Bucket* keys = *tx.CreateBucket("longkeys");
      for (int i = 0; i < 40; ++i) {
        std::string k(kMaxKeySize, static_cast<char>('a' + i % 26));
        k += std::to_string(i);
        k.resize(kMaxKeySize);
        // The fill letter repeats after 26 keys, so the first character is what makes them unique:
        // it runs from 'A' to 'h' over the 40 keys.
        k[0] = static_cast<char>('A' + i);
        model["longkeys"].values[k] = std::to_string(i);
        if (Status s = keys->Put(k, std::to_string(i)); !s) return s;
      }
      return {};
    }));
  }
  ExpectValid(f);
  EXPECT_EQ(JsonDiff(Dump(f), ToJson(model)), "");
}

// Files written by the reference implementation read the same here, and stay
// valid for it after further writes from this engine.
TEST(KvInterop, ReadsAndExtendsFilesWrittenByTheReference) {
  TempDir dir;
  std::string f = (dir / "loaded.db").string();
  Model model;
  std::mt19937 rng(11);
  for (int i = 0; i < 40; ++i) {
    std::string name = "b" + std::to_string(i);
    // For b9, b18, b27 and b36 the remainder is 0, so the loop does not touch the model and these
    // buckets are not part of the loaded file.
    int n = i == 0 ? 5000 : i % 9;  // one large bucket, many small (inline) ones
    for (int j = 0; j < n; ++j) model[name].values["key" + std::to_string(j)] = std::string(static_cast<std::size_t>(rng() % 120), 'x');
    if (i % 10 == 3) {
      model[name].buckets["nested"].values["big"] = std::string(20000, 'N');
      model[name].buckets["nested"].buckets["inner"].values["a"] = "b";
    }
  }
  model["configs"].values["00000000-0000-0000-0000-000000000001"] = R"({"name":"Test","ftppass":"geheim"})";
  ProcessResult load = Boltcheck({"load", f}, ToJson(model).dump());
  ASSERT_EQ(load.exitCode, 0) << load.out;

  auto db = DB::Open(f, {.noSync = true});
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(JsonDiff(ReadAll(**db), ToJson(model)), "");

  RandomOps ops(5);
  for (int t = 0; t < 60; ++t) {
    ASSERT_TRUE((*db)->Update([&](Tx& tx) -> Status {
      for (int i = 0; i < 40; ++i) {
        ops.Step(tx, model);
        if (::testing::Test::HasFatalFailure()) return Error::Cancelled("step failed");
      }
      return {};
    }));
  }
  ASSERT_TRUE((*db)->Update([&](Tx& tx) -> Status {
    Bucket* b = tx.GetBucket("b0");
    // Removes most of the large bucket in one transaction, so that pages laid out by the other
    // implementation are merged and freed here. Keys that the random steps already deleted do no
    // harm, since deleting an absent key succeeds.
    for (int j = 0; j < 4500; ++j) {
      model["b0"].values.erase("key" + std::to_string(j));
      if (Status s = b->Delete("key" + std::to_string(j)); !s) return s;
    }
    return {};
  }));
  EXPECT_EQ(JsonDiff(ReadAll(**db), ToJson(model)), "");
  db->reset();
  ExpectValid(f);
  EXPECT_EQ(JsonDiff(Dump(f), ToJson(model)), "");

  // And the reference can keep writing to what we wrote.
  ProcessResult put = Boltcheck({"put", f, "configs", "after", "ours"});
  ASSERT_EQ(put.exitCode, 0) << put.out;
  // Mirrors the put above, whose arguments after the file are bucket, key and value.
  model["configs"].values["after"] = "ours";
  db = DB::Open(f);
  ASSERT_TRUE(db);
  EXPECT_EQ(JsonDiff(ReadAll(**db), ToJson(model)), "");
}

// What a freelist page holds on disk. `rawCount` is the 16-bit header field as stored, while the
// length of `ids` is the real count, also in the long form.
struct Freelist {
  format::Meta meta;
  std::uint16_t rawCount = 0;
  std::vector<std::uint64_t> ids;
  bool Sane() const {
    // The set is smaller than the list if an id repeats, and its last element is the largest id.
    // Ids 0 and 1 are the meta pages and must not be listed.
    std::set<std::uint64_t> seen(ids.begin(), ids.end());
    return seen.size() == ids.size() && (ids.empty() || *seen.rbegin() < meta.pgid) && !seen.count(0) &&
           !seen.count(1);
  }
};

// The freelist page of the meta page in force, read straight from the file.
Freelist ReadFreelist(const std::string& file, std::uint32_t P) {
  std::ifstream in(file, std::ios::binary);
  std::string head(2 * P, '\0');
  in.read(head.data(), 2 * P);
  auto m0 = format::Meta::Read(head.data()), m1 = format::Meta::Read(head.data() + P);
  Freelist r;
  r.meta = m0.txid > m1.txid ? m0 : m1;
  // The length of the freelist in pages is not known yet, so everything from its first page up to
  // the high-water mark is read.
  std::string data((r.meta.pgid - r.meta.freelist) * P, '\0');
  in.seekg(static_cast<std::streamoff>(r.meta.freelist * P));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  const char* page = data.data();
  r.rawCount = format::PageView{page, P}.rawCount();
  std::uint64_t n = r.rawCount, first = 16;
  if (n == 0xFFFF) {
    // In the long form the first 8 bytes after the 16-byte header are the count, which moves the
    // ids from offset 16 to 24.
    n = format::Load<std::uint64_t>(page + 16);
    first = 24;
  }
  for (std::uint64_t i = 0; i < n; ++i) r.ids.push_back(format::Load<std::uint64_t>(page + first + 8 * i));
  return r;
}

// With 0xFFFF or more free pages the freelist page carries its count in the
// first data word.
TEST(KvInterop, HugeFreelistUsesTheLongCountForm) {
  TempDir dir;
  std::string f = (dir / "free.db").string();
  // Small pages keep the file manageable: 72000 pages of 512 bytes are about 37 MB, while more
  // than 65535 free pages of 4096 bytes would need over 268 MB.
  const std::uint32_t P = 512;
  {
    auto db = DB::Open(f, {.pageSize = P, .noSync = true});
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->Update([](Tx& tx) -> Status {
      return (*tx.CreateBucket("b"))->Put("huge", std::string(72000u * 512, 'h'));
    }));
    // Gives up the more than 72000 pages of the value, enough to pass the 0xFFFF limit of the
    // short count.
    ASSERT_TRUE((*db)->Update([](Tx& tx) { return tx.GetBucket("b")->Delete("huge"); }));
    ASSERT_TRUE((*db)->Update([](Tx& tx) { return tx.GetBucket("b")->Put("small", "s"); }));
  }
  Freelist before = ReadFreelist(f, P);
  EXPECT_EQ(before.rawCount, 0xFFFFu);
  EXPECT_GE(before.ids.size(), 0xFFFFu);
  EXPECT_TRUE(before.Sane()) << "ids must be unique and below the high-water mark";
  ExpectValid(f);
  EXPECT_EQ(JsonDiff(Dump(f), {{"b", {{"small", "s"}}}}), "");

  // Reopened, the free pages are used again instead of growing the file.
  auto db = DB::Open(f, {.noSync = true});
  ASSERT_TRUE(db);
  ASSERT_TRUE((*db)->Update([](Tx& tx) { return tx.GetBucket("b")->Put("again", std::string(30000u * 512, 'a')); }));
  db->reset();
  Freelist after = ReadFreelist(f, P);
  // An unchanged high-water mark shows that the new value went into free pages and not to the end
  // of the file.
  EXPECT_EQ(after.meta.pgid, before.meta.pgid);
  EXPECT_TRUE(after.Sane());
  // The value takes a little over 30000 pages. Asking for a drop of 29000 leaves slack for pages
  // that the same commit frees.
  EXPECT_LE(after.ids.size() + 29000, before.ids.size());
  ExpectValid(f);
}

}  // namespace
}  // namespace brevantis::kv
