// Behaviour of the engine through its public interface, and the file layout
// it leaves behind.
#include "kvstore/db.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mman.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "kvstore/format.hpp"
#include "testsupport/files.hpp"
#include "testsupport/kvstore.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::kv {
namespace {

using namespace testing;
using brevantis::testing::ReadFile;
using brevantis::testing::TempDir;
using format::Meta;
using format::PageView;

// Overwrites bytes in place, at an absolute offset from the start of the file. Opening for both
// reading and writing keeps the rest of the content, whereas out alone would truncate it. The file
// has to exist already, since this mode does not create one. The bytes reach the file when f goes
// out of scope, so callers can reopen the store directly afterwards.
void PatchFile(const std::string& path, std::size_t offset, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reports a failed open through EXPECT, because gtest's ASSERT macros cannot be used in a function
// that returns a value. The test goes on with a null pointer in that case, which is why some
// callers assert on the result before using it.
std::unique_ptr<DB> OpenOk(const std::string& path, Options o = {}) {
  auto db = DB::Open(path, o);
  EXPECT_TRUE(db) << db.error();
  return db ? std::move(*db) : nullptr;
}

// Writes the whole map in one transaction, so each successful call is exactly one commit and
// raises the txid by one. The tests that predict which meta page a commit lands on count on that.
// The first failed Put ends the loop and its error makes Update roll back everything.
Status PutAll(DB& db, const std::string& bucket, const std::map<std::string, std::string>& kv) {
  return db.Update([&](Tx& tx) -> Status {
    auto b = tx.CreateBucketIfNotExists(bucket);
    if (!b) return b.error_value();
    for (const auto& [k, v] : kv)
      if (Status s = (*b)->Put(k, v); !s) return s;
    return {};
  });
}

// The value stored under `name` in the top-level leaf (root page must be a leaf).
std::string TopLevelBucketValue(const std::string& file, const std::string& name) {
  // Goes by the bytes on disk instead of asking the engine, so it shows what a commit really left
  // there. The second meta page is located through the page size recorded in the first, so meta 0
  // has to be intact when this is called. An absent name gives an empty string, which must not be
  // handed to an eight-byte Load.
  std::string data = ReadFile(file);
  Meta m0 = Meta::Read(data.data()), m1 = Meta::Read(data.data() + m0.pageSize);
  // The commit with the higher txid is the current one; the other meta page still describes the
  // commit before it.
  const Meta& m = m1.txid > m0.txid ? m1 : m0;
  PageView root{data.data() + m.root * m.pageSize, m.pageSize};
  for (std::size_t i = 0; i < root.count(); ++i)
    if (root.leafKey(i) == name) return std::string(root.leafValue(i));
  return {};
}

TEST(KvFile, NewFileHasTheFourInitialPagesAndIs32KiB) {
  TempDir dir;
  std::string f = (dir / "config.db").string();
  { auto db = OpenOk(f, {.pageSize = 4096}); }
  // Four pages of 4096 bytes are in use, 16384 bytes in all, but the file is extended to the
  // smallest mapping size of 32 KiB, which is eight pages.
  EXPECT_EQ(std::filesystem::file_size(f), 32768u);
#ifndef _WIN32  // Windows has no permission bits of this kind
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif

  std::string data = ReadFile(f);
  // Both meta pages of a new file describe the same state and differ only in page number and txid,
  // 0 and 1. The first write transaction therefore gets txid 2.
  for (int i = 0; i < 2; ++i) {
    const char* page = data.data() + i * 4096;
    EXPECT_STREQ(Meta::Validate(page), "");
    Meta m = Meta::Read(page);
    EXPECT_EQ(PageView{page}.id(), static_cast<std::uint64_t>(i));
    EXPECT_EQ(PageView{page}.flags(), format::kMetaPage);
    EXPECT_EQ(m.magic, 0xED0CDAEDu);
    EXPECT_EQ(m.version, 2u);
    EXPECT_EQ(m.pageSize, 4096u);
    EXPECT_EQ(m.root, 3u);
    EXPECT_EQ(m.freelist, 2u);
    // The high-water mark is the number of the first page not yet handed out: pages 0 to 3 are
    // taken, so it stands at 4.
    EXPECT_EQ(m.pgid, 4u);
    EXPECT_EQ(m.txid, static_cast<std::uint64_t>(i));
  }
  PageView fl{data.data() + 2 * 4096, 4096}, leaf{data.data() + 3 * 4096, 4096};
  EXPECT_EQ(fl.id(), 2u);
  EXPECT_EQ(fl.flags(), format::kFreelistPage);
  EXPECT_EQ(fl.rawCount(), 0u);
  EXPECT_EQ(leaf.id(), 3u);
  EXPECT_EQ(leaf.flags(), format::kLeafPage);
  EXPECT_EQ(leaf.count(), 0u);
  EXPECT_EQ(Boltcheck({"check", f}).exitCode, 0);
}

// The file is extended to its mapping size: powers of two from 32 KiB up
// to 16 MiB.
TEST(KvFile, FileGrowsInPowersOfTwoThatHoldTheData) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto db = OpenOk(f, {.pageSize = 4096, .noSync = true});
  // Every round stores under a new key, so the values add up to about 3.8 MB, which keeps the file
  // in the range where it grows by doubling.
  for (std::size_t total : {20000u, 100000u, 700000u, 3000000u}) {
    SCOPED_TRACE(total);
    ASSERT_TRUE(PutAll(*db, "b", {{"v" + std::to_string(total), std::string(total, 'x')}}));
    std::string data = ReadFile(f);
    Meta m0 = Meta::Read(data.data()), m1 = Meta::Read(data.data() + 4096);
    // The high-water mark is a page count, so times the page size it gives the bytes the file must
    // at least hold.
    std::uint64_t used = ((m1.txid > m0.txid ? m1 : m0).pgid) * 4096;
    std::uint64_t size = data.size();
    // A power of two shares no bit with the number below it: 65536 & 65535 is 0, while 69632 &
    // 69631 is not.
    EXPECT_EQ(size & (size - 1), 0u) << size;
    EXPECT_GE(size, used);
    // Half the size would not have been enough, give or take one page. A file of 131072 bytes
    // passes only if more than 61440 bytes are in use, so doubling once too often is caught.
    EXPECT_LT(size / 2, used + 4096);
  }
}

// Past 16 MiB the file grows by an eighth: a large store is not left half
// empty, and opening it again does not extend it.
TEST(KvFile, LargeFileStaysWithinAnEighthOfItsPagesInUse) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  std::uint64_t size = 0;
  {
    auto db = OpenOk(f, {.pageSize = 4096, .noSync = true});
    // 40 MB lie just past a power of two (32 MiB): doubling made that 64 MiB.
    for (std::size_t total : {18000000u, 40000000u, 5000000u}) {
      SCOPED_TRACE(total);
      ASSERT_TRUE(PutAll(*db, "b", {{"v" + std::to_string(total), std::string(total, 'x')}}));
      std::string data = ReadFile(f);
      Meta m0 = Meta::Read(data.data()), m1 = Meta::Read(data.data() + 4096);
      std::uint64_t used = ((m1.txid > m0.txid ? m1 : m0).pgid) * 4096;
      size = data.size();
      EXPECT_GE(size, used);
      // The allowance is an eighth of the used bytes plus 1 MiB. With 40 MiB in use the file may
      // have 46 MiB, so a size doubled to 64 MiB fails.
      EXPECT_LE(size, used + used / 8 + (std::uint64_t{1} << 20)) << used;
      EXPECT_EQ(size % 4096, 0u);
    }
  }
  // The block above has closed the store and left size at the value of its last round. Opening
  // maps the file again, and that must not round its length up a second time.
  auto db = OpenOk(f);
  ASSERT_TRUE(db);
  EXPECT_EQ(std::filesystem::file_size(f), size);
}

