// The generator on real folders and finding aids, with a session log that
// stays in memory.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "generator/mets_generator.hpp"
#include "types/ead/validate.hpp"
#include "testsupport/files.hpp"
#include "testsupport/process.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The finding aid is copied out of here for each test and compared with this source afterwards,
// which shows whether a run left the copy untouched.
const fs::path kFixtures = fs::path(::brevantis::testing::SourceDir()) / "tests/fixtures/mets";

using testing::ReadFile;

// Fills a file with size times the letter x. Nothing here is a real picture: the tests rest on the
// name's extension and on the size, which comes back as SIZE in the METS file. Callers pass paths
// whose folders do not exist yet, and use it for files that are not images too.
void Image(const fs::path& path, size_t size) { testing::WriteFile(path, std::string(size, 'x')); }

// Gives each test its own temporary folder with a copy of the finding aid and a generator set to a
// single job. A test then puts files into the folder, names the image folder in Config, calls
// Controller and reads the outcome from the returned status, the log, Counts and the files on
// disk.
class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    ead_ = dir_ / "findbuch.xml";
    fs::copy_file(kFixtures / "single/findbuch.xml", ead_);
    gen_.Ead.Init();
    // MetsGenerator::Log accepts a missing logger, but Messages below dereferences it, so the
    // fixture must set one.
    gen_.Logger = std::make_shared<SessionLog>(NewSessionLog("test"));
    gen_.Config.Batch = false;
    gen_.Config.EADPath = ead_.string();
    gen_.Config.EADName = "findbuch.xml";
    // Expected addresses start with this text, followed by the encoded folder path.
    gen_.Config.InternetDir = "http://web/b";
    // The byte-exact expectations below are those of the legacy form; the
    // DFG-Viewer form has its own tests (ViewerGenerator).
    gen_.Config.MetsFormat = "legacy";
  }

  // Texts of the log entries in the order they were written. Level and data are dropped; tests
  // that need them go to GetContent.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& entry : gen_.Logger->GetContent()) out.push_back(entry.Message);
    return out;
  }

  // Must stay declared before dir_, which is initialised from it, since members are built in the
  // order of declaration. It is also destroyed after gen_, so the folder outlasts the generator.
  testing::TempDir tmp_;
  const fs::path dir_ = tmp_.path();
  fs::path ead_;
  MetsGenerator gen_;
};

// Compares the whole log, so a step that is added, dropped or moved shows up here. One image and
// one file of a foreign type cover both the taken and the skipped branch.
TEST_F(Generator, SingleJobLogsItsStepsInOrder) {
  const fs::path unit = dir_ / "Akte 7";
  Image(unit / "Teil 1/p001.jpg", 1);
  Image(unit / "Teil 1/read.me", 1);
  gen_.Config.ImageFolder = unit.string();
  std::vector<std::pair<size_t, size_t>> progress;
  gen_.OnFolderDone = [&](size_t done, size_t total) { progress.emplace_back(done, total); };
  ASSERT_TRUE(gen_.Controller());
  const std::string folder = unit.string() + "/Teil 1";
  // In "Akte%207" the space became %20 and the 7 is the folder's own. The extension of "read.me"
  // is "me", which no allowed type matches, hence the one skipped file counted below.
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "Folgende Dateiendungen sind zugelassen",
                            "Folder: Akte 7",
                            "Subfolder: Teil 1",
                            "Key: " + folder,
                            "Bilddatei gefunden: " + folder + "/p001.jpg",
                            "FileType: jpg",
                            "Escaped Folder: Akte%207",
                            "Local Path: /Teil%201/p001.jpg",
                            "Local Path: http://web/b/Akte%207/Teil%201/p001.jpg",
                            "Datei nicht übernommen: " + folder +
                                "/read.me – Dateityp „me“ nicht zugelassen (zugelassen: JPG, JPEG, TIFF, PNG)",
                            "Marschalling XML",
                            "Schreiben von daoloc nach EAD",
                            "daoloc: ",
                            "Schreiben nach EAD erfolgreich",
                            "Schreiben EAD nach " + ead_.string(),
                            "Unveränderte Fassung des Findbuchs gesichert als " + ead_.string() + ".original",
                            "Bisheriges Findbuch gesichert als " + ead_.string() + ".bak",
                        }));
  // Index 10, counted from zero, is the entry "Marschalling XML"; a new step logged before it
  // shifts the index.
  EXPECT_EQ(gen_.Logger->GetContent()[10].Data, Json("Akte 7"));  // the signature
  // A single job counts as one folder however it is divided: the subfolder "Teil 1" brings no call
  // of its own.
  EXPECT_EQ(progress, (std::vector<std::pair<size_t, size_t>>{{1, 1}}));
  EXPECT_EQ(gen_.Counts.MetsWritten, 1u);
  EXPECT_EQ(gen_.Counts.UnitsLinked, 1u);
  EXPECT_EQ(gen_.Counts.FilesSkipped, 1u);
  EXPECT_TRUE(gen_.Counts.FindingAidWritten);
  EXPECT_EQ(gen_.Counts.Backup, ead_.string() + ".bak");
  // The copy beside the finding aid holds the text as read, before the link went in, so it equals
  // the fixture.
  EXPECT_EQ(ReadFile(ead_.string() + ".bak"), ReadFile(kFixtures / "single/findbuch.xml"));
}

