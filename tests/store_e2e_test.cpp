// The database through the real executable: configurations, logs, dump and
// start-up, checked against the independent reader of the file format.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <utility>

#include "config/secret.hpp"
#include "appdb/db_storage.hpp"
#include "kvstore/format.hpp"
#include "tests/run_brevantis.hpp"
#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis::testing {
namespace {

using nlohmann::json;

// Both ids have the version-4 shape that the regex in EveryWritingOperationLeavesAValidFile
// demands: the third group starts with 4 and the fourth with 8. They differ from the first
// character on, so a beginning of one never matches the other; the naming test adds a third id
// that does share its first eight characters with kIdA.
constexpr const char* kIdA = "11111111-1111-4111-8111-111111111111";
constexpr const char* kIdB = "22222222-2222-4222-8222-222222222222";

std::filesystem::path Db(const TempDir& home) { return home / "config.db"; }

// Runs the independent tool with a subcommand and a database path. The input goes to its standard
// input, which is how load gets its JSON; check and dump are run without any. The environment map
// stays empty, so these runs depend on nothing that the program under test is configured with.
ProcessResult Boltcheck(const std::vector<std::string>& args, const std::string& input = "") {
  return RunProcess(::brevantis::testing::BoltcheckExe(), args, {}, input);
}

// Uses EXPECT rather than ASSERT, so a broken file is recorded together with the tool's output and
// the test goes on to its next step.
void ExpectValid(const std::filesystem::path& db) {
  const auto r = Boltcheck({"check", db.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// Gives an object of buckets, each an object from key to value. The values are strings that hold
// JSON text themselves, so a caller who wants a field parses a second time, as in
// json::parse(stored)["config"]. If the tool prints nothing, json::parse throws and the test fails
// at this point.
json Dump(const std::filesystem::path& db) {
  const auto r = Boltcheck({"dump", db.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return json::parse(r.out);
}

// A stored configuration as the program's earlier versions wrote it.
std::string StoredConfig(const std::string& id, const std::string& name, const std::string& password) {
  // An initializer list whose elements are all pairs starting with a string becomes a JSON object,
  // at the outer level and again for FTPConn. The port is a string here, not a number. There is no
  // owner key, which lets a later test tell an imported configuration from this one.
  json fv = {{"batch", true},
             {"ead", "<ead/>"},
             {"imagefolder", "/bilder"},
             {"internetdir", "https://example.org/bilder"},
             {"FTPConn",
              {{"ftphost", "ftp.example.org"},
               {"ftpport", "21"},
               {"ftpuser", "archiv"},
               {"ftppass", password},
               {"ftppath", "/"},
               {"ftpsshenable", false},
               {"ftpenable", false}}}};
  // Dumped to text because the database holds each configuration as a JSON string. The created_at
  // value has to stay as it is: CommandLineIsReadable looks for it right behind the id in the
  // listing.
  return json{{"config", fv}, {"name", name}, {"id", id}, {"Logger", nullptr}, {"created_at", "01 Jan 24 10:00 CET"}}
      .dump();
}

std::string StoredLog(const std::string& id, const std::string& date) {
  return json{{"sessionId", id},
              {"date", date},
              {"content", json::array({{{"logLevel", "Info"}, {"message", "App started"}, {"data", nullptr}},
                                       {{"logLevel", "Error"}, {"message", "kaputt"}, {"data", json::object()}}})},
              {"config", "batch: true\n"}}
      .dump();
}

// A database with two configurations (A with a clear password) and two logs.
void LoadFixture(const TempDir& home) {
  json content = {{"configs", {{kIdA, StoredConfig(kIdA, "Stadtarchiv", "geheim")}, {kIdB, StoredConfig(kIdB, "Kreisarchiv", "")}}},
                  {"logs",
                   {{"aaaa", StoredLog("aaaa", "2023.05.06 07:08:09")}, {"bbbb", StoredLog("bbbb", "2024.12.14 16:47:05")}}}};
  // The load command also creates the file, as the home folder is still empty. The ASSERT on its
  // result leaves this helper only, not the calling test, which then goes on without the fixture
  // and fails at its next expectation.
  const auto r = Boltcheck({"load", Db(home).string()}, content.dump());
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Collects the texts of the message events in the order they were written to standard error. Lines
// that don't start with a brace are plain text and skipped, and other events are parsed but
// dropped. Tests compare the whole list, so an extra or reordered message fails them too.
std::vector<std::string> Messages(const ProcessResult& r) {
  std::vector<std::string> out;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '{') continue;
    auto event = json::parse(line);
    if (event["event"] == "message") out.push_back(event["data"]);
  }
  return out;
}

// Runs one method through the call command and parses what it prints. Arguments are JSON texts, so
// an id has to be passed as json(kIdA).dump(), with its quotes. Exit code 0 is expected here;
// tests of a failing call use RunBrevantis directly.
json Call(const TempDir& home, const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> all{"call"};
  all.insert(all.end(), args.begin(), args.end());
  const auto r = RunBrevantis(home.path(), all, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return json::parse(r.out);
}

// Returns JSON null when no entry has the id. Indexing that temporary further, as in
// ["config"]["FTPConn"]["ftppass"], yields null again, so a missing configuration shows up as a
// failed comparison instead of a crash. A null list has no elements and gives the same result.
json ById(const json& list, const std::string& id) {
  for (const auto& c : list)
    if (!c.is_null() && c["id"] == id) return c;
  return nullptr;
}

TEST(StoreE2E, FreshStartCreatesAPrivateDatabaseWithTheConfigsBucket) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {"call", "GetConfigs"});
  EXPECT_EQ(r.exitCode, 0);
  // An empty list of configurations is printed as null, not as [].
  EXPECT_EQ(r.out, "null\n");
  EXPECT_TRUE(Messages(r).empty()) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(Db(home).c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries; what is left must be read and
  // write for the owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ExpectValid(Db(home));
  // Compared as a whole, so a logs bucket created at start-up would fail here as well.
  EXPECT_EQ(Dump(Db(home)), json({{"configs", json::object()}}));
}

TEST(StoreE2E, ClearPasswordOfAnOldDatabaseIsProtectedOnSaveAndStillShownClear) {
  TempDir home;
  LoadFixture(home);
  // Reading alone must cope with a password that was stored in the clear. An empty password stays
  // empty, which matters further down: there is nothing in it to decrypt and therefore nothing to
  // complain about.
  json list = Call(home, {"GetConfigs"});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(ById(list, kIdA)["config"]["FTPConn"]["ftppass"], "geheim");
  EXPECT_EQ(ById(list, kIdB)["config"]["FTPConn"]["ftppass"], "");

  // Saves the configuration just as GetConfigs returned it, clear password included, under its
  // existing id. The stored text is then read through Boltcheck, because the program itself would
  // show the decrypted password again and could not prove that it is protected on disk.
  EXPECT_EQ(Call(home, {"NewConfig", ById(list, kIdA).dump()}), true);
  ExpectValid(Db(home));
  const std::string stored = Dump(Db(home))["configs"][kIdA];
  EXPECT_EQ(stored.find("geheim"), std::string::npos);
  EXPECT_TRUE(secret::IsProtected(json::parse(stored)["config"]["FTPConn"]["ftppass"].get<std::string>()));
  EXPECT_EQ(ById(Call(home, {"GetConfigs"}), kIdA)["config"]["FTPConn"]["ftppass"], "geheim");

  struct stat st {};
  // The key lies outside config.db, in the configuration folder of this home. That is why the next
  // step can separate the two by pointing XDG_CONFIG_HOME at an empty folder while the database
  // stays the same.
  ASSERT_EQ(::stat((home / ".config" / "brevantis" / "secret.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The database copied to another account: the password is gone, not garbled.
  TempDir otherAccount;
  const auto r = RunBrevantis(home.path(), {"call", "GetConfigs"}, {{"XDG_CONFIG_HOME", otherAccount.path().string()}});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(ById(json::parse(r.out), kIdA)["config"]["FTPConn"]["ftppass"], "");
  // One message for two configurations: Kreisarchiv has an empty password and needs no key. The
  // call still succeeds, and the password that cannot be read is returned as an empty string.
  EXPECT_EQ(Messages(r), (std::vector<std::string>{"Das FTP-Passwort der Konfiguration \"Stadtarchiv\" kann nicht "
                                                   "entschlüsselt werden und muss neu eingegeben werden."}));
}

// Follows the number of stored configurations through the steps: the fixture has 2, the clone
// makes 3, the removal 2, the import 3 and the new configuration with the large text 4. The file
// is checked after each write, so a failure points at the operation that caused it.
TEST(StoreE2E, EveryWritingOperationLeavesAValidFile) {
  TempDir home;
  LoadFixture(home);
  EXPECT_EQ(Call(home, {"CloneConfigByID", json(kIdA).dump()}), true);
  ExpectValid(Db(home));
  EXPECT_EQ(Call(home, {"RemoveConfigByID", json(kIdB).dump()}), true);
  ExpectValid(Db(home));
  TempDir folder;
  WriteFile(folder / "settings.yaml", "owner: Landesarchiv\nftpconn:\n  ftppass: importiert\n");
  EXPECT_EQ(Call(home, {"ImportConfigs", json(folder.path().string()).dump()}), true);
  ExpectValid(Db(home));
  {
    json saved = Call(home, {"CreateNewConfig"});
    // Spans overflow pages, and is large enough to be written from where
    // the store holds it rather than through a page image.
    saved["config"]["ead"] = std::string(100000, 'x');
    saved["config"]["imagefolder"] = "/bilder";
    saved["config"]["internetdir"] = "https://example.org";
    EXPECT_EQ(Call(home, {"NewConfig", saved.dump()}), true);
    ExpectValid(Db(home));
    // Reopened without the text and saved again, it keeps the stored text.
    json reopened = Call(home, {"GetConfigWithoutEAD", saved["id"].dump()});
    // The flag tells an omitted text from one that is really empty. The object goes back
    // unchanged, with an empty ead, and NewConfigWithStoredEAD must take the stored 100000
    // characters instead of overwriting them with nothing.
    EXPECT_EQ(reopened["eadstored"], true);
    EXPECT_EQ(reopened["config"]["ead"], "");
    EXPECT_EQ(Call(home, {"NewConfigWithStoredEAD", reopened.dump()}), true);
    ExpectValid(Db(home));
    // Read from the file and parsed twice: once by Dump, and once for the configuration text
    // inside the value.
    EXPECT_EQ(json::parse(Dump(Db(home))["configs"][saved["id"].get<std::string>()].get<std::string>())["config"]["ead"],
              std::string(100000, 'x'));
  }

  const json configs = Dump(Db(home))["configs"];
  ASSERT_EQ(configs.size(), 4u);
  EXPECT_FALSE(configs.contains(kIdB));
  int clones = 0, imported = 0;
  for (const auto& [key, value] : configs.items()) {
    const json c = json::parse(value.get<std::string>());
    // The key of a record and the id inside it must agree. The ids made by clone, import and
    // CreateNewConfig are checked against the version-4 pattern together with kIdA, which fits it
    // as well.
    EXPECT_EQ(c["id"], key);
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    clones += c["name"] == "Stadtarchiv_clone";
    // value() supplies a default because the stored fixture configuration has no owner key; plain
    // indexing on a const object requires the key to be there.
    const bool fromImport = c["config"].value("owner", "") == "Landesarchiv";
    imported += fromImport;
    if (fromImport) {
      // The settings file held the password in the clear, so importing has to protect it just as
      // saving does.
      EXPECT_TRUE(secret::IsProtected(c["config"]["FTPConn"]["ftppass"].get<std::string>()));
    }
  }
  EXPECT_EQ(clones, 1);
  EXPECT_EQ(imported, 1);
}

TEST(StoreE2E, LogsAreListedNewestFirstExportedAndDumped) {
  TempDir home;
  LoadFixture(home);
  const json logs = Call(home, {"GetAllLogs"});
  ASSERT_EQ(logs.size(), 2u);
  // The fixture's keys sort as aaaa, bbbb, which is the opposite of the expected order. The result
  // therefore has to come from the dates and not from the order in the bucket.
  EXPECT_EQ(logs[0]["sessionId"], "bbbb");
  EXPECT_EQ(logs[1]["sessionId"], "aaaa");

  EXPECT_EQ(Call(home, {"ExportLogs", logs[0].dump()}), true);
  // The name is made from date and session id, with the blank and the colons turned into
  // underscores: "2024.12.14 16:47:05" and bbbb give 2024.12.14_16_47_05_bbbb.zip.
  const auto archive = home / "logs" / "2024.12.14_16_47_05_bbbb.zip";
  // With -p unzip writes the bare contents of the member to standard output, so they can be parsed
  // directly. The archive holds the content entries of the log, not the whole log record.
  const auto unzip = RunProcess("/usr/bin/unzip", {"-p", archive.string(), "log.json"});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.err;
  EXPECT_EQ(json::parse(unzip.out), logs[0]["content"]);

  // The dump lands in the working folder.
  TempDir work;
  // A shell is used to change the working folder. The paths are passed as $0, $1 and $2 rather
  // than pasted into the command, so special characters in them need no quoting, and exec hands
  // the exit code of the program straight back. RunProcess is given XDG_CONFIG_HOME by hand here,
  // since this run does not go through RunBrevantis.
  const auto r = RunProcess("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" --home \"$2\" call DumpDB", work.path().string(),
                                        BREVANTIS_EXE, home.path().string()},
                            {{"XDG_CONFIG_HOME", (home / ".config").string()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");
  std::vector<std::filesystem::path> dumps;
  for (const auto& e : std::filesystem::directory_iterator(work.path())) dumps.push_back(e.path());
  ASSERT_EQ(dumps.size(), 1u);
  const std::string text = ReadFile(dumps[0]);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], std::string("  ") + kIdA);
  EXPECT_EQ(lines[6], "  bbbb");
  EXPECT_EQ(lines[7], "    " + StoredLog("bbbb", "2024.12.14 16:47:05"));
  EXPECT_EQ(Messages(r), (std::vector<std::string>{"Datenbankexport wird erstellt", "Datenbankexport wurde erstellt"}));
  ExpectValid(Db(home));
}

TEST(StoreE2E, SecondProcessWaitsAboutTwoSecondsThenRunsDegraded) {
  TempDir home;
  LoadFixture(home);
  // The test process itself opens the database and keeps it open, so the program started below
  // meets a file that is in use. The handle must live until the reset further down.
  auto held = kv::DB::Open(Db(home).string());
  ASSERT_TRUE(held) << held.error();
  const auto start = std::chrono::steady_clock::now();
  const auto r = RunBrevantis(home.path(), {"call", "GetConfigs"});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "null\n");
  // Both messages are expected, in this order: first that the file is in use, then that the call
  // had no open database. The call still exits with 0 and prints null.
  EXPECT_EQ(Messages(r), (std::vector<std::string>{kDbInUseMessage, kDbNotOpenMessage}));
  // The bounds are loose on purpose of the measurement: it includes starting the process, and a
  // busy machine can take longer. A lower bound of 1.5 seconds still proves that the program
  // waited, and the upper one that it gave up.
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::seconds(10));

  // The same situation through a command meant for people ends in exit code 1, unlike the call
  // above, which reports by message and exits with 0.
  const auto cli = RunBrevantis(home.path(), {"configs", "list"});
  EXPECT_EQ(cli.exitCode, 1);
  EXPECT_NE(cli.err.find(kDbNotOpenMessage), std::string::npos);
  // The reason comes without --verbose, naming the process that holds the file.
  EXPECT_NE(cli.err.find("sie wird von einer anderen Brevantis-Instanz verwendet (PID " + std::to_string(::getpid()) + ")"),
            std::string::npos)
      << cli.err;
  EXPECT_EQ(cli.err.find("--verbose"), std::string::npos) << cli.err;
  // Closes the database and releases the file. The next call must see both configurations again,
  // so the waiting process left nothing behind that blocks or changes it.
  held->reset();
  EXPECT_EQ(Call(home, {"GetConfigs"}).size(), 2u);  // free again
}

TEST(StoreE2E, QuitWithoutARunClosesTheDatabaseCleanly) {
  TempDir home;
  LoadFixture(home);
  // The dumps are compared rather than the bytes of the file, so the test is about the stored
  // records and not about page layout or transaction numbers.
  const json before = Dump(Db(home));
  const auto r = RunBrevantis(home.path(), {"call", "Quit"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Messages(r).empty()) << r.err;
  ExpectValid(Db(home));
  EXPECT_EQ(Dump(Db(home)), before);  // no session log written
}

TEST(StoreE2E, UnusableDatabaseFileGivesOneNoticeWithItsError) {
  TempDir home;
  WriteFile(Db(home), std::string(8192, 'x'));
  const auto r = RunBrevantis(home.path(), {"call", "CheckForConfigs"});
  EXPECT_EQ(r.exitCode, 0);
  // The call still answers although no database could be opened. In contrast to a file that is in
  // use, where two messages appear, the one message here is the error itself.
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(Messages(r), (std::vector<std::string>{"invalid database"}));
  EXPECT_EQ(ReadFile(Db(home)), std::string(8192, 'x'));  // left as it was
}

// The first leaf page of the configurations bucket of a database file whose
// configurations fill more than one page.
uint64_t ConfigsLeaf(const std::string& data) {
  using kv::format::Meta;
  using kv::format::PageView;
  // The two meta pages are the first two pages of the file. The second one starts one page in, so
  // its position is only known after the page size has been read from the first. The meta with the
  // higher transaction number is the one in force.
  const Meta m0 = Meta::Read(data.data()), m1 = Meta::Read(data.data() + m0.pageSize);
  const Meta& m = m1.txid > m0.txid ? m1 : m0;
  // Page numbers become file offsets by multiplying with the page size; with 4096-byte pages, page
  // 5 would start at byte 20480. The root page lists the buckets by name.
  const PageView root{data.data() + m.root * m.pageSize, m.pageSize};
  for (size_t i = 0; i < root.count(); ++i) {
    if (root.leafKey(i) != "configs") continue;
    // The value of a bucket entry starts with the 64-bit number of the bucket's own root page.
    const uint64_t bucket = kv::format::Load<uint64_t>(root.leafValue(i).data());
    const PageView branch{data.data() + bucket * m.pageSize, m.pageSize};
    // Holds only if the records fill more than one page. With fewer the bucket's root would be a
    // leaf without children, which is why the caller stores 60 padded configurations.
    EXPECT_TRUE(branch.isBranch());
    return branch.branchChild(0);
  }
  // Stands for "no such bucket". Page 0 is a meta page, so it can't be a real result, and the
  // caller's check for a page above 3 rejects it.
  return 0;
}

// Random bytes over one page of config.db: no command takes what is left
// for the whole, nothing is written into the file, and check and salvage
// say what is damaged and rescue what is readable.
TEST(StoreE2E, ADamagedPageFailsEveryCommandUntilCheckedAndSalvaged) {
  TempDir home;
  json configs = json::object();
  for (int i = 0; i < 60; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%08d-1111-4111-8111-111111111111", i);
    // Blanks after a JSON text are allowed, so the padding makes the record larger without
    // changing it. The padding alone comes to 60 × 300 = 18000 bytes. The ids run from
    // 00000000-1111-… to 00000059-1111-…, which gives the rename below an eight-character
    // beginning that fits one record.
    configs[id] = StoredConfig(id, "Bestand " + std::to_string(i), "") + std::string(300, ' ');
  }
  const json content = {{"configs", configs}, {"logs", {{"aaaa", StoredLog("aaaa", "2023.05.06 07:08:09")}}}};
  ASSERT_EQ(Boltcheck({"load", Db(home).string()}, content.dump()).exitCode, 0);
  auto r = RunBrevantis(home.path(), {"check"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, Db(home).string() + " ist in Ordnung.\n");

  std::string data = ReadFile(Db(home));
  const uint64_t leaf = ConfigsLeaf(data);
  // Keeps the damage off the first pages of the file, two of which are the meta pages. The test is
  // about a damaged data page in a file that can still be opened.
  ASSERT_GT(leaf, 3u);
  const uint32_t pageSize = kv::format::Meta::Read(data.data()).pageSize;
  // The fixed seed makes the same random bytes on each run, so a failure can be repeated.
  std::mt19937 random(11);
  for (size_t i = 0; i < pageSize; ++i) data[leaf * pageSize + i] = static_cast<char>(random());
  WriteFile(Db(home), data);
  EXPECT_NE(Boltcheck({"check", Db(home).string()}).exitCode, 0);  // the reference agrees

  const std::string damaged = "config.db ist beschädigt (Seite " + std::to_string(leaf) + ": ";
  // Reading and writing commands are mixed. The logs lie in another bucket than the damaged page,
  // and their commands must refuse as well; the rename shows that a write does not start either.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"configs", "list"}, {"logs", "list"}, {"call", "GetConfigs"}, {"call", "GetLogSummaries"},
           {"configs", "rename", "00000001", "Neu"}}) {
    r = RunBrevantis(home.path(), args);
    EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args[1] << ": " << r.out;
    EXPECT_NE(r.err.find(damaged), std::string::npos) << args[0] << " " << args[1] << ": " << r.err;
    EXPECT_NE(r.err.find("brevantis salvage"), std::string::npos) << r.err;
  }
  // A comparison of all bytes, so even a commit that changes no record would be noticed.
  EXPECT_EQ(ReadFile(Db(home)), data);  // nothing written into it

  r = RunBrevantis(home.path(), {"check"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Seite " + std::to_string(leaf) + ": "), std::string::npos) << r.out;

  // The target is named config.db in a folder of its own, so that the folder can serve as a home
  // for the program further down.
  const TempDir rescued;
  r = RunBrevantis(home.path(), {"salvage", Db(rescued).string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Protokolle: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Verloren:\n  Seite " + std::to_string(leaf)), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(Db(home)), data);
  ExpectValid(Db(rescued));
  const json saved = Dump(Db(rescued));
  // One leaf of several is lost, so some configurations must survive and some must be missing. The
  // exact number depends on the page size, which is why the printed count is compared with the
  // dump instead of a constant.
  EXPECT_GT(saved["configs"].size(), 0u);
  EXPECT_LT(saved["configs"].size(), 60u);
  EXPECT_NE(r.out.find("Konfigurationen: " + std::to_string(saved["configs"].size()) + "\n"), std::string::npos);
  // The rescued database is a sound one: the commands work on it.
  r = RunBrevantis(rescued.path(), {"configs", "list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A second rescue into the same file is refused.
  EXPECT_EQ(RunBrevantis(home.path(), {"salvage", Db(rescued).string()}).exitCode, 1);
}

// Removed logs leave free pages; compact rewrites the file without them,
// keeps every stored value, and changes nothing while another instance
// holds the file.
TEST(StoreE2E, LogsCanBeRemovedAndTheFileCompacted) {
  TempDir home;
  json logs = json::object();
  for (int i = 0; i < 6; ++i) {
    const std::string id = "log" + std::to_string(i);
    json log = json::parse(StoredLog(id, "2024.01.0" + std::to_string(i + 1) + " 10:00:00"));
    // Six logs of 400000 characters make about 2.4 MB, so the size of the file is decided by them
    // and not by the rest. The dates run from 2024.01.01 to 2024.01.06, which makes log5 the
    // newest.
    log["config"] = std::string(400000, 'x');
    logs[id] = log.dump();
  }
  json content = {{"configs", {{kIdA, StoredConfig(kIdA, "Stadtarchiv", "")}}}, {"logs", logs}};
  ASSERT_EQ(Boltcheck({"load", Db(home).string()}, content.dump()).exitCode, 0);

  // An unknown id does not stop the command: the four others are removed, the missing one is named
  // on standard error, and the exit code turns to 1.
  auto r = RunBrevantis(home.path(), {"logs", "remove", "log0", "log1", "log2", "log3", "fehlt"});
  EXPECT_EQ(r.exitCode, 1);  // one of them was not there
  EXPECT_EQ(r.out, "Protokolle entfernt: 4\n");
  EXPECT_NE(r.err.find("fehlt"), std::string::npos);
  const json before = Dump(Db(home));
  EXPECT_EQ(before["logs"].size(), 2u);
  // The size after the removal but before compacting; the freed pages still count in it.
  const auto grown = std::filesystem::file_size(Db(home));

  {
    // Another instance holds the file: nothing happens.
    auto holder = OpenDBStorage(Db(home));
    // The holder lives until the end of this block. Leaving the block closes the database, without
    // which the compact that follows would be refused too.
    ASSERT_TRUE(holder) << holder.error();
    r = RunBrevantis(home.path(), {"compact"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(kDbInUseMessage), std::string::npos) << r.err;
  }
  EXPECT_EQ(std::filesystem::file_size(Db(home)), grown);

  r = RunBrevantis(home.path(), {"compact"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectValid(Db(home));
  EXPECT_EQ(Dump(Db(home)), before);
  // About 0.8 MB of the 2.4 MB are still in use, a third, so falling below half shows that the
  // space of the removed logs is gone, with room to spare for overhead.
  EXPECT_LT(std::filesystem::file_size(Db(home)), grown / 2) << grown;
  // Compacting puts a rewritten file in place, and it must be as private as the one created on
  // first start.
  EXPECT_EQ(std::filesystem::status(Db(home)).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Hidden names are counted as well, so the single entry is config.db itself, and a leftover
  // temporary file would make it two.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no copy left beside it

  // The retention keeps the newest runs only.
  r = RunBrevantis(home.path(), {"logs", "keep", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Of log4 and log5, which were left over, the one with the later date stays.
  EXPECT_EQ(Dump(Db(home))["logs"].size(), 1u);
  EXPECT_TRUE(Dump(Db(home))["logs"].contains("log5"));
  r = RunBrevantis(home.path(), {"logs", "keep"});
  // Without a number the command prints the setting, which shows that the earlier call stored it
  // and did not just delete once.
  EXPECT_EQ(r.out, "Protokolle aufbewahren: die letzten 1 Läufe\n");
  // A word instead of a number is a mistake in the command line and gives 2, while an operation
  // that fails gives 1.
  EXPECT_EQ(RunBrevantis(home.path(), {"logs", "keep", "null"}).exitCode, 2);
}

// Every command that takes a configuration names it the same ways: by its
// identifier, a unique identifier beginning of at least 6 characters, or its
// name; several matches or none are errors that say so.
TEST(StoreE2E, CommandsNameAConfigurationByIdPrefixOrName) {
  // Shares its first eight characters with kIdA and, below, its name with kIdB. So "111111" fits A
  // and C, "11111111-1" fits A alone, and "Kreisarchiv" fits B and C. "22222" would be unique but
  // has only five characters, one fewer than a beginning needs, and counts as unknown.
  constexpr const char* kIdC = "11111111-9999-4999-8999-999999999999";
  const json content = {{"configs",
                         {{kIdA, StoredConfig(kIdA, "Stadtarchiv", "")},
                          {kIdB, StoredConfig(kIdB, "Kreisarchiv", "")},
                          {kIdC, StoredConfig(kIdC, "Kreisarchiv", "")}}}};
  enum Expect { kA, kB, kAmbiguous, kUnknown };
  const struct {
    const char* text;
    Expect expect;
  } cases[] = {{kIdA, kA},          {"11111111-1", kA},          {"2222222", kB},     {"Stadtarchiv", kA},
               {"Kreisarchiv", kAmbiguous}, {"111111", kAmbiguous}, {"22222", kUnknown}, {"nope", kUnknown}};
  // Each command with what its output shows when it found the configuration.
  const struct {
    std::vector<std::string> args;
    bool showsId;  // false: the run fails later, for its own reason
  } commands[] = {{{"configs", "show"}, true},           {{"configs", "clone"}, true},
                  {{"configs", "rename"}, true},         {{"configs", "remove"}, true},
                  {{"generate", "--config"}, false},     {{"upload", "--config"}, false},
                  {{"test-connection", "--config"}, false}};
  for (const auto& c : cases) {
    for (const auto& command : commands) {
      // Skipped only where the configuration would be found. The ambiguous and unknown texts still
      // run with these two commands, because the search fails before a connection is tried.
      const bool contacts = command.args[0] == "upload" || command.args[0] == "test-connection";
      if (contacts && (c.expect == kA || c.expect == kB)) continue;  // would reach for a server
      // A fresh home for each combination, since rename, clone and remove change the records that
      // the next one would search. Eight texts times seven commands, less the eight skipped pairs,
      // makes 48 runs.
      TempDir home;
      ASSERT_EQ(Boltcheck({"load", Db(home).string()}, content.dump()).exitCode, 0);
      std::vector<std::string> args = command.args;
      args.push_back(c.text);
      // Rename takes the new name as a further argument after the text that names the
      // configuration.
      if (command.args[1] == "rename") args.push_back("Neu");
      const auto r = RunBrevantis(home.path(), args);
      const std::string what = std::string(c.text) + " / " + command.args[0] + " " + command.args[1];
      if (c.expect == kAmbiguous) {
        EXPECT_EQ(r.exitCode, 1) << what;
        EXPECT_NE(r.err.find("passt auf mehrere Konfigurationen"), std::string::npos) << what << r.err;
        // kIdC belongs to both ambiguous groups, A with C and B with C, so one check covers both.
        EXPECT_NE(r.err.find(kIdC), std::string::npos) << what << r.err;  // candidates listed
      } else if (c.expect == kUnknown) {
        EXPECT_EQ(r.exitCode, 1) << what;
        EXPECT_NE(r.err.find("Keine Konfiguration mit der ID, dem ID-Anfang oder dem Namen"), std::string::npos)
            << what << r.err;
      } else if (command.showsId) {
        EXPECT_EQ(r.exitCode, 0) << what << r.err;
        EXPECT_NE(r.out.find(c.expect == kA ? kIdA : kIdB), std::string::npos) << what << r.out;
      } else {
        // The configuration's image folder does not exist on the test machine. Getting as far as
        // this complaint means the search had already succeeded.
        EXPECT_NE(r.err.find("Imageordner nicht mehr vorhanden"), std::string::npos) << what << r.err;
      }
    }
  }
}

TEST(StoreE2E, ImportAndRenameGiveConfigurationsNames) {
  TempDir home;
  TempDir folder;
  WriteFile(folder / "a.yaml", "owner: Import\n");
  auto import = RunBrevantis(home.path(), {"configs", "import", "--name", "Bestand A 1", folder.path().string()});
  ASSERT_EQ(import.exitCode, 0) << import.err;
  auto show = RunBrevantis(home.path(), {"configs", "show", "Bestand A 1"});
  ASSERT_EQ(show.exitCode, 0) << show.err;
  EXPECT_NE(show.out.find("Name: Bestand A 1\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("owner: Import"), std::string::npos) << show.out;

  ASSERT_EQ(RunBrevantis(home.path(), {"configs", "rename", "Bestand A 1", "Bestand B"}).exitCode, 0);
  // The old name must no longer lead to the configuration, while its settings, checked by the
  // owner, survive under the new one.
  EXPECT_EQ(RunBrevantis(home.path(), {"configs", "show", "Bestand A 1"}).exitCode, 1);
  auto renamed = RunBrevantis(home.path(), {"configs", "show", "Bestand B"});
  EXPECT_NE(renamed.out.find("owner: Import"), std::string::npos) << renamed.out;
  ExpectValid(Db(home));
}

TEST(StoreE2E, ExportWritesASettingsFileThatImportReadsWithoutThePassword) {
  TempDir home;
  LoadFixture(home);
  TempDir folder;
  // The same export twice into the same folder: the first file must not be overwritten, so the
  // second gets _2 before its extension.
  for (const char* expected : {"Stadtarchiv.yaml", "Stadtarchiv_2.yaml"}) {
    auto exported = RunBrevantis(home.path(), {"configs", "export", "Stadtarchiv", folder.path().string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find((folder / expected).string()), std::string::npos) << exported.out;
  }
  const std::string yaml = ReadFile(folder / "Stadtarchiv.yaml");
  EXPECT_EQ(yaml.find("geheim"), std::string::npos);
  EXPECT_NE(yaml.find("ftphost: ftp.example.org"), std::string::npos) << yaml;
  EXPECT_EQ(ReadFile(folder / "Stadtarchiv_2.yaml"), yaml);

  TempDir other;
  // An import with --name accepts exactly one settings file, and the folder still holds two.
  std::filesystem::remove(folder / "Stadtarchiv_2.yaml");
  ASSERT_EQ(RunBrevantis(other.path(), {"configs", "import", "--name", "Wieder", folder.path().string()}).exitCode, 0);
  auto show = RunBrevantis(other.path(), {"configs", "show", "Wieder"});
  EXPECT_NE(show.out.find("FTP-Passwort: nicht gesetzt"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("internetdir: https://example.org/bilder"), std::string::npos) << show.out;

  // A target folder that does not exist is an error; the command does not create it.
  auto missing = RunBrevantis(home.path(), {"configs", "export", "Kreisarchiv", (folder / "fehlt").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("Ordner nicht gefunden"), std::string::npos) << missing.err;
}

TEST(StoreE2E, TemplateIsASettingsFileThatGenerateReads) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {"configs", "template"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("# Lokaler Ordner mit den Bildordnern"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nimagefolder: \"\"\n"), std::string::npos);
  WriteFile(home / "auftrag.yaml", r.out);
  // Read without complaint; it stops at the first setting a run needs.
  const auto run = RunBrevantis(home.path(), {"generate", "--settings", (home / "auftrag.yaml").string()});
  EXPECT_EQ(run.exitCode, 1);
  // The template was accepted as a settings file; the run stops only because its empty value for
  // the finding aid is not enough to work with.
  EXPECT_NE(run.err.find("Findbuch ist leer"), std::string::npos) << run.err;
}

TEST(StoreE2E, CallReadsItsArgumentsFromStandardInput) {
  TempDir home;
  LoadFixture(home);
  json config = json::parse(StoredConfig(kIdA, "Stadtarchiv", "streng-geheim"));
  // The "-" stands for the argument list, which is read from standard input as one JSON array.
  // NewConfig takes one argument, so the configuration is wrapped in an array of one.
  const auto stored = RunProcess(BREVANTIS_EXE, {"--home", home.path().string(), "call", "NewConfig", "-"},
                                 {{"XDG_CONFIG_HOME", (home / ".config").string()}}, json::array({config}).dump());
  ASSERT_EQ(stored.exitCode, 0) << stored.err;
  EXPECT_EQ(stored.out, "true\n");
  const auto list = RunBrevantis(home.path(), {"call", "GetConfigs"});
  EXPECT_NE(list.out.find("streng-geheim"), std::string::npos);

  // Nothing at all, a text that breaks off, and valid JSON of the wrong kind: the third shows that
  // being parseable is not enough, it has to be an array.
  for (const char* bad : {"", "{", "{\"kein\": \"Array\"}"}) {
    const auto r = RunProcess(BREVANTIS_EXE, {"--home", home.path().string(), "call", "GetConfigs", "-"}, {}, bad);
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.err.find("erwartet ein JSON-Array"), std::string::npos) << r.err;
  }
}

TEST(StoreE2E, CommandLineIsReadable) {
  TempDir home;
  LoadFixture(home);
  auto list = RunBrevantis(home.path(), {"configs", "list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find(std::string(kIdA) + "  01 Jan 24 10:00 CET"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Kreisarchiv"), std::string::npos);

  auto show = RunBrevantis(home.path(), {"configs", "show", kIdA});
  ASSERT_EQ(show.exitCode, 0);
  EXPECT_NE(show.out.find("Name: Stadtarchiv\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("FTP-Passwort: gesetzt\n"), std::string::npos);
  EXPECT_EQ(show.out.find("geheim"), std::string::npos);
  EXPECT_EQ(RunBrevantis(home.path(), {"configs", "show", "nope"}).exitCode, 1);

  auto clone = RunBrevantis(home.path(), {"configs", "clone", kIdA});
  ASSERT_EQ(clone.exitCode, 0);
  // The match keeps positions inside clone.out, so that string has to stay alive and unchanged as
  // long as m is used.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(clone.out, m, std::regex("angelegt: ([0-9a-f-]{36})")));
  EXPECT_EQ(RunBrevantis(home.path(), {"configs", "remove", m[1].str()}).exitCode, 0);
  // Removing the same id again has to fail, which proves that the first removal took effect.
  auto again = RunBrevantis(home.path(), {"configs", "remove", m[1].str()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("Keine Konfiguration"), std::string::npos);

  TempDir folder;
  WriteFile(folder / "a.yaml", "owner: Import\n");
  auto import = RunBrevantis(home.path(), {"configs", "import", folder.path().string()});
  EXPECT_EQ(import.exitCode, 0);
  EXPECT_NE(import.out.find("a.yaml importiert"), std::string::npos) << import.out;
  TempDir empty;
  auto nothing = RunBrevantis(home.path(), {"configs", "import", empty.path().string()});
  EXPECT_EQ(nothing.exitCode, 0);
  EXPECT_NE(nothing.out.find("Nichts importiert"), std::string::npos);
  // A folder without settings files is a success with nothing to do, but a folder that does not
  // exist is an error.
  EXPECT_EQ(RunBrevantis(home.path(), {"configs", "import", (empty / "fehlt").string()}).exitCode, 1);

  auto logs = RunBrevantis(home.path(), {"logs", "list"});
  ASSERT_EQ(logs.exitCode, 0);
  EXPECT_LT(logs.out.find("2024-12-14 16:47:05  bbbb"), logs.out.find("2023-05-06 07:08:09  aaaa")) << logs.out;
  EXPECT_EQ(logs.out.find("2024.12.14"), std::string::npos) << logs.out;  // listings show one time format
  auto exported = RunBrevantis(home.path(), {"logs", "export", "aaaa"});
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_TRUE(std::filesystem::exists(home / "logs" / "2023.05.06_07_08_09_aaaa.zip"));
  EXPECT_EQ(RunBrevantis(home.path(), {"logs", "export", "zzzz"}).exitCode, 1);
  auto shown = RunBrevantis(home.path(), {"logs", "show", "aaaa"});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  // Columns are parted by tabs: number, level, message and data. The fixture has null in one entry
  // and an empty object in the other, and both are shown as "-".
  EXPECT_EQ(shown.out, "Protokoll aaaa vom 2023-05-06 07:08:09, 2 Einträge\n1\tInfo\tApp started\t-\n2\tError\tkaputt\t-\n");
  shown = RunBrevantis(home.path(), {"logs", "show", "bbbb", "--offset", "1", "--count", "5"});
  // The offset skips the first entry, but the numbering still counts from the start of the log, so
  // the row is number 2. A count of 5 reaches past the end and simply yields what is there; the
  // heading keeps the total.
  EXPECT_EQ(shown.out, "Protokoll bbbb vom 2024-12-14 16:47:05, 2 Einträge\n2\tError\tkaputt\t-\n");
  EXPECT_EQ(RunBrevantis(home.path(), {"logs", "show", "zzzz"}).exitCode, 1);
  ExpectValid(Db(home));
}

TEST(StoreE2E, ImportTakesEverySettingsFileAndItsExitCodeTellsWhetherAllWereTaken) {
  // A folder gives all its settings files in name order; one that cannot be
  // read fails the command but does not stop the others. A folder without
  // one is nothing to do.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    int exitCode;
    size_t stored;
    std::string out, err;  // expected in standard output and error; the file name stands for its path
  };
  // The first case expects the start of a second line after the first file's report, so both files
  // must have been reported and in name order. An empty expectation for standard output or error
  // means that the stream must be empty, not that it is left unchecked.
  const std::vector<Case> cases = {
      {"both imported", {{"a.yaml", "owner: Import\n"}, {"b.yml", "owner: Zweite\n"}}, 0, 2,
       "aus a.yaml importiert.\nKonfiguration", ""},
      {"a broken file does not stop the first", {{"a.yaml", "owner: Import\n"}, {"b.yaml", "owner: [\n"}}, 1, 1,
       "aus a.yaml importiert.", "Nicht importiert: b.yaml: "},
      {"the first fails, the later one imports", {{"a.xml", "<x/>"}, {"b.yaml", "owner: Import\n"}}, 1, 1,
       "aus b.yaml importiert.", "Nicht importiert: a.xml: "},
      {"nothing readable", {{"a.yaml", "ftpconn: text\n"}}, 1, 0, "", "Nicht importiert: a.yaml: "},
      {"empty folder", {}, 0, 0, "keine Einstellungsdatei (.yaml, .yml, .xml) gefunden\n", ""},
      {"no settings file", {{"liesmich.txt", "owner: x\n"}}, 0, 0,
       "keine Einstellungsdatei (.yaml, .yml, .xml) gefunden\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    TempDir folder;
    for (const auto& [name, text] : c.files) WriteFile(folder / name, text);
    // Puts the real path in place of the bare file name, so " b.yaml" becomes " /…/b.yaml". The
    // blank in front is part of the search and is kept by at + 1. It also prevents a second
    // replacement, as the name inside an inserted path follows a slash.
    const auto withPath = [&](std::string text) {
      for (const auto& [name, unused] : c.files)
        if (const auto at = text.find(" " + name); at != std::string::npos)
          text.replace(at + 1, name.size(), (folder / name).string());
      return text;
    };
    const auto import = RunBrevantis(home.path(), {"configs", "import", folder.path().string()});
    EXPECT_EQ(import.exitCode, c.exitCode) << import.out << import.err;
    if (c.out.empty()) {
      EXPECT_EQ(import.out, "");
    } else {
      EXPECT_NE(import.out.find(withPath(c.out)), std::string::npos) << import.out;
    }
    if (c.err.empty()) {
      EXPECT_EQ(import.err, "");
    } else {
      EXPECT_NE(import.err.find(withPath(c.err)), std::string::npos) << import.err;
    }
    // The exit code and the store agree.
    const auto list = RunBrevantis(home.path(), {"configs", "list"});
    const auto lines = static_cast<size_t>(std::count(list.out.begin(), list.out.end(), '\n'));
    if (c.stored == 0) {
      EXPECT_EQ(list.out, "Keine Konfigurationen gespeichert.\n");
    } else {
      // With two stored configurations, three line ends are expected.
      EXPECT_EQ(lines, c.stored + 1) << list.out;  // a heading and a row each
    }
  }
}

// Reads both meta pages as ConfigsLeaf does and takes the higher transaction number, the one of
// the last commit. The difference between two calls is the number of commits in between.
uint64_t CommittedTxid(const std::filesystem::path& db) {
  const std::string data = ReadFile(db);
  const auto m0 = kv::format::Meta::Read(data.data());
  const auto m1 = kv::format::Meta::Read(data.data() + m0.pageSize);
  return std::max(m0.txid, m1.txid);
}

// An import with a name is one commit (a kill cannot leave it nameless),
// and it warns of the same mistakes that generate --settings warns of.
TEST(StoreE2E, ImportWithANameIsOneCommitAndWarnsOfMistypedKeys) {
  TempDir home;
  TempDir folder;
  WriteFile(folder / "eins.yaml", "owner: Eins\ncreater: Max\nowner: Zwei\n");
  ASSERT_EQ(RunBrevantis(home.path(), {"configs", "list"}).exitCode, 0);
  // The first run creates the database, so its commits are left out by measuring only after it.
  // The second run does the same work without creating anything, and its difference is the share
  // of a plain start.
  const uint64_t before = CommittedTxid(Db(home));
  ASSERT_EQ(RunBrevantis(home.path(), {"configs", "list"}).exitCode, 0);
  const uint64_t startup = CommittedTxid(Db(home)) - before;  // what start-up itself commits
  const auto named = RunBrevantis(home.path(), {"configs", "import", "--name", "Bestand Eins", (folder / "eins.yaml").string()});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  // Two starts lie between before and now, the second listing and the import, and one commit for
  // the import itself. If a start commits once, the number rises by 2 × 1 + 1 = 3; a separate
  // commit for the name would make it 4.
  EXPECT_EQ(CommittedTxid(Db(home)) - before, 2 * startup + 1);
  const json stored = Dump(Db(home))["configs"];
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(json::parse(stored.begin().value().get<std::string>())["name"], "Bestand Eins");
  EXPECT_NE(named.err.find("Warnung: „" + (folder / "eins.yaml").string() +
                           "“: Unbekannter Schlüssel „creater“ – gemeint: „creator“?"),
            std::string::npos)
      << named.err;
  // The file is still imported although owner appears in its first and third line; the warning
  // names both.
  EXPECT_NE(named.err.find("Schlüssel „owner“ doppelt (Zeile 1 und Zeile 3)"), std::string::npos) << named.err;
  const auto quiet = RunBrevantis(home.path(), {"-q", "configs", "import", (folder / "eins.yaml").string()});
  // With -q the same file with the same mistakes must leave standard error empty.
  EXPECT_EQ(quiet.err, "");
}

TEST(StoreE2E, ImportTakesFilesAndNamesASingleOne) {
  TempDir home;
  TempDir folder;
  WriteFile(folder / "eins.yaml", "owner: Eins\n");
  WriteFile(folder / "zwei.yml", "owner: Zwei\n");
  const auto named = RunBrevantis(home.path(), {"configs", "import", "--name", "Bestand Eins", (folder / "eins.yaml").string()});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_NE(RunBrevantis(home.path(), {"configs", "list"}).out.find("Bestand Eins"), std::string::npos);
  const auto two = RunBrevantis(home.path(), {"configs", "import", "--name", "Beide", folder.path().string()});
  // The folder holds two settings files, so one name cannot serve for both, and the command
  // refuses instead of picking one.
  EXPECT_EQ(two.exitCode, 1);
  EXPECT_NE(two.err.find("--name braucht genau eine Einstellungsdatei, gefunden: 2"), std::string::npos) << two.err;
  const auto missing = RunBrevantis(home.path(), {"configs", "import", (folder / "fehlt.yaml").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("fehlt.yaml"), std::string::npos) << missing.err;
}

// The listing's columns: runs of two or more blanks part them (a name may
// hold single blanks).
std::vector<std::string> Columns(const std::string& row) {
  std::vector<std::string> out;
  // The pattern is one blank followed by one or more blanks, so "Bestand B" stays in one piece.
  // The iterator refers to the regex, which therefore has to be a named variable that outlives the
  // loop.
  const std::regex gap("  +");
  // The index -1 asks for the text between the matches instead of the matches themselves.
  for (std::sregex_token_iterator it(row.begin(), row.end(), gap, -1), end; it != end; ++it) out.push_back(*it);
  return out;
}

// `logs list` tells each run's outcome, configuration and errors as the
// Fehlerprotokolle page does; a log written before runs stored them shows
// its counted errors and "-" for what it does not know.
TEST(StoreE2E, LogsListTellsEachRunsOutcomeConfigurationAndErrors) {
  TempDir home;
  // A log with the fields that the plain fixture lacks: name, outcome and a stored error count of
  // 0. Its second entry, the error, is erased so that the entries agree with that count.
  json stopped = json::parse(StoredLog("cccc", "2024.12.14 16:47:05"));
  stopped["name"] = "Bestand B";
  stopped["outcome"] = "abgebrochen";
  stopped["errors"] = 0;
  stopped["content"].erase(1);
  const json content = {{"logs", {{"aaaa", StoredLog("aaaa", "2023.05.06 07:08:09")}, {"cccc", stopped.dump()}}}};
  ASSERT_EQ(Boltcheck({"load", Db(home).string()}, content.dump()).exitCode, 0);

  // Two real runs: one that succeeds, one that stops at a folder without a unit.
  const TempDir dir;
  const std::filesystem::path findingAid = std::filesystem::path(::brevantis::testing::SourceDir()) / "tests/fixtures/mets/batch/findbuch.xml";
  for (const auto& [name, folder] : {std::pair{"Gut", "A"}, std::pair{"Schlecht", "Q"}}) {
    const std::filesystem::path job = dir / name;
    std::filesystem::create_directories(job);
    std::filesystem::copy_file(findingAid, job / "findbuch.xml");
    // Starts with the bytes of a JPEG header. The escape \xe0 ends before the j, because j is not
    // a hexadecimal digit.
    WriteFile(job / "bilder" / folder / "p1.jpg", "\xff\xd8\xff\xe0jpeg");
    WriteFile(job / "job.yaml", "batch: true\neadpath: " + (job / "findbuch.xml").string() + "\nimagefolder: " +
                                    (job / "bilder").string() + "\ninternetdir: https://example.org/b\nmetsformat: legacy\n");
    ASSERT_EQ(RunBrevantis(home.path(), {"-q", "configs", "import", "--name", name, (job / "job.yaml").string()}).exitCode, 0);
    // name is a character pointer here; making the other side a std::string compares the texts and
    // not the addresses.
    EXPECT_EQ(RunBrevantis(home.path(), {"-q", "generate", "--config", name}).exitCode, name == std::string("Gut") ? 0 : 1);
  }

  const auto r = RunBrevantis(home.path(), {"-q", "logs", "list"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) rows.push_back(Columns(line));
  // The heading and four logs: the two loaded ones and one for each run, the failed run included.
  ASSERT_EQ(rows.size(), 5u) << r.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Datum", "Session-ID", "Einträge", "Fehler", "Ergebnis", "Konfiguration"}));
  std::map<std::string, std::vector<std::string>> byName;
  for (size_t i = 1; i < rows.size(); ++i) {
    // Checked before the last column is read. A cell left empty in the output would shift or
    // shorten the row, which is why unknown values have to be printed as "-".
    ASSERT_EQ(rows[i].size(), 6u) << r.out;
    byName[rows[i][5]] = rows[i];
  }
  // Newest first: the two runs of today, then the stored ones.
  EXPECT_EQ(rows[3][1], "cccc");
  // Only the places of the two loaded logs are fixed. The rows of the two new runs are looked up
  // by configuration name, so their order among themselves doesn't matter.
  EXPECT_EQ(rows[4][1], "aaaa");
  EXPECT_EQ(rows[4][2], "2");
  EXPECT_EQ(rows[4][3], "1");  // counted from its entries
  EXPECT_EQ(rows[4][4], "-");
  EXPECT_EQ(rows[4][5], "-");
  EXPECT_EQ(byName["Bestand B"][3], "0");
  EXPECT_EQ(byName["Bestand B"][4], "abgebrochen");
  EXPECT_EQ(byName["Gut"][3], "0");
  EXPECT_EQ(byName["Gut"][4], "erfolgreich");
  EXPECT_EQ(byName["Schlecht"][4], "mit Fehlern");
  // The failed run's count is that of its error entries.
  const auto shown = RunBrevantis(home.path(), {"-q", "logs", "show", byName["Schlecht"][1]});
  // The session id taken from the listing has to be accepted as it is by logs show.
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  size_t errors = 0;
  // Counts the entries by their level column; the tabs on both sides keep the word inside a
  // message from being counted. Going on at at + 1 makes the search move past the last hit.
  for (size_t at = shown.out.find("\tError\t"); at != std::string::npos; at = shown.out.find("\tError\t", at + 1)) ++errors;
  EXPECT_GE(errors, 1u);
  EXPECT_EQ(byName["Schlecht"][3], std::to_string(errors));
}

}  // namespace
}  // namespace brevantis::testing
