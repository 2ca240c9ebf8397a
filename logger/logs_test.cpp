/*
 * Runs the log listing, the ZIP export and the database dump in temporary folders, and checks both
 * the results and the notices the user gets. Put stores raw values past SessionLog, so that broken
 * ones can be planted; MakeLog fixes the date, on which list order and archive names rest. ReadZip
 * reads an exported archive back, with times and methods from the raw bytes and contents through
 * libzip. A RecordingShell passed as context collects notices and progress in order; null stands
 * in where they are not examined. No state passes from one test to the next.
 */
#include "logger/logs.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#include <unistd.h>
#include <zip.h>

#include <csignal>

#include <fstream>
#include <map>
#include <regex>

#include "testsupport/database.hpp"
#include "testsupport/files.hpp"
#include "testsupport/process.hpp"
#include "testsupport/recording_shell.hpp"
#include "testsupport/temp_dir.hpp"
#include "base/local_time.hpp"
#include "core/platform.hpp"
#include "types/settings/file_values.hpp"

namespace brevantis {
namespace {

using testing::OpenTestDB;
using testing::ReadFile;
using testing::RecordingShell;
using testing::TempDir;

// Creates the bucket on first use, so a test that never calls this has no such bucket. The value
// is stored as given, valid JSON or not.
void Put(DBStorage& storage, const std::string& bucket, const std::string& key, const std::string& value) {
  ASSERT_TRUE(storage.Db->Update([&](kv::Tx& tx) -> Status {
    auto b = tx.CreateBucketIfNotExists(bucket);
    if (!b) return b.error_value();
    return (*b)->Put(key, value);
  }));
}

// The defaults are values that no expectation in these tests accepts, so a field that ReadZip did
// not fill shows up as a failure.
struct ZipEntry {
  std::string content;
  int method = -1;
  unsigned dosTime = 0xFFFF, dosDate = 0xFFFF, extraLength = 0xFFFF;
};

// Lowest byte first: 0x34 0x12 gives 0x1234. Without the casts, a byte from 0x80 up would be
// sign-extended where char is signed and spoil the upper bits.
unsigned Le16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
unsigned Le32(const std::string& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// Entries by name, with what the central directory says about each.
std::map<std::string, ZipEntry> ReadZip(const std::filesystem::path& path) {
  // Two passes: the central directory is decoded by hand for the header fields, then libzip
  // unpacks each entry found there. An archive that cannot be read gives an empty map.
  std::map<std::string, ZipEntry> out;
  const std::string bytes = ReadFile(path);
  // 22 bytes is the end record alone; anything shorter would make the subtraction below wrap
  // around.
  if (bytes.size() < 22) return out;
  const size_t eocd = bytes.size() - 22;  // the archive has no comment
  // The end record holds the directory's offset at 16 and the number of entries at 10.
  size_t at = Le32(bytes, eocd + 16);
  for (unsigned i = 0, n = Le16(bytes, eocd + 10); i < n; ++i) {
    ZipEntry e;
    e.method = static_cast<int>(Le16(bytes, at + 10));
    e.dosTime = Le16(bytes, at + 12);
    e.dosDate = Le16(bytes, at + 14);
    const unsigned nameLen = Le16(bytes, at + 28);
    e.extraLength = Le16(bytes, at + 30);
    const std::string name = bytes.substr(at + 46, nameLen);
    // A directory record is 46 fixed bytes plus name, extra field and comment: "log.json" with
    // neither of the last two takes 54. The extra length has to be counted even though the export
    // is expected to write none, or the next record would be read from the wrong place.
    at += 46 + nameLen + e.extraLength + Le16(bytes, at + 32);
    out[name] = e;
  }
  int error = 0;
  // ZIP_CHECKCONS makes libzip stricter about the archive's structure, so damage done while the
  // time stamps are patched in can surface here.
  zip_t* archive = zip_open(testing::Utf8(path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) return {};
  for (auto& [name, entry] : out) {
    zip_stat_t st;
    zip_stat(archive, name.c_str(), 0, &st);
    zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
    // The buffer must have the uncompressed size before the read, as zip_fread fills it in place.
    entry.content.resize(st.size);
    zip_fread(file, entry.content.data(), st.size);
    zip_fclose(file);
  }
  zip_close(archive);
  return out;
}

SessionLog MakeLog(const std::string& id, const std::string& date) {
  SessionLog log = NewSessionLog(id);
  log.Date = date;
  return log;
}

TEST(GetAllLogs, WithoutBucketAnswersAbsentWithBothNotices) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  auto shell = std::make_shared<RecordingShell>();
  // A missing bucket is no failure: the walk still ends as done, so the success notice follows the
  // one that says there are no logs.
  EXPECT_FALSE(GetAllLogs(shell, storage));
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"Rufe derzeit Logdateien ab",
                                                         "Derzeit keine Fehlerprotokolle vorhanden",
                                                         "Fehlerprotokolle erfolgreich abgerufen"}));
}

