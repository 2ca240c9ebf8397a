#include "logger/session_log.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <thread>

#include "base/local_time.hpp"
#include "testsupport/database.hpp"
#include "testsupport/environment.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

using testing::OpenTestDB;
using testing::TempDir;

std::optional<std::string> Stored(DBStorage& storage, const std::string& key) {
  std::optional<std::string> value;
  EXPECT_TRUE(storage.Db->View([&](kv::Tx& tx) -> Status {
    if (auto* bucket = tx.GetBucket(kLogsBucket)) value = bucket->Get(key);
    return Status::Ok();
  }));
  return value;
}

TEST(LocalTime, TextsArePaddedAndUseEnglishMonths) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
#ifdef _WIN32
  // Windows' C runtime has no zone names and no offset in the parts of a
  // time: the offset of the process's zone is written instead.
  std::optional<testing::ScopedEnv> india;
  india.emplace("TZ", "IST-5:30");
  _tzset();
  EXPECT_EQ(timefmt::SessionDate(t), "2024.03.04 09:05:03");
  EXPECT_EQ(timefmt::Rfc822(t), "04 Mar 24 09:05 +0530");
  EXPECT_EQ(timefmt::FileStamp(t), "2024-03-04_09_05_03");
  india.reset();
  _tzset();  // the other tests see the machine's zone again
#else
  t.tm_zone = "CET";
  EXPECT_EQ(timefmt::SessionDate(t), "2024.03.04 09:05:03");
  EXPECT_EQ(timefmt::Rfc822(t), "04 Mar 24 09:05 CET");
  EXPECT_EQ(timefmt::FileStamp(t), "2024-03-04_09_05_03");
  t.tm_year = 2009 - 1900;
  t.tm_mon = 11;
  t.tm_zone = nullptr;
  t.tm_gmtoff = 5 * 3600 + 30 * 60;
  EXPECT_EQ(timefmt::Rfc822(t), "04 Dec 09 09:05 +0530");
#endif
}

// Listings show every stored time as local "YYYY-MM-DD HH:MM:SS", here in
// Berlin's zone (summer and winter time).
TEST(LocalTime, ListingTimeIsLocalWhateverTheStoredForm) {
  std::optional<testing::ScopedEnv> berlin;
#ifdef _WIN32
  // Windows' C runtime reads POSIX's short form of a zone only (Wine's
  // without summer time and without its names): Berlin's winter time all
  // year, no zone name to place.
  berlin.emplace("TZ", "CET-1");
  const char* julyUtc = "2024-07-04 10:05:00";
  const char* marchWinter = "04 Mar 24 09:05 CET";  // Wine's C runtime names no zone after TZ
  const char* julySummer = "04 Jul 24 09:05 CEST";
#else
  berlin.emplace("TZ", "Europe/Berlin");
  const char* julyUtc = "2024-07-04 11:05:00";
  const char* marchWinter = "2024-03-04 09:05:00";
  const char* julySummer = "2024-07-04 09:05:00";
#endif
  tzset();
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"2024.12.14 16:47:05", "2024-12-14 16:47:05"},  // session dates are local already
      {"15 Dec 26 23:56 UTC", "2026-12-16 00:56:00"},
      {"04 Jul 24 09:05 UTC", julyUtc},
      {"04 Mar 24 09:05 CET", marchWinter},
      {"04 Jul 24 09:05 CEST", julySummer},
      {"04 Dec 09 09:05 +0530", "2009-12-04 04:35:00"},
      {"04 Dec 09 09:05 XYZ", "04 Dec 09 09:05 XYZ"},  // a zone this machine cannot place stays as stored
      {"", ""},
      {"gestern", "gestern"},
  };
  for (const auto& c : cases) EXPECT_EQ(timefmt::ListingTime(c.stored), c.shown) << c.stored;
  berlin.reset();
  tzset();  // the other tests see the machine's zone again
}

TEST(SessionLog, NewLogHasUuidDateAndNoContent) {
  auto log = logger::Init();
  EXPECT_TRUE(std::regex_match(log->SessionID, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_TRUE(std::regex_match(log->Date, std::regex(R"(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2})"))) << log->Date;
  EXPECT_NE(logger::Init()->SessionID, log->SessionID);
  EXPECT_EQ(ToJson(*log).dump(), R"({"sessionId":")" + log->SessionID + R"(","date":")" + log->Date +
                                     R"(","content":null,"config":""})");
}