// In the legacy form an image lying directly in the image folder gives neither a section nor a
// page. The METS file is written all the same, with an empty file group and no links.
TEST_F(Generator, SingleJobWithImagesOnlyInItsFolderHasNoSectionsOrPages) {
  const fs::path unit = dir_ / "Akte 7";
  Image(unit / "p1.jpg", 1);
  gen_.Config.ImageFolder = unit.string();
  ASSERT_TRUE(gen_.Controller());
  const std::string xml = ReadFile(unit / "mets.xml");
  // The apostrophes of the unit's title must arrive as character references inside the attribute.
  EXPECT_THAT(xml, HasSubstr("LABEL=\"Akte Sieben &#39;alt&#39;\" ORDER=\"1\"></mets:div>"));
  EXPECT_THAT(xml, HasSubstr("<mets:fileGrp ID=\"mets-fgrp-def\" USE=\"DEFAULT\"></mets:fileGrp>"));
  EXPECT_THAT(xml, HasSubstr("<mets:structLink></mets:structLink>"));
  EXPECT_EQ(xml.find("TYPE=\"page\""), std::string::npos);
}

// A folder name that matches no unit must fail before anything is written: no METS file, no
// changed finding aid and no backup copy.
TEST_F(Generator, SingleJobWithoutTheUnitWritesNothing) {
  const fs::path unit = dir_ / "Unbekannt";
  Image(unit / "Teil/p.jpg", 1);
  gen_.Config.ImageFolder = unit.string();
  auto status = gen_.Controller();
  ASSERT_FALSE(status);
  // The kind of the error is checked besides its text, as a caller can tell cases apart by it.
  EXPECT_TRUE(status.IsNotFound());
  EXPECT_EQ(status.error(), "Keine Verzeichnungseinheit für: Unbekannt");
  EXPECT_FALSE(fs::exists(unit / "mets.xml"));
  EXPECT_EQ(ReadFile(ead_), ReadFile(kFixtures / "single/findbuch.xml"));
  EXPECT_FALSE(fs::exists(ead_.string() + ".bak"));
  // The log has to end with the same reason the caller gets, at error level.
  EXPECT_EQ(Messages().back(), "Keine Verzeichnungseinheit für: Unbekannt");
  EXPECT_EQ(gen_.Logger->GetContent().back().Level, kLevelError);
}

TEST_F(Generator, UnwritableMetsFileStopsTheSingleJobBeforeLinking) {
  const fs::path unit = dir_ / "Akte 7";
  Image(unit / "Teil 1/p001.jpg", 1);
  // A folder that bears the file's name and is not empty cannot be replaced by a file. Unlike
  // missing write permission, this also stops a run as root.
  fs::create_directories(unit / "mets.xml" / "belegt");
  gen_.Config.ImageFolder = unit.string();
  auto status = gen_.Controller();
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr("METS-Datei konnte nicht geschrieben werden"));
  EXPECT_EQ(Messages().back(), "METS-Datei konnte nicht geschrieben werden");
  EXPECT_EQ(gen_.Logger->GetContent().back().Level, kLevelError);
  // The METS file comes before the link, so its failure must leave the finding aid byte for byte
  // as it was.
  EXPECT_EQ(ReadFile(ead_), ReadFile(kFixtures / "single/findbuch.xml"));
}