TEST(GetAllLogs, NewestFirstAndABrokenValueIsSkipped) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  // Keys sort the other way round than the dates.
  Put(*storage, kLogsBucket, "a", *MakeLog("a", "2023.01.05 10:00:00").Marschall());
  // Two kinds of broken value: this one fails to parse, while "null" parses and is turned down by
  // GetAllLogs itself. Both only set one flag during the walk, hence a single error notice below
  // for two bad values.
  Put(*storage, kLogsBucket, "b", "{not json");
  Put(*storage, kLogsBucket, "c", "null");
  Put(*storage, kLogsBucket, "d", *MakeLog("d", "2024.12.14 16:47:05").Marschall());
  Put(*storage, kLogsBucket, "e", *MakeLog("e", "2024.02.01 08:00:00").Marschall());
  auto shell = std::make_shared<RecordingShell>();
  auto logs = GetAllLogs(shell, storage);
  ASSERT_TRUE(logs);
  std::vector<std::string> ids;
  for (const auto& log : *logs) ids.push_back(log.SessionID);
  // The walk meets the readable logs as a, d, e; sorting by date text puts December 2024 first,
  // then February 2024, then 2023.
  EXPECT_EQ(ids, (std::vector<std::string>{"d", "e", "a"}));
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"Rufe derzeit Logdateien ab",
                                                         "fehler beim Lesen der Fehlerprotokolle",
                                                         "Fehlerprotokolle erfolgreich abgerufen"}));
}

TEST(GetAllLogs, EmptyBucketAndMissingDatabase) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  SessionLog log;
  log.SetDBStorage(storage);
  // No log is written after this, so the walk has nothing to visit and the list stays empty.
  ASSERT_TRUE(log.PrepareDB());
  EXPECT_FALSE(GetAllLogs(nullptr, storage));  // empty: absent, shown as null
  auto shell = std::make_shared<RecordingShell>();
  // Without a database the answer is a present but empty list, unlike the absent one for a store
  // without logs. A caller can tell the two apart only by this.
  auto none = GetAllLogs(shell, nullptr);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(shell->Messages().back(), "fehler beim Lesen der Fehlerprotokolle");
}

TEST(ExportLogs, ArchiveNameKeepsDotsAndNeutralisesEverythingElse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024.12.14 16:47:05", "2024.12.14_16_47_05.zip"},
      {"../../etc/x", ".._.._etc_x.zip"},
      {"a/b\\c:d e", "a_b_c_d_e.zip"},
      {"", ".zip"},
  };
  // Each replaced character gives one underscore, so "../../etc/x" keeps its dots but loses its
  // three slashes and can no longer name another folder.
  for (const auto& [date, name] : cases) EXPECT_EQ(ArchiveName(date), name) << date;
}