TEST(SessionLog, EntriesKeepOrderLevelAndData) {
  SessionLog log = NewSessionLog("id-1");
  log.Config = "batch: true\n";
  log.AddContent(kLevelInfo, "App started");
  log.AddContent(kLevelError, "Upload fehlgeschlagen", ErrorData(Error::Timeout("timeout")));
  log.AddContent(kLevelInfo, "leer", Json::object());
  auto json = log.Marschall();
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, R"({"sessionId":"id-1","date":")" + log.Date +
                       R"(","content":[{"logLevel":"Info","message":"App started","data":null},)"
                       R"({"logLevel":"Error","message":"Upload fehlgeschlagen","data":{"error":"timeout"}},)"
                       R"({"logLevel":"Info","message":"leer","data":{}}],"config":"batch: true\n"})");
  SessionLog back = SessionLogFromJson(nlohmann::json::parse(*json));
  EXPECT_EQ(back.GetContent(), log.GetContent());
  EXPECT_EQ(ToJson(back), ToJson(log));
}

TEST(SessionLog, StoredTextIsTheJsonFormExactly) {
  SessionLog empty = NewSessionLog("leer");
  SessionLog log = NewSessionLog("id-\"2\"");
  log.Config = "ead: |\n    <ead>\u00e4\t\"q\"</ead>\n";
  log.AddContent(kLevelInfo, "Pfad C:\\Bilder\\Akte 1/\u00fc\x01", Json{{"n", 3}, {"list", {1, "zwei"}}});
  log.AddContent(kLevelError, "", ErrorData(Error::IOError("\n")));
  log.AddContent(kLevelInfo, "Marschalling XML", Json("/Bilder/Akte 1"));
  log.AddContent(kLevelInfo, "\x7f~", Json("\u00e4\"\\/\x1f"));
  for (const SessionLog* each : {&empty, &log}) {
    auto text = each->Marschall();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, ToJson(*each).dump());
  }
  SessionLog broken = NewSessionLog("x");
  broken.AddContent(kLevelInfo, std::string("\xff"));
  auto replaced = broken.Marschall();  // not UTF-8: replaced, never a broken value
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(nlohmann::json::parse(*replaced, nullptr, false).is_discarded());
}

TEST(SessionLog, DecodingRejectsWhatIsNoLog) {
  for (const char* text : {"null", "[]", R"({"content":"x"})", R"({"content":[1]})", R"({"date":5})"})
    EXPECT_THROW(SessionLogFromJson(nlohmann::json::parse(text)), nlohmann::json::exception) << text;
  EXPECT_EQ(SessionLogFromJson(nlohmann::json::parse("{}")).GetContent().size(), 0u);
}

TEST(SessionLog, ConcurrentAppendsAndEncodingsLoseNothing) {
  SessionLog log = NewSessionLog("id");
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&log, t] {
      for (int i = 0; i < kEach; ++i) log.AddContent(kLevelInfo, std::to_string(t) + ":" + std::to_string(i));
    });
  std::thread reader([&log] {
    for (int i = 0; i < 200; ++i) {
      auto json = log.Marschall();
      ASSERT_TRUE(json);
      auto parsed = nlohmann::json::parse(*json);  // never a half-appended entry
      if (!parsed["content"].is_null()) {
        for (const auto& e : parsed["content"]) ASSERT_TRUE(e["message"].is_string());
      }
    }
  });
  for (auto& w : writers) w.join();
  reader.join();
  const auto entries = log.GetContent();
  ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kEach));
  // Each writer's entries keep their order.
  std::vector<int> next(kThreads, 0);
  for (const auto& e : entries) {
    const int t = std::stoi(e.Message.substr(0, e.Message.find(':')));
    EXPECT_EQ(e.Message, std::to_string(t) + ":" + std::to_string(next[t]++));
  }
}

TEST(SessionLog, WriteReplacesTheStoredValue) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  SessionLog log = NewSessionLog("s-1");
  log.SetDBStorage(storage);
  ASSERT_TRUE(log.PrepareDB());
  ASSERT_TRUE(log.PrepareDB());  // an existing bucket is fine
  ASSERT_TRUE(log.WriteDB());
  EXPECT_EQ(nlohmann::json::parse(*Stored(*storage, "s-1"))["content"], nullptr);
  log.AddContent(kLevelInfo, "eins");
  log.AddContent(kLevelInfo, "zwei");
  ASSERT_TRUE(log.WriteDB());
  const auto stored = nlohmann::json::parse(*Stored(*storage, "s-1"));
  ASSERT_EQ(stored["content"].size(), 2u);
  EXPECT_EQ(stored["content"][1]["message"], "zwei");
}

