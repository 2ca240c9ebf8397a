// What a run leaves for the generator page (its result, its log's outcome,
// the levels of its notices) and what a "Probelauf" plans without writing.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/operations_mets.hpp"
#include "app/registry.hpp"
#include "app/run_preview.hpp"
#include "logger/log_pages.hpp"
#include "testsupport/environment.hpp"
#include "testsupport/files.hpp"
#include "testsupport/recording_shell.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const fs::path kFindingAid = fs::path(::brevantis::testing::SourceDir()) / "tests/fixtures/mets/batch/findbuch.xml";

// The length 4 is passed explicitly and 60 filler bytes follow, so an image is 64 bytes long. The
// preview's upload total of three images is therefore 3 * 64 = 192 bytes.
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(60, 'x');

// Starts from the program's default settings and overrides what a batch run needs, so a newly
// added setting arrives here with its default. The finding aid goes in twice: its text under
// "ead", its place and name under "eadpath" and "eadname". Callers wrap the returned object in an
// array, because the operations take it as their first argument.
nlohmann::json ConfigJson(const fs::path& images, const fs::path& ead, const std::string& format) {
  nlohmann::json settings = ToJson(InitFV());
  settings["batch"] = true;
  settings["ead"] = ReadFile(ead);
  settings["eadpath"] = ead.string();
  settings["eadname"] = ead.filename().string();
  settings["imagefolder"] = images.string();
  settings["internetdir"] = "https://digital.example.org/bilder";
  settings["owner"] = "Archiv";
  settings["metsformat"] = format;
  return {{"config", settings}, {"name", "Bestand A"}, {"id", "0d9c7c55-0000-4000-8000-000000000001"},
          {"Logger", nullptr}, {"created_at", ""}};
}

// Stops at the first hit at any depth. The iterator throws when root does not exist, so a mistyped
// folder fails the test instead of passing as "no METS found".
bool AnyMetsBelow(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename() == "mets.xml") return true;
  return false;
}

// Gives each test its own App on a fresh home folder, with a recording shell as its front door.
// Because a fixture object is built anew per test, the database, the logs and the last run result
// start out empty, which the checks for a single log or for no result rely on.
class RunResults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "home");
    app_ = std::make_unique<App>(dir_ / "home");
    app_->Startup(shell_);
    // A fatal failure here keeps the test body from running, since the log checks read from this
    // storage.
    ASSERT_TRUE(app_->Storage());
  }
  // Runs an operation by its registered name directly through Call, without the password
  // placeholders that Dispatch handles. An unknown name becomes an error result, so a typing
  // mistake shows up as a failed expectation and not as a null dereference.
  Result<Json> CallOp(const std::string& name, const nlohmann::json& args) {
    const Operation* op = Operations().Find(name);
    if (!op) return Error::NotFound("unknown " + name);
    return Call(*app_, shell_, *op, args);
  }
  // The job folder chosen one level too high: it holds the scans one level
  // down, the finding aid, its backup and a settings file with the password.
  fs::path TooHigh() {
    // Seven files in all: three images, one Thumbs.db, the finding aid, its backup and the
    // settings file. The three image folders lie two levels below top, and Q is the one that the
    // finding aid does not know.
    const fs::path top = dir_ / "auftrag";
    WriteFile(top / "scans/A/p1.jpg", kJpeg);
    WriteFile(top / "scans/A/Thumbs.db", "thumbs");
    WriteFile(top / "scans/B ä/s 1.jpg", kJpeg);
    WriteFile(top / "scans/Q/p.jpg", kJpeg);  // no unit is called Q
    fs::copy_file(kFindingAid, top / "findbuch.xml");
    fs::copy_file(kFindingAid, top / "findbuch.xml.bak");
    WriteFile(top / "job.yaml", "ftphost: sftp.example.org\nftppass: geheim-123\n");
    return top;
  }

  TempDir dir_;
  TempDir keys_;
  // Built from keys_.path(), so it has to be declared after keys_. Members are destroyed in
  // reverse order, which lets app_ go before the shell and the folders it was given.
  testing::ScopedConfigHome keyHome_{keys_.path()};
  std::shared_ptr<testing::RecordingShell> shell_ = std::make_shared<testing::RecordingShell>();
  std::unique_ptr<App> app_;
};