// The txid picks the meta page: even ones go to page 0, odd ones to page 1. A commit thus
// overwrites the older of the two and leaves the state before it intact, which is what Open falls
// back on when the newer page is damaged.
TEST(KvFile, CommitAlternatesMetaPagesAndKeepsTheOtherOne) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto db = OpenOk(f, {.pageSize = 4096});
  ASSERT_TRUE(PutAll(*db, "configs", {{"a", "1"}}));  // txid 2 -> page 0
  ASSERT_TRUE(PutAll(*db, "configs", {{"b", "2"}}));  // txid 3 -> page 1
  db.reset();
  std::string data = ReadFile(f);
  Meta m0 = Meta::Read(data.data()), m1 = Meta::Read(data.data() + 4096);
  EXPECT_EQ(m0.txid, 2u);
  EXPECT_EQ(m1.txid, 3u);
  EXPECT_STREQ(Meta::Validate(data.data()), "");
  EXPECT_STREQ(Meta::Validate(data.data() + 4096), "");
}

TEST(KvFile, CorruptFirstMetaOpensFromTheSecond) {
  // Damage to meta 0 (the newer one): a checksum mismatch, or a matching
  // checksum over fields that cannot be right (root beyond the high-water mark).
  const std::function<void(const std::string&)> damages[] = {
      [](const std::string& f) { PatchFile(f, 16 + 16, std::string("\x7f", 1)); },
      [](const std::string& f) {
        // The meta is read, altered and written back into a copy of page 0, so that its checksum
        // matches the altered fields. Only a check of the values themselves can then reject it.
        std::string page = ReadFile(f).substr(0, 4096);
        Meta m = Meta::Read(page.data());
        m.root = m.pgid + 10;
        m.Write(page.data(), 0);
        PatchFile(f, 0, page);
      },
      // A high-water mark far beyond the end of the file: followed, it would
      // grow the file to 512 GiB.
      [](const std::string& f) {
        std::string page = ReadFile(f).substr(0, 4096);
        Meta m = Meta::Read(page.data());
        // 512 GiB in pages of 4096 bytes are 134217728 pages.
        m.pgid = (std::uint64_t{512} << 30) / 4096;
        // The root stays just below the high-water mark, so comparing these two fields finds
        // nothing wrong. Only the comparison with the real file size gives the damage away.
        m.root = m.pgid - 1;
        m.Write(page.data(), 0);
        PatchFile(f, 0, page);
      },
  };
  for (const auto& damage : damages) {
    TempDir dir;
    std::string f = (dir / "a.db").string();
    {
      auto db = OpenOk(f, {.pageSize = 4096});
      ASSERT_TRUE(PutAll(*db, "configs", {{"a", "1"}}));  // txid 2 in meta 0
      ASSERT_TRUE(PutAll(*db, "configs", {{"b", "2"}}));  // txid 3 in meta 1
      // The third commit makes meta 0 the newer page. Without it the damage would hit the older
      // one, and Open would pick meta 1 anyway without having to fall back.
      ASSERT_TRUE(PutAll(*db, "configs", {{"c", "3"}}));  // txid 4 in meta 0
    }
    damage(f);
    // Taken after the damage and before Open, so the comparison below shows that a rejected
    // high-water mark did not extend the file.
    const auto size = std::filesystem::file_size(f);
    auto db = OpenOk(f);
    ASSERT_TRUE(db);
    EXPECT_EQ(std::filesystem::file_size(f), size);
    // Falling back to txid 3 loses the commit with txid 4, so "c" is gone while "a" and "b"
    // remain.
    Json expected = {{"configs", {{"a", "1"}, {"b", "2"}}}};
    EXPECT_EQ(JsonDiff(ReadAll(*db), expected), "");
    // Writing again repairs meta 0 and keeps the file consistent.
    ASSERT_TRUE(PutAll(*db, "configs", {{"d", "4"}}));
    // Since the store went on from txid 3, the write above got txid 4 and went to meta 0,
    // replacing the damaged page. Closing releases the lock on the file before it is examined from
    // outside.
    db.reset();
    EXPECT_EQ(Boltcheck({"check", f}).exitCode, 0);
    expected["configs"]["d"] = "4";
    EXPECT_EQ(JsonDiff(Dump(f), expected), "");
  }
}

