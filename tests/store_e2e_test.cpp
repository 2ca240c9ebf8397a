// The database through the real executable: configurations, logs, dump and
// start-up, checked against the independent reader of the file format.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>

#include "config/secret.hpp"
#include "dbhandler/db_storage.hpp"
#include "tests/run_brevantis.hpp"
#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::testing {
namespace {

using nlohmann::json;

constexpr const char* kIdA = "11111111-1111-4111-8111-111111111111";
constexpr const char* kIdB = "22222222-2222-4222-8222-222222222222";

std::filesystem::path Db(const TempDir& home) { return home / "config.db"; }

ProcessResult Boltcheck(const std::vector<std::string>& args, const std::string& input = "") {
  return RunProcess(BOLTCHECK_EXE, args, {}, input);
}

void ExpectValid(const std::filesystem::path& db) {
  const auto r = Boltcheck({"check", db.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

json Dump(const std::filesystem::path& db) {
  const auto r = Boltcheck({"dump", db.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return json::parse(r.out);
}

// A stored configuration as the program's earlier versions wrote it.
std::string StoredConfig(const std::string& id, const std::string& name, const std::string& password) {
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
  const auto r = Boltcheck({"load", Db(home).string()}, content.dump());
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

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

json Call(const TempDir& home, const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> all{"call"};
  all.insert(all.end(), args.begin(), args.end());
  const auto r = RunBrevantis(home.path(), all, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return json::parse(r.out);
}

json ById(const json& list, const std::string& id) {
  for (const auto& c : list)
    if (!c.is_null() && c["id"] == id) return c;
  return nullptr;
}

TEST(StoreE2E, FreshStartCreatesAPrivateDatabaseWithTheConfigsBucket) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {"call", "GetConfigs"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "null\n");
  EXPECT_TRUE(Messages(r).empty()) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(Db(home).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ExpectValid(Db(home));
  EXPECT_EQ(Dump(Db(home)), json({{"configs", json::object()}}));
}

TEST(StoreE2E, ClearPasswordOfAnOldDatabaseIsProtectedOnSaveAndStillShownClear) {
  TempDir home;
  LoadFixture(home);
  json list = Call(home, {"GetConfigs"});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(ById(list, kIdA)["config"]["FTPConn"]["ftppass"], "geheim");
  EXPECT_EQ(ById(list, kIdB)["config"]["FTPConn"]["ftppass"], "");

  EXPECT_EQ(Call(home, {"NewConfig", ById(list, kIdA).dump()}), true);
  ExpectValid(Db(home));
  const std::string stored = Dump(Db(home))["configs"][kIdA];
  EXPECT_EQ(stored.find("geheim"), std::string::npos);
  EXPECT_TRUE(secret::IsProtected(json::parse(stored)["config"]["FTPConn"]["ftppass"].get<std::string>()));
  EXPECT_EQ(ById(Call(home, {"GetConfigs"}), kIdA)["config"]["FTPConn"]["ftppass"], "geheim");

  struct stat st {};
  ASSERT_EQ(::stat((home / ".config" / "brevantis" / "secret.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The database copied to another account: the password is gone, not garbled.
  TempDir otherAccount;
  const auto r = RunBrevantis(home.path(), {"call", "GetConfigs"}, {{"XDG_CONFIG_HOME", otherAccount.path().string()}});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(ById(json::parse(r.out), kIdA)["config"]["FTPConn"]["ftppass"], "");
  EXPECT_EQ(Messages(r), (std::vector<std::string>{"Das FTP-Passwort der Konfiguration \"Stadtarchiv\" kann nicht "
                                                   "entschlüsselt werden und muss neu eingegeben werden."}));
}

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
    saved["config"]["ead"] = std::string(20000, 'x');  // spans overflow pages
    saved["config"]["imagefolder"] = "/bilder";
    saved["config"]["internetdir"] = "https://example.org";
    EXPECT_EQ(Call(home, {"NewConfig", saved.dump()}), true);
    ExpectValid(Db(home));
  }

  const json configs = Dump(Db(home))["configs"];
  ASSERT_EQ(configs.size(), 4u);
  EXPECT_FALSE(configs.contains(kIdB));
  int clones = 0, imported = 0;
  for (const auto& [key, value] : configs.items()) {
    const json c = json::parse(value.get<std::string>());
    EXPECT_EQ(c["id"], key);
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    clones += c["name"] == "Stadtarchiv_clone";
    const bool fromImport = c["config"].value("owner", "") == "Landesarchiv";
    imported += fromImport;
    if (fromImport) {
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
  EXPECT_EQ(logs[0]["sessionId"], "bbbb");
  EXPECT_EQ(logs[1]["sessionId"], "aaaa");

  EXPECT_EQ(Call(home, {"ExportLogs", logs[0].dump()}), true);
  const auto archive = home / "logs" / "2024.12.14_16_47_05.zip";
  const auto unzip = RunProcess("/usr/bin/unzip", {"-p", archive.string(), "log.json"});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.err;
  EXPECT_EQ(json::parse(unzip.out), logs[0]["content"]);

  // The dump lands in the working folder.
  TempDir work;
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
  auto held = kv::DB::Open(Db(home).string());
  ASSERT_TRUE(held) << held.error();
  const auto start = std::chrono::steady_clock::now();
  const auto r = RunBrevantis(home.path(), {"call", "GetConfigs"});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "null\n");
  EXPECT_EQ(Messages(r), (std::vector<std::string>{kDbInUseMessage, kDbNotOpenMessage}));
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::seconds(10));

  const auto cli = RunBrevantis(home.path(), {"configs", "list"});
  EXPECT_EQ(cli.exitCode, 1);
  EXPECT_NE(cli.err.find(kDbNotOpenMessage), std::string::npos);
  held->reset();
  EXPECT_EQ(Call(home, {"GetConfigs"}).size(), 2u);  // free again
}

TEST(StoreE2E, QuitWithoutARunClosesTheDatabaseCleanly) {
  TempDir home;
  LoadFixture(home);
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
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(Messages(r), (std::vector<std::string>{"invalid database"}));
  EXPECT_EQ(ReadFile(Db(home)), std::string(8192, 'x'));  // left as it was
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
  std::smatch m;
  ASSERT_TRUE(std::regex_search(clone.out, m, std::regex("angelegt: ([0-9a-f-]{36})")));
  EXPECT_EQ(RunBrevantis(home.path(), {"configs", "remove", m[1].str()}).exitCode, 0);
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
  EXPECT_EQ(RunBrevantis(home.path(), {"configs", "import", (empty / "fehlt").string()}).exitCode, 1);

  auto logs = RunBrevantis(home.path(), {"logs", "list"});
  ASSERT_EQ(logs.exitCode, 0);
  EXPECT_LT(logs.out.find("2024.12.14 16:47:05  bbbb"), logs.out.find("2023.05.06 07:08:09  aaaa")) << logs.out;
  auto exported = RunBrevantis(home.path(), {"logs", "export", "aaaa"});
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_TRUE(std::filesystem::exists(home / "logs" / "2023.05.06_07_08_09.zip"));
  EXPECT_EQ(RunBrevantis(home.path(), {"logs", "export", "zzzz"}).exitCode, 1);
  ExpectValid(Db(home));
}

}  // namespace
}  // namespace brevantis::testing