TEST_F(RunResults, APreviewOfAFolderOneLevelTooHighSaysSoAndWritesNothing) {
  const fs::path top = TooHigh();
  // Read before the preview so that the file can be compared byte for byte afterwards.
  const std::string findingAid = ReadFile(top / "findbuch.xml");
  nlohmann::json job = ConfigJson(top, top / "findbuch.xml", "dfg-viewer");
  job["config"]["FTPConn"] = {{"ftpenable", true}, {"ftphost", "sftp.example.org"}, {"ftppass", "geheim-123"}};
  auto plan = CallOp("PreviewRun", nlohmann::json::array({job}));
  ASSERT_TRUE(plan) << plan.error();

  // The folders are scans/A, scans/B ä and scans/Q, and matched plus unmatched add up to them: 2 +
  // 1 = 3. The deeper count is independent of matching, so Q is in it as well.
  EXPECT_EQ((*plan)["folders"], 3);
  EXPECT_EQ((*plan)["matched"], 2);
  EXPECT_EQ((*plan)["unmatched"], 1);
  EXPECT_EQ((*plan)["deeper"], 3);
  EXPECT_EQ((*plan)["hint"], "3 Ordner liegen eine Ebene tiefer – ist der Bilderordner richtig gewählt?");
  std::map<std::string, Json> units;
  // Keyed by folder so that the checks below do not depend on the order of the units. The size is
  // asserted first because operator[] would quietly insert a null entry for a folder that is not
  // there.
  for (const auto& unit : (*plan)["units"]) units[unit["folder"].get<std::string>()] = unit;
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units["scans/A"]["signature"], "A");
  EXPECT_EQ(units["scans/A"]["title"], "Akte A & Co");
  EXPECT_EQ(units["scans/A"]["images"], 1);
  EXPECT_EQ(units["scans/A"]["notTaken"], Json::array({"Thumbs.db"}));
  // Depth counts from the chosen image folder: a folder directly in it has depth 1, scans/A has
  // depth 2.
  EXPECT_EQ(units["scans/A"]["depth"], 2);
  EXPECT_EQ(units["scans/B ä"]["title"], "Grüße aus B");
  EXPECT_EQ(units["scans/Q"]["matched"], false);
  // scans holds folders only: the walk lists folders that hold files.
  EXPECT_EQ((*plan)["foldersWithoutImages"], Json::array());
  EXPECT_EQ((*plan)["notTaken"], 1);
  // Only the three images would go; the finding aid, its backup, the
  // settings file and Thumbs.db stay at home.
  EXPECT_EQ((*plan)["upload"]["files"], 3);
  EXPECT_EQ((*plan)["upload"]["bytes"], 3 * kJpeg.size());
  EXPECT_EQ((*plan)["upload"]["leftHome"], 4);

  EXPECT_FALSE(AnyMetsBelow(top));
  EXPECT_EQ(ReadFile(top / "findbuch.xml"), findingAid);
  EXPECT_FALSE(fs::exists(top / "findbuch.xml.original"));
  // A preview stores no log and does not fill the last run's result, so the page keeps showing the
  // last real run.
  EXPECT_FALSE(GetLogSummaries(nullptr, app_->Storage()));
  EXPECT_EQ(app_->LastRunResult(), nullptr);
}