// Two runs in one second have the same date; their archives must not
// replace each other. A temporary file that a killed export left is removed
// by the next export; one of a running writer is not.
TEST(ExportLogs, LogsOfTheSameSecondGetTwoArchivesAndLeftoversGo) {
  TempDir home;
  std::filesystem::create_directories(home / "logs");
  // The process id in a temporary name decides its fate: this one belongs to a process that has
  // ended, the test's own id further down to one that still runs.
  const std::string gone = std::to_string(testing::EndedProcessId());
  const auto leftover = home / "logs" / (".2024.01.02_03_04_05_1234abcd.zip." + gone + ".1.tmp");
  const auto running = home / "logs" / (".2024.01.02_03_04_05_1234abcd.zip." + std::to_string(::getpid()) + ".1.tmp");
  std::ofstream(leftover) << "halb";
  std::ofstream(running) << "im Gange";
  // Only the first eight characters of the session enter the name, so "1234abcd-0000" gives
  // "_1234abcd". The first export already sweeps the folder.
  ASSERT_TRUE(ExportLogs(nullptr, home.path(), MakeLog("1234abcd-0000", "2024.01.02 03:04:05")));
  ASSERT_TRUE(ExportLogs(nullptr, home.path(), MakeLog("5678ef01-0000", "2024.01.02 03:04:05")));
  EXPECT_TRUE(std::filesystem::exists(home / "logs" / "2024.01.02_03_04_05_1234abcd.zip"));
  EXPECT_TRUE(std::filesystem::exists(home / "logs" / "2024.01.02_03_04_05_5678ef01.zip"));
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(running));
}

TEST(ExportLogs, WritesBothEntriesDeflatedWithTheTimeOfTheRun) {
  TempDir home;
  SessionLog log = MakeLog("x", "2024.12.14 16:47:05");
  FileValues values = InitFV();
  values.Owner = "Stadtarchiv";
  // ToYaml leaves the password out, so log.Config never holds it and must reach the archive
  // unchanged.
  values.Connection->FTPPass = "geheim";
  log.Config = ToYaml(values);
  log.AddContent(kLevelInfo, "Start");
  log.AddContent(kLevelError, "Fehler", ErrorData(Error::IOError("kaputt")));
  auto shell = std::make_shared<RecordingShell>();
  ASSERT_TRUE(ExportLogs(shell, home.path(), log));
  // A session shorter than eight characters goes into the name whole.
  const auto path = home / "logs" / "2024.12.14_16_47_05_x.zip";
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"Logarchiv wurde nach " + path.string() + " geschrieben."}));
  auto entries = ReadZip(path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["log.json"].content, ContentJson(log).dump());
  EXPECT_EQ(entries["config.yaml"].content, log.Config);
  EXPECT_EQ(entries["config.yaml"].content.find("geheim"), std::string::npos);
  for (const auto& [name, e] : entries) {
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << name;
    // Hour, minute and half the seconds share 16 bits: 16 << 11 is 32768, 47 << 5 is 1504 and 5 /
    // 2 is 2, together 34274.
    EXPECT_EQ(e.dosTime, 16u << 11 | 47u << 5 | 5u / 2) << name;  // 16:47:04, two-second steps
    // Years count from 1980: 44 << 9 is 22528, 12 << 5 is 384, plus day 14 gives 22926.
    EXPECT_EQ(e.dosDate, (2024u - 1980) << 9 | 12u << 5 | 14u) << name;
    EXPECT_EQ(e.extraLength, 0u) << name;  // no extended time stamp either
  }
#ifndef _WIN32  // Windows has no mode bits; its folders' rights are ACLs
  // Mode 0755 is what create_directory's default of 0777 leaves under a umask of 022, so the check
  // presumes that umask.
  EXPECT_EQ(std::filesystem::status(home / "logs").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
#endif
}