TEST_F(Generator, ImageThatCannotBeExaminedFailsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no named pipes in a folder: every entry there is a file or a folder";
#else
  // The good image beside the pipe shows that one entry that cannot be examined is enough to keep
  // the folder's METS file from being written.
  Image(dir_ / "Bilder/Akte 7/p1.jpg", 1);
  // A pipe has no size to list. (A link whose target is gone is left out
  // with a warning instead, as the upload leaves it out.)
  ASSERT_EQ(mkfifo((dir_ / "Bilder/Akte 7/p2.jpg").c_str(), 0644), 0);
  // A batch takes the parent folder as its root; "Akte 7" below it is the unit's folder.
  gen_.Config.Batch = true;
  gen_.Config.ImageFolder = (dir_ / "Bilder").string();
  auto status = gen_.Controller();
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr("p2.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "Bilder/Akte 7/mets.xml"));
#endif
}

// Many folders, so that the worker threads run ahead of the folder being
// finished: the log keeps the serial order, and a failure leaves no METS file
// (finished or temporary) in any folder after it.
TEST_F(Generator, BatchKeepsTheSerialOrderAndStopsCleanlyAtAFailure) {
  constexpr int kFolders = 120;
  // Lies well inside the range, so that there are finished folders before the failure and plenty
  // after it that workers may already have begun.
  constexpr int kBroken = 37;
  // Adding 1000 gives every number four digits, "Akte 1000" to "Akte 1119", so that sorting by
  // name equals counting. Without it "Akte 10" would sort before "Akte 2" and the expected order
  // would not hold.
  auto name = [](int i) { return "Akte " + std::to_string(1000 + i); };
  std::string ead = "<ead xmlns=\"urn:isbn:1-931666-22-9\"><archdesc level=\"collection\"><dsc>";
  for (int i = 0; i < kFolders; ++i)
    ead += "<c level=\"file\"><did><unitid>" + name(i) + "</unitid><unittitle>Titel " + std::to_string(i) +
           "</unittitle></did></c>";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before Controller reads it.
  std::ofstream(ead_, std::ios::trunc) << ead + "</dsc></archdesc></ead>";
  const fs::path images = dir_ / "Bilder";
  for (int i = 0; i < kFolders; ++i) {
    // The size equals the folder's index, so the SIZE in a METS file tells which folder's image it
    // lists. Folder 0 gets an empty image, which is taken like the others.
    Image(images / name(i) / "p1.jpg", static_cast<size_t>(i));
    // The legacy list has TIFF but not TIF, so this file is skipped and each folder adds exactly
    // one to FilesSkipped.
    Image(images / name(i) / "p2.tif", 1);
  }
  gen_.Config.Batch = true;
  gen_.Config.ImageFolder = images.string();
  std::vector<size_t> progress;
  gen_.OnFolderDone = [&](size_t done, size_t) { progress.push_back(done); };

  ASSERT_TRUE(gen_.Controller());
  std::vector<std::string> expected = {"Folgende Dateiendungen sind zugelassen"};
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = (images / name(i)).string();
    // Eight entries per folder, which must stay together although several folders are worked on at
    // once. With the opening entry and the three closing ones that makes 1 + 120 * 8 + 3 = 964.
    expected.insert(expected.end(), {"Key: " + folder, "Bilddatei gefunden: " + folder + "/p1.jpg", "FileType: jpg",
                                     "Datei nicht übernommen: " + folder + "/p2.tif – Dateityp „tif“ nicht "
                                     "zugelassen (zugelassen: JPG, JPEG, TIFF, PNG)",
                                     "Marschalling XML",
                                     "Schreiben von daoloc nach EAD", "daoloc: " + name(i),
                                     "Schreiben nach EAD erfolgreich"});
  }
  expected.push_back("Schreiben EAD nach " + ead_.string());
  expected.push_back("Unveränderte Fassung des Findbuchs gesichert als " + ead_.string() + ".original");
  expected.push_back("Bisheriges Findbuch gesichert als " + ead_.string() + ".bak");
  EXPECT_EQ(Messages(), expected);
  EXPECT_EQ(gen_.Counts.FilesSkipped, static_cast<size_t>(kFolders));
  ASSERT_EQ(progress.size(), static_cast<size_t>(kFolders));
  EXPECT_EQ(progress.back(), static_cast<size_t>(kFolders));
  // Size and title come from different sources, the image and the finding aid. Finding 37 in both
  // shows that the results of the workers were not mixed up between folders.
  EXPECT_THAT(ReadFile(images / name(kBroken) / "mets.xml"), HasSubstr("SIZE=\"" + std::to_string(kBroken) + "\""));
  EXPECT_THAT(ReadFile(images / name(kBroken) / "mets.xml"), HasSubstr("Titel " + std::to_string(kBroken)));

  // Second run: one folder's mets.xml cannot be replaced.
  for (int i = 0; i < kFolders; ++i) fs::remove(images / name(i) / "mets.xml");
  // The files of the first run had to go first, else the check further down could not tell an old
  // mets.xml from one written by this run.
  fs::create_directories(images / name(kBroken) / "mets.xml" / "belegt");
  // Controller resets Counts by itself, but the log and the progress list belong to the test and
  // would go on growing.
  gen_.Logger = std::make_shared<SessionLog>(NewSessionLog("test"));
  progress.clear();
  auto status = gen_.Controller();
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr("METS-Datei konnte nicht geschrieben werden"));
  EXPECT_EQ(Messages().back(), "METS-Datei konnte nicht geschrieben werden");
  // Folders 0 to 36 are done, which makes 37; the broken folder itself is neither reported as done
  // nor counted as written.
  EXPECT_EQ(progress.size(), static_cast<size_t>(kBroken));
  EXPECT_EQ(gen_.Counts.MetsWritten, static_cast<size_t>(kBroken));
  for (int i = 0; i < kFolders; ++i) {
    size_t entries = 0;
    // The iterator also lists names that begin with a dot, so a temporary file left in a folder
    // would raise the count.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(images / name(i))) ++entries;
    // Before the failure: two images and mets.xml; from it on: the images
    // only (the broken folder's blocking folder aside).
    EXPECT_EQ(entries, i < kBroken ? 3u : i == kBroken ? 3u : 2u) << name(i);
    if (i != kBroken) {
      // Index 37 is left out because the blocking folder made by the test bears that name and
      // would count as existing.
      EXPECT_EQ(fs::exists(images / name(i) / "mets.xml"), i < kBroken) << name(i);
    }
  }
}

