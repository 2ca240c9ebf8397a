/*
 * Checks the log scan first on bare JSON text and then through a real database in a temporary
 * directory. TrickyLog builds logs whose texts imitate JSON syntax, Marschall turns them into the
 * stored form, and Put writes that form under a chosen key. Expected entries come from ContentJson
 * of the same log, so the scan is measured against a second way of producing them.
 */
#include "logger/log_pages.hpp"

#include <gtest/gtest.h>

#include "logger/logs.hpp"
#include "testsupport/database.hpp"
#include "testsupport/recording_shell.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

using testing::OpenTestDB;
using testing::RecordingShell;
using testing::TempDir;

// Writes raw text, so a test can also store a value that is no log.
void Put(DBStorage& storage, const std::string& key, const std::string& value) {
  ASSERT_TRUE(storage.Db->Update([&](kv::Tx& tx) -> Status {
    auto b = tx.CreateBucketIfNotExists(kLogsBucket);
    if (!b) return b.error_value();
    return (*b)->Put(key, value);
  }));
}

// A log whose texts hold everything a scanner can trip over: quotes,
// escapes, brackets and braces inside strings, nested data.
SessionLog TrickyLog(const std::string& id, const std::string& date, int entries) {
  SessionLog log = NewSessionLog(id);
  log.Date = date;
  // Config is a key the scan has to skip, and its text holds a quote and closing brackets that
  // must not end the object early.
  log.Config = "ead: \"x]}\"\n";
  for (int i = 0; i < entries; ++i) {
    // Entries rotate through three kinds: markup with quotes, brackets and a backslash; an error
    // with nested data; and text beyond ASCII with control characters and an empty data object.
    if (i % 3 == 0) log.AddContent(kLevelInfo, "Ordner " + std::to_string(i) + " <b>\"]},[{\\</b>");
    else if (i % 3 == 1) log.AddContent(kLevelError, "Fehler ]", Json{{"Op", "open"}, {"list", {1, "}", Json::object()}}});
    else log.AddContent(kLevelInfo, "ü€ \n\t", Json::object());
  }
  return log;
}

// Compares each window with the same stretch of the fully built list, while Total must stay 10
// whatever the window is.
TEST(ScanStoredLog, CountsEveryEntryAndDecodesOnlyTheWindow) {
  const SessionLog log = TrickyLog("id-1", "2024.03.04 09:05:03", 10);
  const std::string stored = *log.Marschall();
  const Json all = ContentJson(log);
  struct Case {
    std::size_t offset, count, first, n;
  };
  // The windows are one at the start, one cut short by the end (8 and 9 of ten remain), one of
  // size zero, one starting exactly at the end, and one far beyond it.
  for (const Case c : {Case{0, 3, 0, 3}, Case{8, 5, 8, 2}, Case{4, 0, 4, 0}, Case{10, 5, 10, 0}, Case{99, 1, 99, 0}}) {
    auto page = ScanStoredLog(stored, c.offset, c.count);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->SessionID, "id-1");
    EXPECT_EQ(page->Date, "2024.03.04 09:05:03");
    EXPECT_EQ(page->Total, 10u);
    EXPECT_EQ(page->Offset, c.offset);
    ASSERT_EQ(page->Entries.size(), c.n) << c.offset;
    for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(page->Entries[i], all[c.first + i]);
  }
}

TEST(ScanStoredLog, AcceptsWhatTheLogReaderAccepts) {
  struct Case {
    const char* text;
    std::size_t total;
    const char* date;
  };
  for (const Case c : {Case{R"({"sessionId":"a","date":"d","content":null,"config":""})", 0, "d"},
                       Case{R"( { "config" : "x" , "content" : [ ] , "date" : null } )", 0, ""},
                       Case{R"({"content":[{"logLevel":"Info","message":"m","data":null},{}],"date":"2\u0030"})", 2, "20"},
                       Case{"{}", 0, ""}}) {
    auto page = ScanStoredLog(c.text, 0, 10);
    ASSERT_TRUE(page) << c.text << ": " << page.error();
    EXPECT_EQ(page->Total, c.total) << c.text;
    EXPECT_EQ(page->Date, c.date) << c.text;
  }
}