TEST(ExportLogs, EmptyLogAndSecondExportReplaces) {
  TempDir home;
  SessionLog log = MakeLog("x", "2024.01.02 03:04:05");
  ASSERT_TRUE(ExportLogs(nullptr, home.path(), log));
  const auto path = home / "logs" / "2024.01.02_03_04_05_x.zip";
  // A log without entries has a null entry list, written as the JSON text "null" rather than "[]".
  EXPECT_EQ(ReadZip(path)["log.json"].content, "null");
  // A date the format cannot hold leaves the entries without a time.
  SessionLog old = MakeLog("y", "1975.06.01 12:00:00");
  ASSERT_TRUE(ExportLogs(nullptr, home.path(), old));
  for (const auto& [name, e] : ReadZip(home / "logs" / "1975.06.01_12_00_00_y.zip")) EXPECT_EQ(e.dosDate, 0u) << name;
  // Removed so that the count at the end sees only the archive that was exported twice.
  std::filesystem::remove(home / "logs" / "1975.06.01_12_00_00_y.zip");
  log.AddContent(kLevelInfo, "später");
  ASSERT_TRUE(ExportLogs(nullptr, home.path(), log));
  EXPECT_EQ(ReadZip(path)["log.json"].content, ContentJson(log).dump());
  // The iterator also lists names that begin with a dot, so a count of 1 rules out a leftover
  // staging file as well.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "logs"), {}), 1);
}

TEST(ExportLogs, LinkAtTheArchiveNameIsReplacedNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "libstdc++ for MinGW makes no symbolic links (and Windows lets only privileged users make them)";
#endif
  TempDir home;
  std::filesystem::create_directories(home / "logs");
  std::ofstream(home / "elsewhere.txt") << "unverändert";
  const auto path = home / "logs" / "2024.01.02_03_04_05_x.zip";
  // Opening this name for writing would go through the link and change elsewhere.txt; the checks
  // below look at the target, the name and the new archive in turn.
  std::filesystem::create_symlink(home / "elsewhere.txt", path);
  ASSERT_TRUE(ExportLogs(nullptr, home.path(), MakeLog("x", "2024.01.02 03:04:05")));
  EXPECT_EQ(ReadFile(home / "elsewhere.txt"), "unverändert");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(ReadZip(path).count("log.json"), 1u);
}

TEST(ExportLogs, CraftedDateStaysInsideLogs) {
  TempDir home;
  // Taken literally, inner/logs/../../escape would land directly in home. The extra level keeps
  // such a stray file within the temporary folder, where the final count of 1 would expose it. It
  // must exist beforehand, since ExportLogs creates only the last level, logs.
  std::filesystem::create_directories(home / "inner");
  ASSERT_TRUE(ExportLogs(nullptr, home / "inner", MakeLog("x", "../../escape")));
  EXPECT_TRUE(std::filesystem::exists(home / "inner" / "logs" / ".._.._escape_x.zip"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 1);
}

TEST(ExportLogs, UncreatableArchiveIsReported) {
  TempDir home;
  // ExportLogs ignores that the folder cannot be created; the failure comes up when the archive is
  // staged, and is reported once.
  std::ofstream(home / "logs") << "a file where the folder should be";
  auto shell = std::make_shared<RecordingShell>();
  EXPECT_FALSE(ExportLogs(shell, home.path(), MakeLog("x", "2024.01.02 03:04:05")));
  ASSERT_EQ(shell->Messages().size(), 1u);
#ifdef _WIN32  // Windows' text for a missing path depends on the system's language
  EXPECT_TRUE(shell->Messages()[0].starts_with("open " + testing::Utf8(home / "logs" / "2024.01.02_03_04_05_x.zip") + ": "))
      << shell->Messages()[0];
#else
  // The message names the archive's final path, not the temporary name used while staging.
  EXPECT_EQ(shell->Messages()[0], "open " + (home / "logs" / "2024.01.02_03_04_05_x.zip").string() + ": Not a directory");
#endif
}

TEST(ExportLogs, PasswordOfAnOldLogIsEmptied) {
  FileValues values = InitFV();
  values.Owner = "Archiv";
  const std::string clean = ToYaml(values);
  // What an older version wrote: the same text with the password in it.
  std::string old = clean;
  const std::string line = "    ftppass: \"\"";
  // If ToYaml ever writes this line differently, the test stops here instead of calling replace
  // with npos, which throws.
  ASSERT_NE(old.find(line), std::string::npos);
  old.replace(old.find(line), line.size(), "    ftppass: 'ge heim'");
  // Readable YAML with a password is parsed and written anew, so the result equals what ToYaml
  // gives for the same settings without one.
  EXPECT_EQ(ConfigWithoutPassword(old), clean);
  EXPECT_EQ(ConfigWithoutPassword(clean), clean);  // unchanged when there is none
  // Empty text loads as a null node, not a map, and is handed back as it is.
  EXPECT_EQ(ConfigWithoutPassword(""), "");
  // The unclosed bracket makes the YAML parser throw, which leads to the line-by-line fallback:
  // only the value after the colon is emptied, while indentation and the final newline stay.
  EXPECT_EQ(ConfigWithoutPassword("not: [yaml\n  ftppass: x\n"), "not: [yaml\n  ftppass: \"\"\n");
}

TEST(DumpDB, OneLinePairPerValueInKeyOrder) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  // Stored in reverse, so that the expected text shows key order and not the order of writing.
  Put(*storage, "configs", "id-2", R"({"name":"b"})");
  Put(*storage, "configs", "id-1", R"({"name":"a"})");
  Put(*storage, "logs", "log-1", R"({"sessionId":"log-1"})");
  auto shell = std::make_shared<RecordingShell>();
  std::filesystem::path written;
  ASSERT_TRUE(DumpDB(shell, storage, dir.path(), &written));
  EXPECT_EQ(written.parent_path(), dir.path());
  EXPECT_TRUE(std::regex_match(written.filename().string(),
                               std::regex(R"(dump_\d{4}-\d{2}-\d{2}_\d{2}_\d{2}_\d{2}\.json)")));
  // Bucket names go to the console only, so "configs" and "logs" are missing here. Keys directly
  // in a bucket are indented by two spaces, their values by two more.
  EXPECT_EQ(ReadFile(written),
            "  id-1\n    {\"name\":\"a\"}\n  id-2\n    {\"name\":\"b\"}\n  log-1\n    {\"sessionId\":\"log-1\"}\n");
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"Datenbankexport wird erstellt", "Datenbankexport wurde erstellt"}));
  // The empty last message is the progress reset that ends the busy display.
  EXPECT_EQ(shell->ProgressMessages(), (std::vector<std::string>{"Daten werden verarbeitet... bitte warten", ""}));