TEST(KvFile, PageSizeIsTakenFromTheFile) {
  // None of these sizes equals the 4096 asked for when the file is opened again, so a wrongly
  // preferred option would show at once.
  for (std::uint32_t pageSize : {1024u, 8192u, 16384u}) {
    SCOPED_TRACE(pageSize);
    TempDir dir;
    std::string f = (dir / "a.db").string();
    {
      auto db = OpenOk(f, {.pageSize = pageSize});
      // Three pages' worth of value needs a run of several pages. Its position and length depend
      // on the page size, so reading it back proves more than the number reported by PageSize.
      ASSERT_TRUE(PutAll(*db, "b", {{"k", std::string(3 * pageSize, 'v')}}));
      ASSERT_TRUE(PutAll(*db, "b", {{"k2", "x"}}));
    }
    // Opened with another default, the recorded size wins; also when meta 0
    // is damaged and the second meta page has to be found by probing.
    for (bool damage : {false, true}) {
      // Byte 64 of the page lies before the checksum field at byte 72, so the patch makes the
      // stored checksum wrong. Meta 1 carries txid 3, the newer of the two commits, so no data is
      // lost with meta 0. The undamaged pass has to come first, because both passes use the same
      // file.
      if (damage) PatchFile(f, 16 + 48, "zz");
      auto db = OpenOk(f, {.pageSize = 4096});
      ASSERT_TRUE(db);
      EXPECT_EQ(db->PageSize(), pageSize);
      auto v = ReadAll(*db);
      EXPECT_EQ(v["b"]["k"], std::string(3 * pageSize, 'v'));
    }
  }
}

// A result's error as a Status, its code kept; ok for a value.
template <class T>
Status AsStatus(const Result<T>& result) {
  // Lets calls that answer a Result stand in one table with calls that answer a Status.
  return result ? Status() : Status(result.error_value());
}

TEST(KvFile, UnusableFilesAreRejectedWithTheirReason) {
  struct Case {
    const char* name;
    std::size_t offset;  // within each meta page
    std::string bytes;
    const char* error;
  };
  // The offsets count from the start of a page, whose header takes the first 16 bytes. Changing
  // the magic or the version also spoils the checksum, yet the more specific reason is expected,
  // so these two fields have to be looked at before the checksum. The version bytes are given with
  // a length because a zero byte would otherwise end the string.
  const Case cases[] = {
      {"magic", 16, "\x01\x02\x03\x04", kErrInvalid},
      {"version", 20, std::string("\x03\x00\x00\x00", 4), kErrVersionMismatch},
      {"checksum", 72, "\x01\x02", kErrChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string f = (dir / "a.db").string();
    { auto db = OpenOk(f, {.pageSize = 4096}); }
    // Both meta pages get the same damage; with one of them intact, Open would fall back on it and
    // succeed.
    PatchFile(f, c.offset, c.bytes);
    PatchFile(f, 4096 + c.offset, c.bytes);
    auto db = DB::Open(f);
    ASSERT_FALSE(db);
    EXPECT_TRUE(db.IsCorruption());
    EXPECT_EQ(db.error(), c.error);  // the reason, for the person who reads it
  }
  TempDir dir;
  std::string f = (dir / "text.db").string();
  // The temporary stream is closed at the end of the statement, so the 14 bytes are on disk before
  // Open looks at them. Open creates files that are missing, but it must not take a short foreign
  // file for an empty one and initialise it.
  std::ofstream(f) << "not a database";
  auto db = DB::Open(f);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.IsCorruption()) << db.error();
  EXPECT_EQ(ReadFile(f), "not a database");  // left untouched
}

// Damaged interior pages (a child outside the file, a cycle) must not crash a
// reader, and no transaction that met them may commit.
TEST(KvFile, DamagedPagesAreNotFollowedOutsideTheFile) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  {
    auto db = OpenOk(f, {.pageSize = 4096});
    std::map<std::string, std::string> kv;
    // 2000 entries take well over 100 KB, far more than one page, so each bucket gets a branch
    // page as its root. The patches below rely on that.
    for (int i = 0; i < 2000; ++i) kv["key" + std::to_string(i)] = std::string(50, 'v');
    ASSERT_TRUE(PutAll(*db, "far", kv));
    ASSERT_TRUE(PutAll(*db, "cycle", kv));
  }
  std::string data = ReadFile(f);
  auto rootOf = [&](const std::string& name) {
    // A bucket's value in its parent starts with the page number of its root, eight bytes long.
    return format::Load<std::uint64_t>(TopLevelBucketValue(f, name).data());
  };
  std::uint64_t farRoot = rootOf("far"), cycleRoot = rootOf("cycle");
  ASSERT_TRUE(PageView({data.data() + cycleRoot * 4096, 4096}).isBranch());
  // "far": its root page's first child lies far outside the file.
  std::string outside(8, '\0');
  format::Store<std::uint64_t>(outside.data(), 999999);
  // The page header takes 16 bytes, and the child's page number sits 8 bytes into the 16-byte
  // branch element. The first child is therefore at byte 24 of the page and the second at byte 40.
  PatchFile(f, farRoot * 4096 + 16 + 8, outside);
  // "cycle": its root page's first two children are the root page itself;
  // walked blindly, that doubles the work at every level.
  std::string self(8, '\0');
  format::Store<std::uint64_t>(self.data(), cycleRoot);
  PatchFile(f, cycleRoot * 4096 + 16 + 8, self);
  PatchFile(f, cycleRoot * 4096 + 16 + 16 + 8, self);

  // Read for rescue, the undamaged part stays readable, once.
  {
    auto db = OpenOk(f, {.readDamaged = true});
    ASSERT_TRUE(db);
    for (const char* name : {"far", "cycle"}) {
      SCOPED_TRACE(name);
      int seen = 0;
      ASSERT_TRUE(db->View([&](Tx& tx) {
        return tx.GetBucket(name)->ForEach([&](std::string_view, std::string_view, bool) -> Status {
          ++seen;
          return {};
        });
      }));
      // Both bounds matter: the children that are still intact have to be delivered, while the
      // entries below the damaged ones are missing. Following the cycle would count keys again and
      // could push the number past 2000.
      EXPECT_GT(seen, 0);
      EXPECT_LT(seen, 2000);  // no key twice
      // Leniency covers reads only. The write is refused even in a store opened with readDamaged,
      // since a commit based on pages read as empty would make the loss permanent.
      Status s = db->Update([&](Tx& tx) { return tx.GetBucket(name)->Put("key0", "new"); });
      EXPECT_TRUE(s.IsCorruption()) << s.error();
    }
  }
  // Read normally, a read that met the damage fails with the page, and the
  // file takes no write afterwards, not even one far from the damage.
  auto db = OpenOk(f);
  ASSERT_TRUE(db);
  const Status read = db->View([&](Tx& tx) {
    return tx.GetBucket("cycle")->ForEach([](std::string_view, std::string_view, bool) -> Status { return {}; });
  });
  ASSERT_TRUE(read.IsCorruption());
  // The message carries the file's name without its directory, and the number of the page that is
  // named as its own child.
  EXPECT_EQ(read.error(), "a.db ist beschädigt (Seite " + std::to_string(cycleRoot) + ": ist ihr eigener Vorfahr)");
  // Nothing in the new bucket touches the damaged pages. The refusal comes from the read before
  // it, whose finding holds for the whole open store and not just for the transaction that met it.
  const Status write = PutAll(*db, "neu", {{"k", "v"}});
  EXPECT_TRUE(write.IsCorruption()) << write.error();
  EXPECT_FALSE(db->View([](Tx& tx) { return tx.GetBucket("neu") ? Status() : Status(Error::NotFound("neu")); }));
}