// A killed run leaves files under temporary names: the next run neither
// takes them for content nor keeps them, but leaves those of a writer that
// still runs alone.
TEST_F(Generator, LeftoversOfKilledRunsAreRemovedAndNeverTaken) {
  // Temporary names carry the process id of their writer. An id whose process has ended marks a
  // leftover, while the test's own id stands for a writer still at work.
  const std::string gone = std::to_string(testing::EndedProcessId());
  const std::string alive = std::to_string(::getpid());
  const fs::path unit = dir_ / "Akte 7";
  Image(unit / "Teil 1/p001.jpg", 1);
  // The name is a dot, the target's name, the process id, a number and ".tmp". Two leftovers lie
  // in the image tree and two beside the finding aid, one of them from its backup copy, which
  // gives the 4 in the message below.
  Image(unit / "Teil 1" / (".p002.jpg." + gone + ".0.tmp"), 1);
  Image(unit / ("." "mets.xml." + gone + ".4.tmp"), 1);
  Image(dir_ / (".findbuch.xml." + gone + ".1.tmp"), 1);
  Image(dir_ / (".findbuch.xml.bak." + gone + ".2.tmp"), 1);
  Image(dir_ / (".findbuch.xml." + alive + ".9.tmp"), 1);
  gen_.Config.ImageFolder = unit.string();
  ASSERT_TRUE(gen_.Controller());

  const auto messages = Messages();
  EXPECT_THAT(messages, ::testing::Contains("Reste abgebrochener Läufe entfernt: 4 temporäre Dateien"));
  // Not even a line about a skipped file may name it: a leftover is passed over before files are
  // examined and logged.
  for (const auto& message : messages) EXPECT_THAT(message, ::testing::Not(HasSubstr("p002"))) << message;
  EXPECT_THAT(ReadFile(unit / "mets.xml"), ::testing::Not(HasSubstr(".tmp")));
  std::vector<std::string> temps;
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    if (entry.path().extension() == ".tmp") temps.push_back(entry.path().filename().string());
  // Comparing the whole list proves both halves at once: the four leftovers are gone and the
  // living writer's file is still there.
  EXPECT_EQ(temps, std::vector<std::string>{".findbuch.xml." + alive + ".9.tmp"});
}