#ifndef _WIN32  // Windows has no mode bits; its files' rights are ACLs
  EXPECT_EQ(std::filesystem::status(written).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

TEST(DumpDB, ALinkAtTheDumpsNameIsNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "libstdc++ for MinGW makes no symbolic links (and Windows lets only privileged users make them)";
#endif
  TempDir dir;
  auto storage = OpenTestDB(dir);
  Put(*storage, "configs", "id-1", R"({"name":"a"})");
  const std::filesystem::path victim = dir / "victim.txt";
  std::ofstream(victim) << "unverändert";
  // Links at the names of this second and the next few, whichever the dump takes.
  const std::time_t now = std::time(nullptr);
  // The dump's name comes from the clock when it runs, so five seconds are covered; the links must
  // use the same stamp format as DumpDB to stand in its way.
  for (std::time_t s = 0; s < 5; ++s) {
    const std::time_t at = now + s;
    const std::tm local = platform::LocalTime(at);
    std::filesystem::create_symlink(victim, dir / ("dump_" + timefmt::FileStamp(local) + ".json"));
  }
  // The dump takes the next free name: the link is neither followed nor replaced.
  auto shell = std::make_shared<RecordingShell>();
  std::filesystem::path written;
  EXPECT_TRUE(DumpDB(shell, storage, dir.path(), &written).ok());
  // With the plain name taken, the second attempt uses "_2" before ".json", and written reports
  // that name.
  EXPECT_FALSE(std::filesystem::is_symlink(written)) << written;
  EXPECT_NE(ReadFile(written).find("id-1"), std::string::npos);
  EXPECT_EQ(ReadFile(victim), "unverändert");
}

TEST(DumpDB, TwoDumpsInOneSecondKeepBoth) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  auto shell = std::make_shared<RecordingShell>();
  std::filesystem::path first, second;
  ASSERT_TRUE(DumpDB(shell, storage, dir.path(), &first).ok());
  ASSERT_TRUE(DumpDB(shell, storage, dir.path(), &second).ok());
  // Holds whether or not the clock ticks in between: the same second gives the suffix "_2", a new
  // one gives another stamp.
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::exists(second));
}