// The check finds what a random overwrite or a self-reference does to a
// page, without reading the values; a sound file passes.
TEST(KvFile, CheckFindsDamagedPages) {
  TempDir dir;
  const std::string f = (dir / "config.db").string();
  std::uint64_t leaf = 0, branch = 0;
  {
    auto db = OpenOk(f, {.pageSize = 4096});
    std::map<std::string, std::string> kv;
    for (int i = 0; i < 2000; ++i) kv["key" + std::to_string(i)] = std::string(50, 'v');
    ASSERT_TRUE(PutAll(*db, "configs", kv));
    EXPECT_TRUE(db->Check().empty());
  }
  branch = format::Load<std::uint64_t>(TopLevelBucketValue(f, "configs").data());
  const std::string data = ReadFile(f);
  ASSERT_TRUE(PageView({data.data() + branch * 4096, 4096}).isBranch());
  // Takes the second child, a leaf in the middle of the bucket, so intact entries lie on both
  // sides of the damage.
  leaf = PageView({data.data() + branch * 4096, 4096}).branchChild(1);
  // Kept to undo the first damage later, so that the second case starts from a sound file again.
  const std::string pristine = data;

  // A fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // The noise covers the whole page, header included, so the page no longer carries its own
  // number.
  PatchFile(f, leaf * 4096, noise);
  {
    auto db = OpenOk(f);
    const auto problems = db->Check();
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front().page, leaf);
    // A result of 0 from rfind with position 0 means that the message starts with this text. The
    // reason after the page number depends on the noise and is left out of the comparison.
    EXPECT_EQ(db->DamageMessage(problems.front()).rfind("config.db ist beschädigt (Seite " + std::to_string(leaf) + ": ", 0), 0u);
    // Every read of the bucket fails; none answers an empty or partial list.
    const Status read = db->View([](Tx& tx) {
      return tx.GetBucket("configs")->ForEach([](std::string_view, std::string_view, bool) -> Status { return {}; });
    });
    EXPECT_TRUE(read.IsCorruption()) << read.error();
  }

  // Puts the sound content back in place of the damaged one. The store was closed at the end of
  // the block above, so nothing still has the file open.
  std::ofstream(f, std::ios::binary | std::ios::trunc) << pristine;
  std::string self(8, '\0');
  format::Store<std::uint64_t>(self.data(), branch);
  PatchFile(f, branch * 4096 + 16 + 8, self);
  {
    auto db = OpenOk(f);
    const auto problems = db->Check();
    ASSERT_FALSE(problems.empty());
    // The former first child is now neither reached nor free, which is a fault as well, but the
    // page reached twice has to come first.
    EXPECT_EQ(problems.front().page, branch);
    // The check counts how often a page is reached, so a page that is its own child shows up as
    // referenced more than once. A reader walking down the same kind of loop reports it as its own
    // ancestor instead.
    EXPECT_EQ(problems.front().reason, "wird mehrfach verwiesen");
  }
}

TEST(KvLock, SecondOpenTimesOutWhileTheFirstHoldsTheFile) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto first = OpenOk(f);
  auto start = std::chrono::steady_clock::now();
  // The second open comes from the same process, so the lock has to tell open files apart. One
  // that is held per process, as POSIX record locks are, would let it through.
  auto second = DB::Open(f, {.lockTimeout = std::chrono::milliseconds(200)});
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.IsTimeout());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  // Destroying the store releases the lock, so the third open gets it within its timeout.
  first.reset();
  auto third = DB::Open(f, {.lockTimeout = std::chrono::milliseconds(200)});
  EXPECT_TRUE(third) << third.error();
}