// Each text must fail as corruption, whichever layer notices it. The unterminated string swallows
// the brackets behind it, so the scanner runs out of text; "tru" gets past the scanner and is
// refused by the JSON library because its entry lies in the window.
TEST(ScanStoredLog, RefusesWhatIsNoLog) {
  for (const char* text : {"null", "{not json", R"({"content":[{"a":1})", R"({"content":{}})", R"({"content":[1]})",
                           R"({"date":3})", R"({"content":[]} x)", R"({"content":[{"m":"unterminated}]})", "",
                           R"({"content":[{"m":tru}]})"}) {
    auto page = ScanStoredLog(text, 0, 10);
    ASSERT_FALSE(page) << text;
    EXPECT_TRUE(page.IsCorruption()) << text;
  }
}

TEST(GetLogSummaries, NewestFirstWithCountsReportingOnlyFailures) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  // The keys a, c, d are not in date order, so the expected order c, d, a can only come from
  // sorting by date.
  Put(*storage, "a", *TrickyLog("a", "2023.01.05 10:00:00", 4).Marschall());
  // The broken value must neither appear in the list nor keep the logs after it from being read.
  Put(*storage, "b", "{not json");
  Put(*storage, "c", *TrickyLog("c", "2024.12.14 16:47:05", 0).Marschall());
  Put(*storage, "d", *TrickyLog("d", "2024.02.01 08:00:00", 7).Marschall());
  auto shell = std::make_shared<RecordingShell>();
  auto summaries = GetLogSummaries(shell, storage);
  ASSERT_TRUE(summaries);
  Json got = Json::array();
  for (const auto& s : *summaries) got.push_back(ToJson(s));
  // These logs have no outcome, so name, outcome and errors must be missing from the JSON.
  EXPECT_EQ(got, Json::parse(R"([{"sessionId":"c","date":"2024.12.14 16:47:05","entries":0},
                                 {"sessionId":"d","date":"2024.02.01 08:00:00","entries":7},
                                 {"sessionId":"a","date":"2023.01.05 10:00:00","entries":4}])"));
  // One damaged log gives one message, and the three good ones add none.
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"fehler beim Lesen der Fehlerprotokolle"}));

  TempDir empty;
  auto none = OpenTestDB(empty);
  shell->Clear();
  // A database without logs gives an absent result, not an empty list, and is not reported as a
  // failure.
  EXPECT_FALSE(GetLogSummaries(shell, none));
  EXPECT_TRUE(shell->Messages().empty());
}

TEST(GetLogPage, ReadsOneLogByIdentifier) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  const SessionLog log = TrickyLog("x", "2024.01.02 03:04:05", 450);
  Put(*storage, "x", *log.Marschall());
  // Asks for 200 entries from 400 on, but only 50 are left of 450, so the last one returned is
  // number 449.
  auto page = GetLogPage(storage, "x", 400, 200);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->Total, 450u);
  ASSERT_EQ(page->Entries.size(), 50u);
  EXPECT_EQ(page->Entries.back(), ContentJson(log)[449]);
  EXPECT_EQ(ToJson(*page)["offset"], 400);

  // A wrong identifier must come back as not found, not as an empty page.
  auto missing = GetLogPage(storage, "y", 0, 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.IsNotFound());

  auto whole = ReadStoredLog(storage, "x");
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(ToJson(*whole), ToJson(log));
  EXPECT_TRUE(ReadStoredLog(storage, "y").IsNotFound());
  // Without a storage the call returns an error instead of dereferencing null.
  EXPECT_FALSE(GetLogPage(nullptr, "x", 0, 1));
}