// Runs the same generator three times, each time breaking a step that comes earlier than the one
// before.
TEST_F(Generator, ReadingStepsFailWithTheirErrors) {
  gen_.Config.ImageFolder = (dir_ / "weg").string();
  auto status = gen_.Controller();
  ASSERT_FALSE(status);  // a tree that cannot be walked
  EXPECT_THAT(status.error(), HasSubstr("weg"));
  EXPECT_EQ(Messages().back(), "Bilderverzeichnis konnte nicht gelesen werden");

  gen_.Config.ImageFolder.clear();
  status = gen_.Controller();
  EXPECT_EQ(status.error(), "imagefolder in Config is empty");
  EXPECT_EQ(Messages().back(), "Imageverzeichnis ist leer");

  // The image folder is still empty from the step above, yet the finding aid's error is the one
  // returned: it is read before the image folder is checked.
  gen_.Config.EADPath = (dir_ / "fehlt.xml").string();
  status = gen_.Controller();
  EXPECT_EQ(status.error(), "Findbuch nicht hinterlegt");
  EXPECT_EQ(Messages().back(), "EAD-Findbuch konnte nicht gelesen werden");
}

// A batch reads the finding aid while it walks the tree; a finding aid that
// fails is still the one error told, whether the tree can be walked or not.
TEST_F(Generator, BatchTellsAFailedFindingAidBeforeTheTree) {
  gen_.Config.Batch = true;
  gen_.Config.EADPath = (dir_ / "fehlt.xml").string();
  Image(dir_ / "bilder/A/p1.jpg", 1);
  // The first folder can be walked, the second does not exist; both must give the same answer.
  for (const char* folder : {"bilder", "weg"}) {
    SCOPED_TRACE(folder);
    // A fresh log for each round, as the comparison below expects exactly one entry.
    gen_.Logger = std::make_shared<SessionLog>(NewSessionLog("test"));
    gen_.Config.ImageFolder = (dir_ / folder).string();
    const auto status = gen_.Controller();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Findbuch nicht hinterlegt");
    // An exact match, so a failed walk of "weg" must not leave an entry of its own beside the
    // finding aid's.
    EXPECT_EQ(Messages(), std::vector<std::string>{"EAD-Findbuch konnte nicht gelesen werden"});
  }
  EXPECT_FALSE(fs::exists(dir_ / "bilder/A/mets.xml"));
}

// The DFG-Viewer form, on a finding aid whose units carry ids and dates.
class ViewerGenerator : public Generator {
 protected:
  // The base has to run first: it sets ead_ and the legacy form, and both the format and the
  // file's content are then replaced here.
  void SetUp() override {
    Generator::SetUp();
    gen_.Config.MetsFormat = "dfg-viewer";
    // Controller fills in the current time only when this is empty; a fixed value makes the header
    // comparable.
    gen_.CreateDate = "2026-12-16T01:02:03+01:00";
    // The units differ on purpose: "Akte 7" has an id and a date range, "x" has neither, and
    // "Leer" is there for a folder that holds no images.
    std::ofstream(ead_, std::ios::trunc)
        << "<ead xmlns=\"urn:isbn:1-931666-22-9\"><eadheader><eadid>DE-TEST-9</eadid></eadheader>"
           "<archdesc level=\"collection\"><dsc>"
           "<c level=\"file\" id=\"c-7\"><did><unitid>Akte 7</unitid><unittitle>Akte Sieben</unittitle>"
           "<unitdate normal=\"1900/1910\">1900-1910</unitdate></did></c>"
           "<c level=\"file\"><did><unitid>x</unitid><unittitle>Unterakte</unittitle></did></c>"
           "<c level=\"file\"><did><unitid>Leer</unitid><unittitle>Ohne Bilder</unittitle></did></c>"
           "</dsc></archdesc></ead>";
  }

  // Exit code 0 means the validator accepted the file; otherwise its output is shown with the
  // failure.
  void ExpectValid(const fs::path& mets) {
    const ValidationReport report = ValidateMetsText(ReadFile(mets));
    EXPECT_EQ(report.exitCode, 0) << mets << "\n" << report.output;
  }
};