TEST(KvErrors, RejectedWritesLeaveTheTransactionUsable) {
  TempDir dir;
  auto db = OpenOk((dir / "a.db").string());
  Status s = db->Update([](Tx& tx) -> Status {
    Bucket* b = *tx.CreateBucket("b");
    EXPECT_TRUE(b->Put("value", "v"));
    EXPECT_TRUE(b->CreateBucket("sub"));
    struct Case {
      const char* name;
      Status status;
      ErrorCode code;
    };
    // A braced list is evaluated from left to right, so the refused calls run in this order within
    // the same transaction, before any result is looked at. None of them may leave a trace that
    // changes the outcome of a later one.
    const Case cases[] = {
        {"empty key", b->Put("", "v"), ErrorCode::kInvalidArgument},
        {"long key", b->Put(std::string(kMaxKeySize + 1, 'k'), "v"), ErrorCode::kInvalidArgument},
        {"value over bucket", b->Put("sub", "v"), ErrorCode::kInvalidArgument},
        {"delete bucket as value", b->Delete("sub"), ErrorCode::kInvalidArgument},
        {"bucket over value", AsStatus(b->CreateBucket("value")), ErrorCode::kInvalidArgument},
        {"existing bucket", AsStatus(tx.CreateBucket("b")), ErrorCode::kExists},
        {"unnamed bucket", AsStatus(tx.CreateBucket("")), ErrorCode::kInvalidArgument},
        {"missing bucket", tx.DeleteBucket("nope"), ErrorCode::kNotFound},
        {"delete value as bucket", b->DeleteBucket("value"), ErrorCode::kInvalidArgument},
    };
    for (const Case& c : cases) {
      EXPECT_FALSE(c.status.ok()) << c.name;
      EXPECT_EQ(c.status.code(), c.code) << c.name << ": " << c.status.error();
    }
#ifndef _WIN32
    // A value one byte over the limit, backed by untouched address space.
    const std::size_t tooLarge = kMaxValueSize + 1;
    // Maps 2147483647 bytes without reserving memory for them; pages would only be provided when
    // touched. The refusal therefore has to come from the length alone, before the value is read
    // or copied.
    void* big = ::mmap(nullptr, tooLarge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // The lambda returns a Status, so ASSERT is not available, and the check is repeated as a
    // condition to skip the test when the mapping failed.
    EXPECT_NE(big, MAP_FAILED);
    if (big != MAP_FAILED) {
      EXPECT_TRUE(b->Put("big", std::string_view(static_cast<const char*>(big), tooLarge)).IsInvalidArgument());
      ::munmap(big, tooLarge);
    }
#endif
    // Exactly 32768 bytes are still accepted, while the table above has 32769 refused: the limit
    // itself is a valid length.
    EXPECT_TRUE(b->Put(std::string(kMaxKeySize, 'k'), "longest key"));
    return b->Put("after", "errors");
  });
  ASSERT_TRUE(s) << s.error();
  auto all = ReadAll(*db);
  EXPECT_EQ(all["b"]["after"], "errors");
  EXPECT_EQ(all["b"][std::string(kMaxKeySize, 'k')], "longest key");
  // Neither the Put nor the Delete aimed at "sub" has turned the nested bucket into a value or
  // removed it.
  EXPECT_EQ(all["b"]["sub"], Json::object());
}

TEST(KvErrors, ReadAndClosedTransactionsRefuseWrites) {
  TempDir dir;
  auto db = OpenOk((dir / "a.db").string());
  ASSERT_TRUE(PutAll(*db, "b", {{"k", "v"}}));
  auto rtx = db->Begin(false);
  ASSERT_TRUE(rtx);
  Bucket* b = (*rtx)->GetBucket("b");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->Put("k", "w").IsInvalidArgument());
  EXPECT_TRUE((*rtx)->CreateBucket("c").IsInvalidArgument());
  EXPECT_TRUE((*rtx)->Commit().IsInvalidArgument());
  (*rtx)->Rollback();
  // Rollback ends the transaction, but the Tx object still exists, so its bucket can be called. It
  // answers as if the key were absent, since Get has no way to report an error.
  EXPECT_FALSE(b->Get("k"));

  auto wtx = db->Begin(true);
  ASSERT_TRUE(wtx);
  Bucket* wb = (*wtx)->GetBucket("b");
  // Commit closes the transaction even though nothing was changed, so the bucket obtained before
  // it refuses writes from here on.
  ASSERT_TRUE((*wtx)->Commit());
  EXPECT_TRUE(wb->Put("k", "w").IsInvalidArgument());
  EXPECT_TRUE((*wtx)->Commit().IsInvalidArgument());

  // Close waits for an open write transaction, so calling it from the thread that holds one would
  // block for good. The commit above has ended the writer.
  ASSERT_TRUE(db->Close());
  EXPECT_TRUE(db->Begin(false).IsInvalidArgument());
}

TEST(KvTx, RollbackAndFailedUpdateDiscardChanges) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto db = OpenOk(f);
  ASSERT_TRUE(PutAll(*db, "b", {{"k", "v"}}));
  {
    auto tx = db->Begin(true);
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->GetBucket("b")->Put("k", "changed"));
    ASSERT_TRUE((*tx)->CreateBucket("new"));
    // The large value needs pages of its own. The rollback has to forget these as well, not just
    // the changed entries.
    ASSERT_TRUE((*tx)->GetBucket("b")->Put("big", std::string(50000, 'x')));
    (*tx)->Rollback();
  }
  Status s = db->Update([](Tx& tx) -> Status {
    (void)tx.DeleteBucket("b");
    // The function fails after it has already deleted the bucket. Update has to bring the bucket
    // back and hand on this very error, not one of its own.
    return Error::Cancelled("stop");
  });
  EXPECT_TRUE(s.IsCancelled()) << s.error();
  { auto tx = db->Begin(true); }  // dropped without commit
  EXPECT_EQ(JsonDiff(ReadAll(*db), {{"b", {{"k", "v"}}}}), "");
  // A further write shows that each of the three abandoned transactions gave up its place as the
  // only writer; otherwise Begin would wait here forever.
  ASSERT_TRUE(PutAll(*db, "b", {{"k2", "v2"}}));
  db.reset();
  EXPECT_EQ(Boltcheck({"check", f}).exitCode, 0);
  EXPECT_EQ(JsonDiff(Dump(f), {{"b", {{"k", "v"}, {"k2", "v2"}}}}), "");
}

TEST(KvCursor, WalksInBytewiseOrderBothWays) {
  TempDir dir;
  auto db = OpenOk((dir / "a.db").string());
  std::map<std::string, std::string> kv = {
      {"a", "1"}, {"ab", "2"}, {"abc", "3"}, {"b", "4"}, {std::string("\x00", 1), "zero"},
      {"\x7f", "del"}, {"\x80", "high"}, {"\xff\xff", "top"}, {"B", "upper"}};
  ASSERT_TRUE(PutAll(*db, "b", kv));
  ASSERT_TRUE(db->Update([](Tx& tx) { return Status(tx.GetBucket("b")->CreateBucket("ac").ok() ? Status() : Error::InvalidArgument("x")); }));
  std::vector<std::string> order;
  for (const auto& [k, v] : kv) order.push_back(k);
  order.push_back("ac");
  std::sort(order.begin(), order.end(), [](const std::string& x, const std::string& y) {
    // Bytes are compared as unsigned. With signed char, \x80 would be -128 and sort before "a";
    // here it comes after \x7f. The full order is \x00, B, a, ab, abc, ac, b, \x7f, \x80,
    // \xff\xff.
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
      return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
    });
  });
  ASSERT_TRUE(db->View([&](Tx& tx) -> Status {
    Cursor c = tx.GetBucket("b")->NewCursor();
    std::vector<std::string> forward, backward;
    for (auto it = c.First(); it; it = c.Next()) {
      forward.emplace_back(it->key);
      EXPECT_EQ(it->isBucket, it->key == "ac");
    }
    for (auto it = c.Last(); it; it = c.Prev()) backward.emplace_back(it->key);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, order);
    EXPECT_EQ(backward, order);

    // "aa" is not stored and lies between "a" and "ab", so the cursor lands on the next larger
    // key.
    auto s = c.Seek("aa");
    EXPECT_TRUE(s && s->key == "ab");
    s = c.Seek("abc");
    EXPECT_TRUE(s && s->key == "abc" && s->value == "3");
    // A longer key with the same beginning is the greater one, so this lies behind \xff\xff and
    // there is nothing to land on.
    s = c.Seek("\xff\xff\xff");
    EXPECT_FALSE(s);
    s = c.Prev();  // from past the end back onto the last element
    EXPECT_TRUE(s && s->key == "\xff\xff");
    s = c.First();
    EXPECT_TRUE(s && s->key == std::string("\x00", 1));
    EXPECT_FALSE(c.Prev());

    // At this point "b" is the only top-level bucket; "ac" is nested inside it and must not show
    // up here.
    Cursor top = tx.NewCursor();
    auto t = top.First();
    EXPECT_TRUE(t && t->key == "b" && t->isBucket);
    EXPECT_FALSE(top.Next());
    return {};
  }));
  ASSERT_TRUE(db->Update([](Tx& tx) -> Status { return Status(tx.CreateBucket("empty").ok() ? Status() : Error::InvalidArgument("x")); }));
  ASSERT_TRUE(db->View([](Tx& tx) -> Status {
    Cursor c = tx.GetBucket("empty")->NewCursor();
    EXPECT_FALSE(c.First());
    EXPECT_FALSE(c.Last());
    EXPECT_FALSE(c.Seek("a"));
    return {};
  }));
}