// The number picks singular or plural, and the depth picks the distance: 2 is one level too deep,
// anything beyond is "mehr als eine Ebene", as with depth 4 here. With no deeper folder the hint
// is empty.
TEST(DeeperFoldersHint, CountsAndDepthInPlainWords) {
  struct Case {
    size_t deeper, maxDepth;
    const char* hint;
  };
  for (const Case& c : {Case{0, 1, ""}, Case{1, 2, "1 Ordner liegt eine Ebene tiefer – ist der Bilderordner richtig gewählt?"},
                        Case{30, 2, "30 Ordner liegen eine Ebene tiefer – ist der Bilderordner richtig gewählt?"},
                        Case{5, 4, "5 Ordner liegen mehr als eine Ebene tiefer – ist der Bilderordner richtig gewählt?"}})
    EXPECT_EQ(DeeperFoldersHint(c.deeper, c.maxDepth), c.hint);
}

TEST_F(RunResults, ARunLeavesItsCountsItsLogAndASuccessNotice) {
  const fs::path job = dir_ / "lauf";
  // The files hold nothing but the letter x, so what counts as an image here follows from the
  // name, and q.TIFF shows that the case of the extension does not matter. The four folders that
  // hold files are A, A/x, B ä and C.
  for (const auto& [name, size] : std::map<std::string, size_t>{
           {"Bilder/A/p1.jpg", 11}, {"Bilder/A/notes.txt", 5}, {"Bilder/A/x/q.TIFF", 33}, {"Bilder/B ä/s 1.png", 44}, {"Bilder/C/readme.txt", 3}})
    WriteFile(job / name, std::string(size, 'x'));
  fs::copy_file(kFindingAid, job / "findbuch.xml");
  ASSERT_TRUE(CallOp("CreateMets", nlohmann::json::array({ConfigJson(job / "Bilder", job / "findbuch.xml", "legacy")})));

  auto result = CallOp("GetLastRunResult", Json::array());
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["outcome"], "erfolgreich");
  EXPECT_EQ((*result)["configName"], "Bestand A");
  EXPECT_EQ((*result)["metsWritten"], 4);  // the legacy form writes one for C too
  EXPECT_EQ((*result)["unitsLinked"], 4);
  // These are notes.txt and readme.txt.
  EXPECT_EQ((*result)["filesNotTaken"], 2);
  // Null, not an object full of zeros, tells the page that no upload took place.
  EXPECT_EQ((*result)["upload"], nullptr);
  EXPECT_EQ((*result)["failures"], Json::array());
  auto summaries = GetLogSummaries(nullptr, app_->Storage());
  ASSERT_TRUE(summaries);
  ASSERT_EQ(summaries->size(), 1u);
  // The session id is the link from the result to its stored log, so both must name the same run.
  EXPECT_EQ((*result)["sessionId"], summaries->front().SessionID);
  EXPECT_EQ(summaries->front().Outcome, "erfolgreich");
  EXPECT_EQ(summaries->front().Name, "Bestand A");
  EXPECT_EQ(summaries->front().Errors, 0u);
  EXPECT_EQ(shell_->LevelOf("Erstellung des METS erfolgreich"), "success");
  EXPECT_EQ(shell_->LevelOf("METS Erstellung gestartet"), "info");
}

