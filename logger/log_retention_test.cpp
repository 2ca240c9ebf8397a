/*
 * Checks the log retention against a database in a temporary folder, through the same calls that a
 * caller makes. StoreLog writes logs with chosen keys and dates, the functions under test remove
 * some, and StoredIds reads back what is left, in the order the summaries come. Removal, retention
 * and parsing are tested apart, and no state passes from one test to the next.
 */
#include "logger/log_retention.hpp"

#include <gtest/gtest.h>

#include "logger/log_pages.hpp"
#include "testsupport/database.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

using testing::OpenTestDB;
using testing::TempDir;

// A failed ASSERT in here ends only this helper, not the test that calls it; the log is then
// missing from the later counts.
void StoreLog(DBStorage& storage, const std::string& id, const std::string& date) {
  SessionLog log = NewSessionLog(id);
  log.Date = date;
  log.AddContent(kLevelInfo, "Lauf");
  // The deleter does nothing because the caller owns the storage; a plain shared_ptr would delete
  // it a second time.
  log.SetDBStorage(std::shared_ptr<DBStorage>(&storage, [](DBStorage*) {}));
  ASSERT_TRUE(log.PrepareDB());
  ASSERT_TRUE(log.WriteDB());
}

// A listing without a value gives an empty list here, just as a store without logs does.
std::vector<std::string> StoredIds(const std::shared_ptr<DBStorage>& storage) {
  std::vector<std::string> ids;
  auto summaries = GetLogSummaries(nullptr, storage);
  if (summaries)
    for (const auto& summary : *summaries) ids.push_back(summary.SessionID);
  return ids;
}

TEST(LogRetention, RemovesNamedLogsInOneGoAndNamesTheMissing) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  StoreLog(*storage, "a", "2024.01.01 10:00:00");
  StoreLog(*storage, "b", "2024.01.02 10:00:00");
  StoreLog(*storage, "c", "2024.01.03 10:00:00");
  std::vector<std::string> missing;
  auto removed = RemoveLogs(storage, {"a", "x", "c"}, &missing);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 2u);
  EXPECT_EQ(missing, std::vector<std::string>{"x"});
  EXPECT_EQ(StoredIds(storage), std::vector<std::string>{"b"});
}

// "Keep the last N runs" keeps the N newest by date, whatever their keys;
// the default keeps all and writes nothing.
TEST(LogRetention, KeepsTheNewestRunsOnly) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  StoreLog(*storage, "z-old", "2023.01.01 10:00:00");
  StoreLog(*storage, "a-new", "2024.06.01 10:00:00");
  StoreLog(*storage, "m-mid", "2024.01.01 10:00:00");
  auto none = ApplyLogRetention(storage);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_EQ(StoredIds(storage).size(), 3u);
  auto keep = GetLogRetention(storage);
  ASSERT_TRUE(keep);
  // The first star opens the Result; what is tested is the optional inside, which must be empty
  // rather than 0.
  EXPECT_FALSE(*keep);

  // Setting the limit prunes at once: of three logs z-old, the oldest, goes without a call of
  // ApplyLogRetention.
  ASSERT_TRUE(SetLogRetention(storage, 2));
  EXPECT_EQ(StoredIds(storage), (std::vector<std::string>{"a-new", "m-mid"}));
  StoreLog(*storage, "b-newest", "2024.07.01 10:00:00");
  // Storing a fourth run pruned nothing by itself: three logs are there until this call, which
  // removes m-mid.
  auto removed = ApplyLogRetention(storage);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1u);
  EXPECT_EQ(StoredIds(storage), (std::vector<std::string>{"b-newest", "a-new"}));

  ASSERT_TRUE(SetLogRetention(storage, std::nullopt));
  StoreLog(*storage, "c", "2024.08.01 10:00:00");
  ASSERT_TRUE(ApplyLogRetention(storage));
  EXPECT_EQ(StoredIds(storage).size(), 3u);
}

TEST(LogRetention, ParsesWhatTheUserWrites) {
  struct Case {
    std::string text;
    bool ok;
    std::optional<std::size_t> keep;
  };
  for (const Case& c : std::vector<Case>{{"alle", true, std::nullopt},
                                         {"all", true, std::nullopt},
                                         {"5", true, 5},
                                         {"0", false, {}},
                                         {"-1", false, {}},
                                         {"5 Läufe", false, {}},
                                         {"", false, {}}}) {
    // "5 Läufe" must fail as a whole: a parser that stops after the digits would take it for 5.
    auto parsed = ParseLogRetention(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.text;
    // A parse that failed against expectation is already reported above; the guard keeps it from
    // being dereferenced.
    if (c.ok && parsed) {
      EXPECT_EQ(*parsed, c.keep) << c.text;
    }
    if (!c.ok) {
      EXPECT_TRUE(parsed.IsInvalidArgument()) << c.text;
    }
  }
}

}  // namespace
}  // namespace brevantis