// In a write transaction the cursor also walks changed, partly emptied nodes.
TEST(KvCursor, SeesUncommittedChangesInsideTheWriteTransaction) {
  TempDir dir;
  auto db = OpenOk((dir / "a.db").string());
  std::map<std::string, std::string> model;
  char key[16];
  for (int i = 0; i < 3000; ++i) {
    // Padding with zeros makes the bytewise order equal to the numeric one, so the gap made below
    // is one unbroken range of keys.
    std::snprintf(key, sizeof key, "key%05d", i);
    model[key] = std::string(40, static_cast<char>('a' + i % 26));
  }
  ASSERT_TRUE(PutAll(*db, "b", model));
  ASSERT_TRUE(db->Update([&](Tx& tx) -> Status {
    Bucket* b = tx.GetBucket("b");
    // Removes 1600 neighbouring entries of about 64 bytes each, roughly 100 KB, which empties
    // whole leaves. Until the commit these may remain in the tree as empty nodes, and the cursor
    // has to step over them in both directions.
    for (int i = 100; i < 1700; ++i) {
      std::snprintf(key, sizeof key, "key%05d", i);
      EXPECT_TRUE(b->Delete(key));
      model.erase(key);
    }
    EXPECT_TRUE(b->Put("key01000x", "inserted"));
    model["key01000x"] = "inserted";
    std::vector<std::string> expected, forward, backward;
    for (const auto& [k, v] : model) expected.push_back(k);
    // Created after the last change, because changes to the bucket invalidate a cursor that
    // already exists.
    Cursor c = b->NewCursor();
    for (auto it = c.First(); it; it = c.Next()) forward.emplace_back(it->key);
    for (auto it = c.Last(); it; it = c.Prev()) backward.emplace_back(it->key);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
    // The sought key is deleted and so are all its neighbours. The search has to move on through
    // emptied leaves to the one key put into the gap.
    auto s = c.Seek("key00500");
    EXPECT_TRUE(s && s->key == "key01000x");
    EXPECT_EQ(b->Get("key00050"), model["key00050"]);
    EXPECT_FALSE(b->Get("key00150"));
    return {};
  }));
  Json expected = Json::object();
  for (const auto& [k, v] : model) expected[k] = v;
  EXPECT_EQ(JsonDiff(ReadAll(*db)["b"], expected), "");
}

TEST(KvBuckets, NestedBucketsAndDeletingATreeOfBuckets) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto db = OpenOk(f);
  ASSERT_TRUE(db->Update([](Tx& tx) -> Status {
    Bucket* a = *tx.CreateBucket("a");
    Bucket* b = *a->CreateBucket("b");
    Bucket* c = *b->CreateBucket("c");
    EXPECT_TRUE(c->Put("deep", "value"));
    for (int i = 0; i < 500; ++i) EXPECT_TRUE(b->Put("k" + std::to_string(i), std::string(100, 'b')));
    Bucket* d = *a->CreateBucket("d");
    EXPECT_TRUE(d->Put("x", "y"));
    // Within a transaction a bucket is represented by one object, so asking again gives the same
    // pointer. Two objects for the same bucket could hold different pending changes.
    EXPECT_EQ(*a->CreateBucketIfNotExists("b"), b);
    return {};
  }));
  EXPECT_EQ(ReadAll(*db)["a"]["b"]["c"]["deep"], "value");
  // "b" has pages of its own for its 500 entries and contains "c". Deleting it has to release
  // everything below it; a page that is neither reached nor free would fail the check that
  // follows.
  ASSERT_TRUE(db->Update([](Tx& tx) { return tx.GetBucket("a")->DeleteBucket("b"); }));
  db.reset();
  EXPECT_EQ(Boltcheck({"check", f}).exitCode, 0);
  EXPECT_EQ(JsonDiff(Dump(f), {{"a", {{"d", {{"x", "y"}}}}}}), "");
  // Opened afresh, so the second deletion works from what the first one left on disk and not from
  // nodes in memory.
  db = OpenOk(f);
  ASSERT_TRUE(db->Update([](Tx& tx) { return tx.DeleteBucket("a"); }));
  db.reset();
  EXPECT_EQ(Boltcheck({"check", f}).exitCode, 0);
  EXPECT_EQ(Dump(f), Json::object());
}

