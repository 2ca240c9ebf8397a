/*
 * Fills a new database in one update transaction and closes it, then runs Boltcheck on the file
 * and compares its Dump with what ReadAll reads after reopening.
 */
#include <gtest/gtest.h>
#include "kvstore/test_util.hpp"
using namespace brevantis;
using namespace brevantis::kv;
using namespace brevantis::kv::testing;
TEST(Smoke, Basic) {
  TempDir dir;
  std::string f = dir.File("a.db");
  {
    // The inner scope ends db before the file is checked and opened again.
    auto db = DB::Open(f, {.noSync = true});
    ASSERT_TRUE(db) << db.error();
    Status s = (*db)->Update([](Tx& tx) -> Status {
      auto b = tx.CreateBucket("configs");
      if (!b) return Error{b.error()};
      // Lengths run from 0 to 299 bytes, so empty values (i = 0, 300, ...) are stored too.
      for (int i = 0; i < 2000; ++i) {
        if (Status s = (*b)->Put("k" + std::to_string(i), std::string(i % 300, 'x')); !s) return s;
      }
      auto n = (*b)->CreateBucket("nested");
      if (!n) return Error{n.error()};
      return (*n)->Put("a", "b");
    });
    ASSERT_TRUE(s) << s.error();
  }
  auto r = Boltcheck({"check", f});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  Json dump = Dump(f);
  auto db = DB::Open(f);
  ASSERT_TRUE(db);
  EXPECT_EQ(JsonDiff(ReadAll(**db), dump), "");
}