// A run's log names its configuration, its outcome and its errors; the
// summaries carry them, and logs stored before they existed keep their form.
TEST(GetLogSummaries, NameHowTheRunEndedAndItsErrors) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  SessionLog run = TrickyLog("r", "2024.05.06 07:08:09", 7);  // entries 1 and 4 are errors
  // The warning raises the entries from 7 to 8 but must not be counted among the errors, which
  // stay at 2.
  run.AddContent(kLevelWarning, "Übersprungen");
  // The quotes are escaped in the stored text, so the name comes out right only if it is decoded.
  run.ConfigName = "Bestand \"A\" 1";
  run.Outcome = kOutcomeWithErrors;
  EXPECT_EQ(run.Errors(), 2u);
  Put(*storage, "r", *run.Marschall());
  // A log without an outcome stands beside the new one to show that its summary gains no keys.
  Put(*storage, "old", *TrickyLog("old", "2023.01.01 00:00:00", 1).Marschall());
  auto summaries = GetLogSummaries(nullptr, storage);
  ASSERT_TRUE(summaries);
  Json got = Json::array();
  for (const auto& s : *summaries) got.push_back(ToJson(s));
  EXPECT_EQ(got, Json::parse(R"([{"sessionId":"r","date":"2024.05.06 07:08:09","entries":8,
                                  "name":"Bestand \"A\" 1","outcome":"mit Fehlern","errors":2},
                                 {"sessionId":"old","date":"2023.01.01 00:00:00","entries":1}])"));
  // The stored form is still what the log's JSON form says, and reads back whole.
  EXPECT_EQ(Json::parse(*run.Marschall()), ToJson(run));
  auto back = ReadStoredLog(storage, "r");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->Outcome, kOutcomeWithErrors);
  EXPECT_EQ(back->ConfigName, "Bestand \"A\" 1");
  EXPECT_EQ(back->Errors(), 2u);
}

// Pages through a filter: Total must count the entries that pass, even when the page holds no more
// than five of them.
TEST(GetLogPage, AFilterPagesOverTheEntriesItLetsThrough) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  SessionLog log = NewSessionLog("f");
  // Gives 300 infos, 30 warnings (every tenth) and 3 errors (0, 100 and 200), so 33 of 333 entries
  // are problems.
  for (int i = 0; i < 300; ++i) {
    log.AddContent(kLevelInfo, "Key: /bilder/A_" + std::to_string(i));
    if (i % 10 == 0) log.AddContent(kLevelWarning, "Übersprungen (Thumbs.db): /bilder/A_" + std::to_string(i));
    if (i % 100 == 0) log.AddContent(kLevelError, "Fehler", Json{{"Pfad", "/bilder/ÄRGER_" + std::to_string(i)}});
  }
  Put(*storage, "f", *log.Marschall());
  struct Case {
    LogFilter filter;
    std::size_t total;
    const char* firstMessage;
  };
  // At i = 0 the warning is added before the error, so it is the first problem. "ärger_2" fits
  // only the error at 200, whose match lies in the data while its message is just "Fehler".
  for (const Case& c : {Case{{true, ""}, 33, "Übersprungen (Thumbs.db): /bilder/A_0"},
                        // A_29 and A_290 … A_299, and the warning about A_290.
                        Case{{false, "a_29"}, 12, "Key: /bilder/A_29"},
                        Case{{true, "THUMBS"}, 30, "Übersprungen (Thumbs.db): /bilder/A_0"},
                        // Letters beyond ASCII fold too, and data counts as shown text.
                        Case{{false, "ärger_2"}, 1, "Fehler"},
                        // Key names are no text of an entry.
                        Case{{false, "logLevel"}, 0, ""},
                        Case{{true, "kein Treffer"}, 0, ""}}) {
    auto page = GetLogPage(storage, "f", 0, 5, c.filter);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->Total, c.total) << c.filter.text;
    // Without a match there is no first entry to look at.
    if (c.total == 0) {
      EXPECT_TRUE(page->Entries.empty());
      continue;
    }
    EXPECT_EQ(page->Entries[0]["message"], c.firstMessage) << c.filter.text;
  }
  // The window counts filtered entries: the last problem of the log.
  auto last = GetLogPage(storage, "f", 32, 10, LogFilter{true, ""});
  ASSERT_TRUE(last);
  ASSERT_EQ(last->Entries.size(), 1u);
  EXPECT_EQ(last->Entries[0]["message"], "Übersprungen (Thumbs.db): /bilder/A_290");
}

}  // namespace
}  // namespace brevantis