// A small bucket lives inside its parent's leaf; past a quarter page it moves
// to pages of its own, and back when it shrinks.
TEST(KvBuckets, InlineBucketMovesToItsOwnPagesAndBack) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto db = OpenOk(f, {.pageSize = 4096});
  auto rootOf = [&] {
    std::string v = TopLevelBucketValue(f, "configs");
    // A root of 0 marks a bucket stored inside its parent. A missing bucket gives the largest
    // possible number instead, so it cannot be mistaken for an inline one.
    return v.size() >= 8 ? format::Load<std::uint64_t>(v.data()) : ~std::uint64_t{0};
  };
  // 16 + n * (16 + 2 + 30) <= 1024 holds up to n = 21.
  std::map<std::string, std::string> kv;
  for (int i = 0; i < 21; ++i) kv["k" + std::string(1, static_cast<char>('a' + i))] = std::string(30, 'v');
  ASSERT_TRUE(PutAll(*db, "configs", kv));
  EXPECT_EQ(rootOf(), 0u);
  // The bucket's own header takes 16 bytes, the page header inside it another 16, and the entries
  // 21 * 48 = 1008, which makes 1040. The limit of 1024 counts the page without the bucket header.
  EXPECT_EQ(TopLevelBucketValue(f, "configs").size(), 16u + 16 + 21 * 48);
  // The 22nd entry brings the page to 16 + 22 * 48 = 1072 bytes, beyond the quarter page of 1024.
  ASSERT_TRUE(PutAll(*db, "configs", {{"kz", std::string(30, 'v')}}));
  EXPECT_NE(rootOf(), 0u);
  ASSERT_TRUE(db->Update([](Tx& tx) { return tx.GetBucket("configs")->Delete("kz"); }));
  EXPECT_EQ(rootOf(), 0u);
  db.reset();
  EXPECT_EQ(Boltcheck({"check", f}).exitCode, 0);
  kv.erase("kz");
  Json expected = {{"configs", Json::object()}};
  for (const auto& [k, v] : kv) expected["configs"][k] = v;
  EXPECT_EQ(JsonDiff(Dump(f), expected), "");
}

TEST(KvPages, LargeValueUsesOverflowPages) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto db = OpenOk(f, {.pageSize = 4096});
  std::string text(3 * 4096 + 100, 'x');
  // The pattern repeats every 23 bytes, which does not divide 4096. A page that is swapped,
  // repeated or left out shifts the text and is noticed.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  ASSERT_TRUE(PutAll(*db, "configs", {{"ead", text}, {"small", "s"}}));
  db.reset();
  std::string data = ReadFile(f);
  std::string v = TopLevelBucketValue(f, "configs");
  std::uint64_t root = format::Load<std::uint64_t>(v.data());
  ASSERT_NE(root, 0u);
  // The view extends to the end of the file, since the leaf is longer than one page.
  PageView leaf{data.data() + root * 4096, data.size() - root * 4096};
  EXPECT_TRUE(leaf.isLeaf());
  // Header, two elements, keys and values come to 16 + 32 + 8 + 12389 = 12445 bytes. Three pages
  // hold 12288, so a fourth is needed: one page plus three overflow pages.
  EXPECT_EQ(leaf.overflow(), 3u);
  EXPECT_EQ(leaf.leafValue(0), text);
  EXPECT_EQ(Boltcheck({"check", f}).exitCode, 0);
  EXPECT_EQ(Dump(f)["configs"]["ead"], text);
}

// Large values are written from where the transaction holds them, between
// the page parts around them: the pages must read exactly as if copied.
TEST(KvPages, LargeValuesWrittenFromTheirNodesLieInTheirPagesAsCopiedOnes) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto pattern = [](std::size_t size, char first) {
    std::string text(size, ' ');
    // The period of 19 does not divide the page size either, so a part written at the wrong place
    // does not match by chance.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 19);
    return text;
  };
  // Large ones first, between and last; a leaf keeps at least two elements,
  // so all four share one run of pages.
  const std::map<std::string, std::string> values{
      {"a", pattern(300 * 1024 + 7, 'a')}, {"b", "klein"}, {"c", pattern(64 * 1024, 'A')}, {"d", pattern(64 * 1024 - 1, '0')}};
  {
    auto db = OpenOk(f, {.pageSize = 4096});
    ASSERT_TRUE(PutAll(*db, "configs", values));
    // Written again in a second commit, next to pages of the first.
    ASSERT_TRUE(PutAll(*db, "configs", {{"a", pattern(200 * 1024, 'k')}}));
  }
  std::string data = ReadFile(f);
  std::string v = TopLevelBucketValue(f, "configs");
  std::uint64_t root = format::Load<std::uint64_t>(v.data());
  PageView leaf{data.data() + root * 4096, data.size() - root * 4096};
  ASSERT_TRUE(leaf.isLeaf());
  ASSERT_EQ(leaf.count(), 4u);
  // Only "a" was replaced in the second commit. The other three values were carried over from the
  // first commit's pages into the new run and have to arrive unchanged.
  EXPECT_EQ(leaf.leafValue(0), pattern(200 * 1024, 'k'));
  EXPECT_EQ(leaf.leafValue(1), "klein");
  EXPECT_EQ(leaf.leafValue(2), values.at("c"));
  EXPECT_EQ(leaf.leafValue(3), values.at("d"));
  // What follows the last value up to the end of the run is zero.
  const std::size_t end = static_cast<std::size_t>(leaf.leafValue(3).data() + leaf.leafValue(3).size() - data.data());
  // The contents take 335960 bytes, which is 82 full pages and 88 bytes of another, so the run has
  // 83 pages and the last 4008 bytes have to be zero.
  const std::size_t runEnd = (root + leaf.overflow() + 1) * 4096;
  EXPECT_EQ(data.substr(end, runEnd - end), std::string(runEnd - end, '\0'));
  EXPECT_EQ(Boltcheck({"check", f}).exitCode, 0);
  EXPECT_EQ(Dump(f)["configs"]["c"], values.at("c"));
}