// Each unit folder holds the mets.xml the first run wrote when the second
// one walks it: that is the run's own output, replaced and uploaded, never a
// file left out. Only the folder's Thumbs.db is.
TEST_F(RunResults, ASecondRunDoesNotCountTheFirstRunsMetsFilesAsLeftOut) {
  const fs::path job = dir_ / "zweimal";
  WriteFile(job / "Bilder/A/p1.jpg", kJpeg);
  WriteFile(job / "Bilder/A/Thumbs.db", "thumbs");
  WriteFile(job / "Bilder/B ä/s 1.jpg", kJpeg);
  WriteFile(job / "Bilder/B ä/s 2.jpg", kJpeg);
  fs::copy_file(kFindingAid, job / "findbuch.xml");
  const nlohmann::json config = ConfigJson(job / "Bilder", job / "findbuch.xml", "dfg-viewer");

  // Both passes expect the same numbers. If the second one counted the two mets.xml files of the
  // first, filesNotTaken would be 3 and not 1.
  for (const int run : {1, 2}) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto created = CallOp("CreateMets", nlohmann::json::array({config}));
    ASSERT_TRUE(created) << created.error();
    auto result = CallOp("GetLastRunResult", Json::array());
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["outcome"], "erfolgreich");
    EXPECT_EQ((*result)["metsWritten"], 2);
    EXPECT_EQ((*result)["filesNotTaken"], 1);
  }
  ASSERT_TRUE(fs::exists(job / "Bilder/A/mets.xml"));
  ASSERT_TRUE(fs::exists(job / "Bilder/B ä/mets.xml"));
  // The last result is that of the second run, so this is the log written while the first run's
  // mets.xml files already lay in the folders.
  auto log = GetLogPage(app_->Storage(), (*CallOp("GetLastRunResult", Json::array()))["sessionId"].get<std::string>(), 0, 1000);
  ASSERT_TRUE(log) << log.error();
  for (const auto& entry : log->Entries)
    EXPECT_EQ(entry["message"].get<std::string>().find("nicht übernommen: " + (job / "Bilder/A/mets.xml").string()),
              std::string::npos);

  // The preview walks the same folders, now with the METS files in them, and has to agree with the
  // run about what is left out.
  auto plan = CallOp("PreviewRun", nlohmann::json::array({config}));
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ((*plan)["notTaken"], 1);
  for (const auto& unit : (*plan)["units"])
    EXPECT_EQ(unit["notTaken"], unit["folder"] == "A" ? Json::array({"Thumbs.db"}) : Json::array()) << unit["folder"];
  // The upload sends the three images and both METS files; only Thumbs.db stays home.
  EXPECT_EQ((*plan)["upload"]["files"], 5);
  EXPECT_EQ((*plan)["upload"]["leftHome"], 1);
  EXPECT_EQ((*plan)["upload"]["refused"], 0);
}

TEST_F(RunResults, AFailedRunKeepsItsReasonAndTellsItAsAnError) {
  const fs::path top = TooHigh();
  // Without the preview's leniency the folder without a unit stops the run.
  EXPECT_FALSE(CallOp("CreateMets", nlohmann::json::array({ConfigJson(top, top / "findbuch.xml", "dfg-viewer")})));
  // Fetched from the App directly, without going through an operation. It has to be fetched again
  // after the next run, as is done below, to see that run's result.
  auto result = app_->LastRunResult();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ((*result)["outcome"], "mit Fehlern");
  ASSERT_EQ((*result)["failures"].size(), 1u);
  // The same text must reach the user as an error notice, so the reason kept in the result is used
  // to look up the notice's level.
  const std::string reason = (*result)["failures"][0]["reason"].get<std::string>();
  EXPECT_NE(reason.find("Keine Verzeichnungseinheit für: scans/Q"), std::string::npos) << reason;
  EXPECT_EQ(shell_->LevelOf(reason), "error");
  // Folders A and B ä do have units, but a single folder without one leaves them without a
  // mets.xml too.
  EXPECT_FALSE(AnyMetsBelow(top));

  auto summaries = GetLogSummaries(nullptr, app_->Storage());
  ASSERT_TRUE(summaries);
  EXPECT_EQ(summaries->front().Outcome, "mit Fehlern");
  // An absent error count is read as 0 and fails the check.
  EXPECT_GE(summaries->front().Errors.value_or(0), 1u);
  EXPECT_EQ((*result)["sessionId"], summaries->front().SessionID);

  // A settings problem is a failure with the notice's reason, and no log.
  nlohmann::json noImages = ConfigJson(top / "fehlt", top / "findbuch.xml", "dfg-viewer");
  // The image folder "fehlt" does not exist, so the run ends at its settings. The empty session id
  // below also shows that nothing of the previous failed run is carried over.
  EXPECT_FALSE(CallOp("CreateMets", nlohmann::json::array({noImages})));
  result = app_->LastRunResult();
  EXPECT_EQ((*result)["outcome"], "mit Fehlern");
  EXPECT_EQ((*result)["sessionId"], "");
  EXPECT_EQ((*result)["failures"][0]["subject"], "Einstellungen");
}

}  // namespace
}  // namespace brevantis