TEST_F(ViewerGenerator, SingleJobGivesSectionsValidIdsAndEncodesAddressesAsTheLink) {
  const fs::path unit = dir_ / "Akte 7";
  // A name with a leading digit and a space could not serve as an XML ID, so the sections must be
  // numbered instead. The sizes 3, 4 and 5 tell the images apart in the result.
  Image(unit / "2 Teil/p 1.png", 3);
  // UTF-8 names as such (a narrow path is read in the code page on Windows).
  Image(unit / u8"Ü/q.TIFF", 4);
  Image(unit / u8"Ü/tief/r.jpg", 5);  // a section nested deeper
  Image(unit / u8"Ü/read.me", 1);
  gen_.Config.ImageFolder = unit.string();
  ASSERT_TRUE(gen_.Controller());
  const std::string xml = ReadFile(unit / "mets.xml");
  ExpectValid(unit / "mets.xml");
  // "Ü" is encoded as its two UTF-8 bytes, %C3%9C, in addresses but stays readable in LABEL.
  // "q.TIFF" keeps its capitals in the address, since upper-casing serves only the comparison of
  // extensions. The file in "tief" keeps its whole path.
  for (const char* part : {
           "<mets:metsHdr CREATEDATE=\"2026-12-16T01:02:03+01:00\">",
           "<mods:recordIdentifier source=\"DE-TEST-9\">c-7</mods:recordIdentifier>",
           "<mods:dateCreated encoding=\"iso8601\" point=\"start\">1900</mods:dateCreated>",
           "<mets:div ID=\"LOG_0001\" TYPE=\"section\" LABEL=\"2 Teil\" ORDER=\"1\"></mets:div>",
           "<mets:div ID=\"LOG_0002\" TYPE=\"section\" LABEL=\"Ü\" ORDER=\"2\"></mets:div>",
           "MIMETYPE=\"image/png\" SIZE=\"3\">\n        <mets:FLocat LOCTYPE=\"URL\" "
           "xlink:href=\"http://web/b/Akte%207/2%20Teil/p%201.png\">",
           "MIMETYPE=\"image/tiff\" SIZE=\"4\">\n        <mets:FLocat LOCTYPE=\"URL\" "
           "xlink:href=\"http://web/b/Akte%207/%C3%9C/q.TIFF\">",
           "xlink:href=\"http://web/b/Akte%207/%C3%9C/tief/r.jpg\">",
           "<mets:smLink xlink:from=\"LOG_0001\" xlink:to=\"ID_0000000001\"></mets:smLink>",
           "<mets:smLink xlink:from=\"LOG_0002\" xlink:to=\"ID_0000000002\"></mets:smLink>",
       })
    EXPECT_THAT(xml, HasSubstr(part));
  // The link names the folder the addresses start with, in the same encoding.
  EXPECT_THAT(ReadFile(ead_), HasSubstr("xlink:href=\"http://web/b/Akte%207/mets.xml\""));
}

// A unit without pictures is no error: the run succeeds and merely reports the folder.
TEST_F(ViewerGenerator, AFolderWithoutImagesGetsNoMetsFileAndNoLink) {
  const fs::path unit = dir_ / "Leer";
  Image(unit / "Teil/read.me", 1);
  gen_.Config.ImageFolder = unit.string();
  ASSERT_TRUE(gen_.Controller());
  EXPECT_FALSE(fs::exists(unit / "mets.xml"));
  // The finding aid of this fixture has no daogrp to begin with, so any found here would come from
  // the run.
  EXPECT_EQ(ReadFile(ead_).find("daogrp"), std::string::npos);
  EXPECT_EQ(gen_.Counts.MetsWritten, 0u);
  EXPECT_EQ(gen_.Counts.FoldersWithoutImages, (std::vector<std::string>{"Leer"}));
  EXPECT_THAT(Messages(), ::testing::Contains("Ordner ohne Bilder: Leer – keine METS-Datei, keine Verknüpfung"));
}