TEST(DumpDB, NestedBucketsIndentDeeper) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  ASSERT_TRUE(storage->Db->Update([](kv::Tx& tx) -> Status {
    auto top = tx.CreateBucket("top");
    if (!top) return top.error_value();
    // A bucket and a plain value lie side by side in "top"; "inner" sorts before "z", so the
    // nested pair comes first in the text.
    auto inner = (*top)->CreateBucket("inner");
    if (!inner) return inner.error_value();
    if (Status s = (*inner)->Put("k", "v"); !s) return s;
    return (*top)->Put("z", "last");
  }));
  auto text = DumpText(*storage->Db);
  ASSERT_TRUE(text);
  // The contents of "top" are at depth 2 and indented by (2 - 1) * 2 = 2 spaces, those of "inner"
  // at depth 3 by 4. A value is always two spaces deeper than its key, hence 6 for "v".
  EXPECT_EQ(*text, "    k\n      v\n  z\n    last\n");
}

// A dump that fails leaves no file behind, neither under its name nor as a
// temporary one; a killed dump's leftover goes with the next dump.
TEST(DumpDB, AFailedDumpLeavesNoTruncatedFile) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  // At 1 MiB the value is far above the child's limit of 64 KB, so the dump cannot fit.
  Put(*storage, "configs", "id-1", std::string(1 << 20, 'a'));
  const auto leftover = dir / (".dump_2020-01-01_00_00_00.json." + std::to_string(testing::EndedProcessId()) + ".3.tmp");
  std::ofstream(leftover) << "halb";
#ifndef _WIN32  // Windows has no size limit per process to make the disk "full" with
  // The limit applies to the whole process, and a lowered hard limit cannot be raised again
  // without privileges, so only a child may take it on.
  const pid_t child = ::fork();
  if (child == 0) {
    // A file size limit makes the disk "full" after 64 KB.
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit fails with an error that DumpDB can handle,
    // instead of ending the process.
    const rlimit limit{64 << 10, 64 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // A folder of its own, because dir already holds the leftover and would never count as empty.
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(out);
    const bool dumped = DumpDB(nullptr, storage, out).ok();
    // Both findings travel in the exit code: 0 only if the dump failed and left nothing. Leaving
    // through _exit skips the destructors, so the child does not clear away the folder the parent
    // still uses.
    const bool empty = std::filesystem::is_empty(out);
    ::_exit(!dumped && empty ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
  std::filesystem::path written;
  // The parent has no limit, so this dump succeeds; it is also the first one into dir itself and
  // thus the one that sweeps the leftover.
  ASSERT_TRUE(DumpDB(nullptr, storage, dir.path(), &written));
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST(DumpDB, FailedWriteIsReportedNotCelebrated) {
  TempDir dir;
  auto storage = OpenTestDB(dir);
  auto shell = std::make_shared<RecordingShell>();
  // DumpDB does not create the folder, so staging the file fails after the start has been
  // announced.
  const Status status = DumpDB(shell, storage, dir / "missing");
  ASSERT_FALSE(status);
#ifdef _WIN32  // Windows' text for a missing path depends on the system's language
  EXPECT_TRUE(status.error().starts_with("open " + testing::Utf8(dir / "missing") + "\\")) << status.error();
#else
  EXPECT_NE(status.error().find("No such file or directory"), std::string::npos) << status.error();
#endif
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"Datenbankexport wird erstellt", status.error()}));
  EXPECT_EQ(shell->ProgressMessages().back(), "");  // the busy view is cleared
  // Without storage it answers an error before any file is touched.
  EXPECT_FALSE(DumpDB(shell, nullptr, dir.path()));
}

}  // namespace
}  // namespace brevantis