// A reader keeps its snapshot while a writer rewrites, deletes and grows the
// file; the pages it sees are not reused until it ends.
TEST(KvTx, ReaderKeepsItsSnapshotWhileTheFileGrows) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto db = OpenOk(f, {.noSync = true});
  std::map<std::string, std::string> before;
  for (int i = 0; i < 200; ++i) before["k" + std::to_string(i)] = std::string(500, static_cast<char>('A' + i % 26));
  ASSERT_TRUE(PutAll(*db, "b", before));

  auto reader = db->Begin(false);
  ASSERT_TRUE(reader);
  const std::uint64_t seen = (*reader)->ID();
  Bucket* rb = (*reader)->GetBucket("b");
  // A view into the reader's snapshot, not a copy. It has to stay readable while the writer makes
  // the file grow beyond its first mapping.
  std::string_view held = *rb->GetView("k7");

  std::thread writer([&] {
    for (int round = 0; round < 20; ++round) {
      Status s = db->Update([&](Tx& tx) -> Status {
        Bucket* b = tx.GetBucket("b");
        for (int i = 0; i < 200; ++i)
          if (Status s = b->Put("k" + std::to_string(i), std::string(700, static_cast<char>('a' + round))); !s) return s;
        Bucket* g = *tx.CreateBucketIfNotExists("grow");
        // Twenty rounds add about 4 MB, so the file has to be extended several times while the
        // reader is open.
        return g->Put("r" + std::to_string(round), std::string(200000, 'g'));
      });
      ASSERT_TRUE(s) << s.error();
    }
    // Even the deletion of the whole bucket may only mark its pages as free for later; the reader
    // still needs them.
    ASSERT_TRUE(db->Update([](Tx& tx) { return tx.DeleteBucket("b"); }));
  });
  writer.join();

  EXPECT_EQ(held, before["k7"]);
  EXPECT_EQ(JsonDiff(ReadBucket(*rb), Json(before)), "");
  EXPECT_EQ((*reader)->GetBucket("grow"), nullptr);
  EXPECT_EQ((*reader)->ID(), seen);
  // Started while the old reader is still open, so two different snapshots of the same file are in
  // use side by side.
  auto fresh = db->Begin(false);
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)->GetBucket("b"), nullptr);
  EXPECT_EQ((*fresh)->GetBucket("grow")->Get("r19")->size(), 200000u);
  (*fresh)->Rollback();
  (*reader)->Rollback();
  // Both transactions have been ended above, as is required before the store is destroyed.
  db.reset();
  EXPECT_EQ(Boltcheck({"check", f}).exitCode, 0);
}

TEST(KvTx, CloseWaitsForAnotherThreadsWriterAndLeavesReadersTheirSnapshot) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto db = OpenOk(f);
  ASSERT_TRUE(PutAll(*db, "b", {{"k", "old"}}));
  auto reader = db->Begin(false);
  ASSERT_TRUE(reader);
  std::atomic<bool> started{false}, committed{false};
  std::thread writer([&] {
    auto tx = db->Begin(true);
    ASSERT_TRUE(tx);
    // Set once the write transaction is open, so the main thread cannot call Close before there is
    // a writer to wait for.
    started = true;
    ASSERT_TRUE((*tx)->GetBucket("b")->Put("k", "new"));
    // Keeps the transaction open long enough for Close to run into it in the other thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE((*tx)->Commit());
    committed = true;
  });
  while (!started) std::this_thread::yield();
  ASSERT_TRUE(db->Close());  // had it not waited, the writer's commit would fail
  // Close may return after the commit but before the flag is set, so the flag is only looked at
  // once the thread has ended.
  writer.join();
  EXPECT_TRUE(committed);
  // The reader outlives Close and still sees the state from before the writer's commit.
  EXPECT_EQ((*reader)->GetBucket("b")->Get("k"), "old");
  (*reader)->Rollback();
  db.reset();
  db = OpenOk(f);
  EXPECT_EQ(ReadAll(*db)["b"]["k"], "new");
}

TEST(KvTx, ManyReadersAndOneWriterFromThreads) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto db = OpenOk(f, {.noSync = true});
  // Starts with a count of 0 and no entries, so the rule the readers check holds from the first
  // snapshot on.
  ASSERT_TRUE(PutAll(*db, "c", {{"n", "0"}}));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        Status s = db->View([&](Tx& tx) -> Status {
          // Every commit writes n and the n entries 0..n-1 together.
          Bucket* b = tx.GetBucket("c");
          int n = std::stoi(*b->Get("n"));
          int count = 0;
          (void)b->ForEach([&](std::string_view k, std::string_view, bool) -> Status {
            if (k != "n") ++count;
            return {};
          });
          // A difference means that the reader saw parts of two commits, for instance the new
          // entry without the raised counter.
          if (count != n) ++bad;
          return {};
        });
        if (!s) ++bad;
      }
    });
  }
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(db->Update([&](Tx& tx) -> Status {
      Bucket* b = tx.GetBucket("c");
      // The lengths run from 0 to 2997 bytes and start over: i = 81 gives 2997, i = 82 gives 34.
      // Leaves therefore fill and split at uneven places.
      if (Status s = b->Put("e" + std::to_string(i), std::string(i * 37 % 3000, 'x')); !s) return s;
      return b->Put("n", std::to_string(i + 1));
    }));
  }
  stop = true;
  // The readers have to be gone before the store is destroyed, since each of them opens
  // transactions on it.
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad, 0);
  db.reset();
  EXPECT_EQ(Boltcheck({"check", f}).exitCode, 0);
}

TEST(KvPages, FreedPagesAreReusedOnceNoReaderNeedsThem) {
  TempDir dir;
  std::string f = (dir / "a.db").string();
  auto db = OpenOk(f, {.noSync = true});
  auto rewrite = [&] {
    std::map<std::string, std::string> kv;
    // The same 300 keys get values of the same length each time, so the amount of live data stays
    // constant and growth can only come from pages that are not reused.
    for (int i = 0; i < 300; ++i) kv["k" + std::to_string(i)] = std::string(300, 'x');
    ASSERT_TRUE(PutAll(*db, "b", kv));
  };
  auto highWater = [&] {
    std::string data = ReadFile(f);
    Meta m0 = Meta::Read(data.data()), m1 = Meta::Read(data.data() + db->PageSize());
    return (m1.txid > m0.txid ? m1 : m0).pgid;
  };
  rewrite();
  // A commit cannot write over the pages of the state it replaces, so there has to be room for two
  // copies. After the second round that room exists, and later rounds can alternate between the
  // two.
  rewrite();
  std::uint64_t settled = highWater();
  for (int i = 0; i < 30; ++i) rewrite();
  // The data alone fills at least 24 pages of 4096 bytes, so without reuse 30 rounds would add
  // more than 700. Two pages of slack are allowed.
  EXPECT_LE(highWater(), settled + 2) << "pages were not reused";

  // With a reader open, the pages it sees must not be reused: the file grows.
  auto reader = db->Begin(false);
  ASSERT_TRUE(reader);
  std::uint64_t before = highWater();
  // One rewrite might still fit into pages that were free before the reader began. The pages given
  // up after that are held back for it, so repeated rewrites have to raise the high-water mark.
  for (int i = 0; i < 3; ++i) rewrite();
  EXPECT_GT(highWater(), before);
  EXPECT_EQ((*reader)->GetBucket("b")->Get("k5"), std::string(300, 'x'));
  (*reader)->Rollback();
  db.reset();
  EXPECT_EQ(Boltcheck({"check", f}).exitCode, 0);
}

}  // namespace
}  // namespace brevantis::kv