TEST_F(ViewerGenerator, BatchLinksNestedFoldersByTheirPathAndLeavesFoldersWithoutImages) {
  const fs::path images = dir_ / "Bilder";
  // Each folder with images is a unit of its own, the nested one included: "x" is matched by its
  // own name, not by its path.
  Image(images / "Akte 7/a.jpg", 1);
  Image(images / "Akte 7/x/b.Jp2", 1);  // not an image type that is taken
  Image(images / "Akte 7/x/c.png", 2);
  Image(images / "Notizen/liesmich.txt", 1);  // no unit of that name: it needs none
  gen_.Config.Batch = true;
  gen_.Config.ImageFolder = images.string();
  ASSERT_TRUE(gen_.Controller());
  ExpectValid(images / "Akte 7/mets.xml");
  ExpectValid(images / "Akte 7/x/mets.xml");
  EXPECT_FALSE(fs::exists(images / "Notizen/mets.xml"));
  EXPECT_EQ(gen_.Counts.FoldersWithoutImages, (std::vector<std::string>{"Notizen"}));
  const std::string nested = ReadFile(images / "Akte 7/x/mets.xml");
  // The root "Bilder" does not appear in the address, whereas a single job's address starts with
  // the name of the image folder itself.
  EXPECT_THAT(nested, HasSubstr("xlink:href=\"http://web/b/Akte%207/x/c.png\""));
  EXPECT_EQ(nested.find(".Jp2"), std::string::npos);
  EXPECT_THAT(nested, HasSubstr("<mods:recordIdentifier source=\"DE-TEST-9\">x</mods:recordIdentifier>"));  // no id: the signature
  EXPECT_EQ(nested.find("originInfo"), std::string::npos);  // no unitdate
  const std::string ead = ReadFile(ead_);
  EXPECT_THAT(ead, HasSubstr("xlink:href=\"http://web/b/Akte%207/mets.xml\""));
  EXPECT_THAT(ead, HasSubstr("xlink:href=\"http://web/b/Akte%207/x/mets.xml\""));
}

// The upload follows the same rule: a METS file never lists an image the
// upload leaves out.
TEST_F(ViewerGenerator, ALinkedImageIsTakenOnlyWhenItPointsIntoTheImageFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "libstdc++ for MinGW makes no symbolic links (and Windows lets only privileged users make them)";
#endif
  const fs::path images = dir_ / "Bilder";
  Image(images / "Akte 7/a.jpg", 1);
  Image(images / "x/b.jpg", 22);
  // A relative target is resolved from the folder that holds the link, so this one ends at
  // "x/b.jpg" inside the image folder.
  fs::create_symlink("../x/b.jpg", images / "Akte 7/inside.jpg");
  // Its 333 bytes and the 22 of the inner file differ from the 1 of the plain image, so a SIZE
  // shows which file was measured.
  Image(dir_ / "anderswo/c.jpg", 333);
  fs::create_symlink(dir_ / "anderswo/c.jpg", images / "Akte 7/outside.jpg");
  gen_.Config.Batch = true;
  gen_.Config.ImageFolder = images.string();
  ASSERT_TRUE(gen_.Controller());
  const std::string xml = ReadFile(images / "Akte 7/mets.xml");
  EXPECT_THAT(xml, HasSubstr("xlink:href=\"http://web/b/Akte%207/inside.jpg\""));
  EXPECT_THAT(xml, HasSubstr("SIZE=\"22\""));  // the size of the file it names
  EXPECT_EQ(xml.find("outside.jpg"), std::string::npos);
  // The message names the resolved target, so the expectation must use canonical too, in case the
  // temporary folder is itself reached through a link.
  EXPECT_THAT(Messages(), ::testing::Contains("Datei nicht übernommen: " + (images / "Akte 7/outside.jpg").string() +
                                              " – symbolische Verknüpfung auf " +
                                              fs::canonical(dir_ / "anderswo/c.jpg").string() +
                                              " außerhalb des Bilderordners"));
  // The message alone does not show its level; this looks for an entry that names the file and is
  // a warning.
  bool warned = false;
  for (const auto& entry : gen_.Logger->GetContent())
    warned |= entry.Level == kLevelWarning && entry.Message.find("outside.jpg") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(ViewerGenerator, AnUnknownFormatIsRefusedBeforeAnythingIsRead) {
  Image(dir_ / "Akte 7/T/p.jpg", 1);
  gen_.Config.ImageFolder = (dir_ / "Akte 7").string();
  // Format names are compared with their case, so the capital letter alone makes this one unknown.
  // Finding aid, unit and image are all in order, which leaves the format as the only cause.
  gen_.Config.MetsFormat = "Legacy";
  auto status = gen_.Controller();
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.IsInvalidArgument());
  EXPECT_EQ(status.error(), "METS-Format „Legacy“ unbekannt (zulässig: dfg-viewer, legacy)");
  EXPECT_FALSE(fs::exists(dir_ / "Akte 7/mets.xml"));
}

}  // namespace
}  // namespace brevantis