// A run over a large archive logs far more than is kept in memory; the
// older entries wait in a temporary file. Stored, read back and copied, the
// log must still be every entry in order, byte for byte.
TEST(SessionLog, LongLogIsStoredCompleteAndInOrder) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  SessionLog log = NewSessionLog("lang");
  log.SetDBStorage(storage);
  ASSERT_TRUE(log.PrepareDB());
  // About 6 MiB of entries: several times what stays in memory.
  Json expected = Json::array();
  for (int i = 0; i < 60000; ++i) {
    const std::string message = "Bilddatei gefunden: /archiv/Best_" + std::to_string(i) + "/p0001.jpg \u00fc\"" +
                                std::string(static_cast<size_t>(i % 37), 'x');
    std::optional<Json> data;
    if (i % 3 == 0) data = Json("/archiv/Best_" + std::to_string(i));
    log.AddContent(i % 1000 == 0 ? kLevelError : kLevelInfo, message, data);
    expected.push_back(Json{{"logLevel", i % 1000 == 0 ? kLevelError : kLevelInfo},
                            {"message", message},
                            {"data", data ? *data : Json(nullptr)}});
  }
  const std::string whole = Json{{"sessionId", "lang"}, {"date", log.Date}, {"content", expected}, {"config", ""}}.dump();
  ASSERT_GT(whole.size(), 6u << 20);

  auto text = log.Marschall();
  ASSERT_TRUE(text);
  EXPECT_TRUE(*text == whole);  // not EXPECT_EQ: a failure would print megabytes
  ASSERT_TRUE(log.WriteDB());
  const auto stored = Stored(*storage, "lang");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(*stored == whole);

  const auto entries = log.GetContent();
  ASSERT_EQ(entries.size(), expected.size());
  EXPECT_EQ(entries.front().Message, expected.front()["message"]);
  EXPECT_EQ(entries[12345].Message, expected[12345]["message"]);
  EXPECT_EQ(entries.back().Message, expected.back()["message"]);
  EXPECT_EQ(ContentJson(log), expected);

  // A copy holds every entry too, and both go on independently.
  SessionLog copy = log;
  SessionLog assigned = NewSessionLog("andere");
  assigned.AddContent(kLevelInfo, "vorher");
  assigned = log;
  log.AddContent(kLevelInfo, "nur im Original");
  copy.AddContent(kLevelInfo, "nur in der Kopie");
  for (const SessionLog* each : {&copy, &assigned}) {
    auto json = nlohmann::json::parse(*each->Marschall());
    ASSERT_EQ(json["content"].size(), expected.size() + (each == &copy ? 1 : 0));
    EXPECT_EQ(json["content"][59999]["message"], expected[59999]["message"]);
  }
  EXPECT_EQ(nlohmann::json::parse(*copy.Marschall())["content"].back()["message"], "nur in der Kopie");
  const auto original = nlohmann::json::parse(*log.Marschall())["content"];
  ASSERT_EQ(original.size(), expected.size() + 1);
  EXPECT_EQ(original.back()["message"], "nur im Original");
  EXPECT_EQ(original[0]["message"], expected[0]["message"]);
}

// A file name from an old system may hold bytes that are not UTF-8; the log
// of the run that met it must still be stored.
TEST(SessionLog, TextThatIsNotUtf8IsStoredWithReplacementCharacters) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  SessionLog log = NewSessionLog("s-2");
  log.SetDBStorage(storage);
  ASSERT_TRUE(log.PrepareDB());
  log.AddContent(kLevelInfo, "Bilddatei gefunden: Scan\xfc.jpg", Json("/bilder/Scan\xfc.jpg"));
  ASSERT_TRUE(log.WriteDB());
  const auto stored = nlohmann::json::parse(*Stored(*storage, "s-2"));
  EXPECT_EQ(stored["content"][0]["message"], "Bilddatei gefunden: Scan\uFFFD.jpg");
  EXPECT_EQ(stored["content"][0]["data"], "/bilder/Scan\uFFFD.jpg");
}

TEST(SessionLog, WriteWithoutBucketFailsAndStoresNothing) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  SessionLog log = NewSessionLog("s-2");
  log.SetDBStorage(storage);
  const Status status = log.WriteDB();
  EXPECT_FALSE(status);
  EXPECT_FALSE(status.error().empty());
  EXPECT_FALSE(Stored(*storage, "s-2"));
}

TEST(SessionLog, AbsentLogOrMissingDatabase) {
  EXPECT_TRUE(WriteDB(nullptr));  // the application has no current log
  SessionLog log = NewSessionLog("s-3");
  EXPECT_EQ(log.WriteDB().error(), kDbNotOpenMessage);
  EXPECT_EQ(log.PrepareDB().error(), kDbNotOpenMessage);
}

}  // namespace
}  // namespace brevantis
