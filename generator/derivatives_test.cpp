// Runs with web derivatives on real image files: the tree they make, the
// METS groups that name them, re-runs and what is refused before writing.
#include <filesystem>
#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "derivatives/test_images.hpp"
#include "derivatives/web_tree.hpp"
#include "generator/mets_generator.hpp"
#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"
#include "types/ead/validate.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;
namespace fixtures = derivatives::fixtures;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadFile;

// Each test has its own temporary folder with a finding aid of three units and, next to it, the
// image folder and the web folder. Masters() lays out the images, Run() does one complete run with
// the settings held in the members below, and the checks read the files, the METS text and the log
// afterwards. A test changes a member and calls Run() again to see how a later run treats the tree
// an earlier one left.
class DerivativeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unit named thumbs is needed by the test on same names: its folder B/thumbs holds an
    // image, and a folder without a unit would stop the run before name clashes are looked for.
    ead_ = dir_ / "findbuch.xml";
    std::ofstream(ead_) << "<ead xmlns=\"urn:isbn:1-931666-22-9\"><eadheader><eadid>DE-TEST-9</eadid></eadheader>"
                           "<archdesc level=\"collection\"><dsc>"
                           "<c level=\"file\" id=\"c-7\"><did><unitid>Akte 7</unitid><unittitle>Akte Sieben</unittitle>"
                           "</did></c>"
                           "<c level=\"file\"><did><unitid>B</unitid><unittitle>Akte B</unittitle></did></c>"
                           "<c level=\"file\"><did><unitid>thumbs</unitid><unittitle>Daumen</unittitle></did></c>"
                           "</dsc></archdesc></ead>";
    Reset();
  }

  // A fresh generator for each run, as each run of the program has.
  void Reset() {
    gen_ = MetsGenerator{};
    gen_.Ead.Init();
    gen_.Logger = std::make_shared<SessionLog>(NewSessionLog("test"));
    gen_.Config.Batch = true;
    gen_.Config.EADPath = ead_.string();
    gen_.Config.EADName = "findbuch.xml";
    gen_.Config.InternetDir = "http://web/b";
    gen_.Config.MetsFormat = "dfg-viewer";
    gen_.Config.ImageFolder = images_.string();
    gen_.Config.Derivatives = true;
    // A fixed date lets the METS files of two runs be compared as whole texts.
    gen_.CreateDate = "2026-12-16T01:02:03+01:00";
  }

  // Starts with Reset(), so whatever a test set on gen_ itself is lost here. Tests that need a
  // setting other than these four call Reset(), change gen_.Config and then call Controller()
  // directly.
  Status Run() {
    Reset();
    gen_.Config.MaxDerivative = max_;
    gen_.Config.DefaultSize = defaultSize_;
    gen_.Config.WebFolder = webSetting_;
    gen_.Config.Download = download_;
    return gen_.Controller();
  }

  // Holds the messages of the latest run alone, because Reset() gives the generator a new log.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& entry : gen_.Logger->GetContent()) out.push_back(entry.Message);
    return out;
  }

  // Every file of the tree with its content, for "nothing changed".
  static std::map<std::string, std::string> Contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    // The keys are relative and use "/" on every platform, such as "Akte 7/mets.xml", and the map
    // sorts them, so two snapshots compare equal whatever order the directory is listed in.
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) out[entry.path().lexically_relative(root).generic_string()] = ReadFile(entry.path());
    return out;
  }

  // Tells a kept derivative from one made again, which the content cannot: the same master and
  // options may give the same bytes.
  static fs::file_time_type Time(const fs::path& path) { return fs::last_write_time(path); }

  // A void function, as ASSERT_TRUE requires. The masters differ in type, shape and size: p001 is
  // wider than the 1500 of defaultSize_, p002 is upright, "scan 1" has a space to be encoded in
  // addresses, and read.me is no image.
  void Masters() {
    fs::create_directories(images_ / "Akte 7");
    fs::create_directories(images_ / "B");
    ASSERT_TRUE(fixtures::WriteTiff((images_ / "Akte 7/p001.tif").string(), 1800, 1200, fixtures::Flat({200, 30, 30})));
    ASSERT_TRUE(fixtures::WriteJpeg((images_ / "Akte 7/p002.jpg").string(), 900, 1200, fixtures::Flat({30, 30, 200})));
    ASSERT_TRUE(fixtures::WritePng((images_ / "B/scan 1.png").string(), 400, 300, fixtures::Flat({30, 200, 30})));
    testing::WriteFile(images_ / "Akte 7/read.me", "x");
  }

  testing::TempDir tmp_;
  // Members are initialised in the order they are declared: dir_ needs tmp_, and images_ and web_
  // need dir_, so these lines must keep their order.
  const fs::path dir_ = tmp_.path();
  const fs::path images_ = dir_ / "Bilder";
  // Where the derivatives go while webSetting_ is empty: beside the image folder, under its name
  // with "-web" added.
  const fs::path web_ = dir_ / "Bilder-web";
  fs::path ead_;
  MetsGenerator gen_;
  bool max_ = false;
  bool download_ = false;
  // Text, as in the settings, so that a test can also pass something that is no number.
  std::string defaultSize_ = "1500";
  std::string webSetting_;
};

TEST_F(DerivativeRun, MakesTheLayoutAndNamesItInValidMetsGroups) {
  Masters();
  const auto masters = Contents(images_);
  ASSERT_TRUE(Run()) << Messages().back();

  for (const std::string file : {"Akte 7/p001.jpg", "Akte 7/thumbs/p001.jpg", "Akte 7/p002.jpg", "Akte 7/thumbs/p002.jpg",
                           "B/scan 1.jpg", "B/thumbs/scan 1.jpg", derivatives::kRecordName})
    EXPECT_TRUE(fs::exists(web_ / file)) << file;
  EXPECT_FALSE(fs::exists(web_ / "Akte 7/max"));
  // The 1800 x 1200 master is scaled down to a width of 1500. For the thumb of the upright 900 x
  // 1200 master it is the height, its longer side, that becomes 150.
  EXPECT_EQ(fixtures::ReadJpeg((web_ / "Akte 7/p001.jpg").string()).width, 1500);
  EXPECT_EQ(fixtures::ReadJpeg((web_ / "Akte 7/thumbs/p002.jpg").string()).height, 150);

  // The masters are as they were; the only new files in their tree are the METS files.
  auto after = Contents(images_);
  // erase returns 1 for a key that was there, so the sum of 2 proves both METS files exist and
  // also takes them out before the comparison with the first snapshot.
  EXPECT_EQ(after.erase("Akte 7/mets.xml") + after.erase("B/mets.xml"), 2u);
  EXPECT_EQ(after, masters);

  const std::string xml = ReadFile(images_ / "Akte 7/mets.xml");
  const ValidationReport report = ValidateMetsText(xml);
  EXPECT_EQ(report.exitCode, 0) << report.output;
  // SIZE must be the byte count of the derivative, not of the master. It is read from the disk
  // because it depends on the JPEG encoder.
  const auto size = [&](const char* file) { return std::to_string(fs::file_size(web_ / file)); };
  for (const std::string& part : std::vector<std::string>{
           std::string("<mets:fileGrp ID=\"mets-fgrp-def\" USE=\"DEFAULT\">"),
           "<mets:fileGrp ID=\"mets-fgrp-tmb\" USE=\"THUMBS\">",
           "<mets:file ID=\"FID_0000000001_DEF\" MIMETYPE=\"image/jpeg\" SIZE=\"" + size("Akte 7/p001.jpg") +
               "\">\n        <mets:FLocat LOCTYPE=\"URL\" xlink:href=\"http://web/b/Akte%207/p001.jpg\">",
           "<mets:file ID=\"FID_0000000001_TMB\" MIMETYPE=\"image/jpeg\" SIZE=\"" + size("Akte 7/thumbs/p001.jpg") +
               "\">\n        <mets:FLocat LOCTYPE=\"URL\" xlink:href=\"http://web/b/Akte%207/thumbs/p001.jpg\">",
           "xlink:href=\"http://web/b/Akte%207/thumbs/p002.jpg\"",
           "<mets:fptr FILEID=\"FID_0000000001_DEF\"></mets:fptr>",
           "<mets:fptr FILEID=\"FID_0000000001_TMB\"></mets:fptr>",
           "<mets:fptr FILEID=\"FID_0000000002_TMB\"></mets:fptr>",
       })
    EXPECT_THAT(xml, HasSubstr(part));
  EXPECT_THAT(xml, Not(HasSubstr("image/tiff")));
  EXPECT_THAT(xml, Not(HasSubstr("USE=\"MAX\"")));
  EXPECT_THAT(ReadFile(images_ / "B/mets.xml"), HasSubstr("xlink:href=\"http://web/b/B/thumbs/scan%201.jpg\""));
}

TEST_F(DerivativeRun, FullSizeGroupAndDownloadCopy) {
  Masters();
  max_ = true;
  download_ = true;
  ASSERT_TRUE(Run()) << Messages().back();
  // The full-size derivative keeps the master's 1800 pixels, where the presentation image would
  // have 1500.
  EXPECT_EQ(fixtures::ReadJpeg((web_ / "Akte 7/max/p001.jpg").string()).width, 1800);
  const std::string xml = ReadFile(images_ / "Akte 7/mets.xml");
  const ValidationReport report = ValidateMetsText(xml);
  EXPECT_EQ(report.exitCode, 0) << report.output;
  for (const char* part : {"<mets:fileGrp ID=\"mets-fgrp-max\" USE=\"MAX\">",
                           "xlink:href=\"http://web/b/Akte%207/max/p001.jpg\"",
                           "<mets:fptr FILEID=\"FID_0000000001_MAX\"></mets:fptr>",
                           "<mets:fptr FILEID=\"FID_0000000001_DLT\"></mets:fptr>"})
    EXPECT_THAT(xml, HasSubstr(part));
  // The masters stay off the server, so the download copy is the full-size derivative.
  EXPECT_THAT(xml, Not(HasSubstr("p001.tif")));
}

TEST_F(DerivativeRun, ReRunKeepsCurrentDerivativesAndRemakesStaleOnes) {
  Masters();
  ASSERT_TRUE(Run());
  const auto first = Contents(web_);
  const auto made = Time(web_ / "Akte 7/p001.jpg");
  const auto madeB = Time(web_ / "B/scan 1.jpg");

  // Reset() does not write the finding aid anew, so this run reads the one the first run has
  // already linked.
  ASSERT_TRUE(Run());
  EXPECT_EQ(Time(web_ / "Akte 7/p001.jpg"), made);
  EXPECT_EQ(Contents(web_), first);
  EXPECT_THAT(Messages(), Not(Contains(HasSubstr("Web-Ableitungen erstellt"))));

  // A master changed since: only its derivatives are made again.
  fs::last_write_time(images_ / "Akte 7/p001.tif", made + std::chrono::seconds(5));
  ASSERT_TRUE(Run());
  EXPECT_GT(Time(web_ / "Akte 7/p001.jpg"), made);
  EXPECT_EQ(Time(web_ / "B/scan 1.jpg"), madeB);
  // This message names the path below the web folder, while the one for a removed derivative
  // further down gives the full path.
  EXPECT_THAT(Messages(), Contains("Web-Ableitungen erstellt: Akte 7/p001.jpg"));

  // Other options: every derivative is made again, at the new size.
  defaultSize_ = "1000";
  ASSERT_TRUE(Run());
  // The master of this file was not touched, so a newer time can only come from the changed
  // options.
  EXPECT_GT(Time(web_ / "B/scan 1.jpg"), madeB);
  EXPECT_EQ(fixtures::ReadJpeg((web_ / "Akte 7/p001.jpg").string()).width, 1000);

  // A master that vanished loses its derivatives, and the log says so.
  fs::remove(images_ / "Akte 7/p002.jpg");
  ASSERT_TRUE(Run());
  EXPECT_FALSE(fs::exists(web_ / "Akte 7/p002.jpg"));
  EXPECT_FALSE(fs::exists(web_ / "Akte 7/thumbs/p002.jpg"));
  EXPECT_TRUE(fs::exists(web_ / "Akte 7/p001.jpg"));
  EXPECT_THAT(Messages(), Contains("Web-Ableitung ohne Original entfernt: " + (web_ / "Akte 7/p002.jpg").string()));
  EXPECT_THAT(ReadFile(images_ / "Akte 7/mets.xml"), Not(HasSubstr("p002")));
}

TEST_F(DerivativeRun, SameNamesAreRefusedBeforeAnythingIsWritten) {
  Masters();
  ASSERT_TRUE(fixtures::WriteJpeg((images_ / "Akte 7/p001.jpg").string(), 20, 20, fixtures::Flat({1, 2, 3})));
  // A unit folder named thumbs below a unit with a master of the same name.
  fs::create_directories(images_ / "B/thumbs");
  // The thumb of B/scan 1.png and the presentation image of this master would both be
  // B/thumbs/scan 1.jpg.
  ASSERT_TRUE(fixtures::WriteJpeg((images_ / "B/thumbs/scan 1.jpg").string(), 20, 20, fixtures::Flat({1, 2, 3})));
  const std::string eadBefore = ReadFile(ead_);
  auto status = Run();
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.IsInvalidArgument());
  // Both pairs must appear in the one error, so that a single run tells the user of every clash.
  EXPECT_THAT(status.error(), HasSubstr((images_ / "Akte 7/p001.jpg").string() + " und " +
                                        (images_ / "Akte 7/p001.tif").string()));
  EXPECT_THAT(status.error(), HasSubstr((images_ / "B/scan 1.png").string() + " und " +
                                        (images_ / "B/thumbs/scan 1.jpg").string()));
  // The clash check comes before StartDerivatives makes the web folder and before a METS file is
  // prepared, so neither may exist.
  EXPECT_FALSE(fs::exists(web_));
  EXPECT_FALSE(fs::exists(images_ / "Akte 7/mets.xml"));
  EXPECT_EQ(ReadFile(ead_), eadBefore);
}

TEST_F(DerivativeRun, SettingsOutsideTheirRangeAreRefused) {
  Masters();
  struct Case {
    std::string defaultSize, webFolder;
    const char* says;
  };
  // The third size is written with two capital letters O instead of zeros. The folders cover the
  // three ways the trees can overlap: the web folder inside the image folder, the same as it, and
  // above it.
  const Case cases[] = {
      {"999", "", "„defaultsize“ muss eine ganze Zahl von 1000 bis 3000 sein"},
      {"3001", "", "„defaultsize“"},
      {"15OO", "", "„defaultsize“"},
      {"1500", (images_ / "web").string(), "darf nicht im Bildordner liegen"},
      {"1500", images_.string(), "darf nicht im Bildordner liegen"},
      {"1500", dir_.string(), "darf nicht im Ordner für die Web-Ableitungen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defaultSize + " " + c.webFolder);
    defaultSize_ = c.defaultSize;
    webSetting_ = c.webFolder;
    auto status = Run();
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.IsInvalidArgument());
    EXPECT_THAT(status.error(), HasSubstr(c.says));
    EXPECT_FALSE(fs::exists(images_ / "Akte 7/mets.xml"));
  }
}

TEST_F(DerivativeRun, DamagedMasterStopsTheRunNamingIt) {
  Masters();
  testing::WriteFile(images_ / "B/kaputt.tif", "kein TIFF");
  auto status = Run();
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr((images_ / "B/kaputt.tif").string()));
  // PrepareFolder stops at the first file that fails and then stages no METS file. Akte 7 is not
  // checked here, since a folder finished before the failure keeps its mets.xml.
  EXPECT_FALSE(fs::exists(images_ / "B/mets.xml"));
}

TEST_F(DerivativeRun, SingleJobAddressesStartWithTheUnitFolder) {
  const fs::path unit = dir_ / "Akte 7";
  fs::create_directories(unit / "Teil 1");
  ASSERT_TRUE(fixtures::WriteJpeg((unit / "Teil 1/p 1.jpg").string(), 300, 200, fixtures::Flat({9, 9, 9})));
  Reset();
  gen_.Config.Batch = false;
  gen_.Config.ImageFolder = unit.string();
  ASSERT_TRUE(gen_.Controller()) << Messages().back();
  // The image folder is the unit itself, so the web tree starts at Teil 1 without a folder for the
  // unit. Only the addresses below put "Akte%207" in front.
  EXPECT_TRUE(fs::exists(dir_ / "Akte 7-web/Teil 1/thumbs/p 1.jpg"));
  const std::string xml = ReadFile(unit / "mets.xml");
  EXPECT_EQ(ValidateMetsText(xml).exitCode, 0);
  EXPECT_THAT(xml, HasSubstr("xlink:href=\"http://web/b/Akte%207/Teil%201/p%201.jpg\""));
  EXPECT_THAT(xml, HasSubstr("xlink:href=\"http://web/b/Akte%207/Teil%201/thumbs/p%201.jpg\""));
}

TEST_F(DerivativeRun, WithoutDerivativesTiffMastersAreTakenWithAWarning) {
  Masters();
  Reset();
  gen_.Config.Derivatives = false;
  std::vector<std::string> told;
  gen_.OnWarning = [&](const std::string& warning) { told.push_back(warning); };
  ASSERT_TRUE(gen_.Controller());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_THAT(told[0], HasSubstr("DFG-Viewer kann TIFF nicht anzeigen"));
  EXPECT_THAT(told[0], HasSubstr("derivatives: true"));
  // The callback and the run's own list must hold the same warnings.
  EXPECT_EQ(gen_.Counts.Warnings, told);
  // ".tif" is a TIFF like ".tiff".
  EXPECT_THAT(ReadFile(images_ / "Akte 7/mets.xml"), HasSubstr("MIMETYPE=\"image/tiff\""));
  EXPECT_FALSE(fs::exists(web_));
}

TEST_F(DerivativeRun, LegacyIgnoresDerivativesAndKeepsItsTypeList) {
  Masters();
  Reset();
  gen_.Config.MetsFormat = "legacy";
  gen_.Config.Derivatives = false;
  ASSERT_TRUE(gen_.Controller());
  const std::string without = ReadFile(images_ / "Akte 7/mets.xml");
  EXPECT_THAT(Messages(), Contains(HasSubstr("Dateityp „tif“ nicht zugelassen (zugelassen: JPG, JPEG, TIFF, PNG)")));
  // The first run linked the finding aid. Putting its backup back gives the second run the same
  // input, so the two METS files can differ only through the Derivatives setting, which Reset()
  // turns on again.
  fs::copy_file(ead_.string() + ".bak", ead_, fs::copy_options::overwrite_existing);
  Reset();
  gen_.Config.MetsFormat = "legacy";
  ASSERT_TRUE(gen_.Controller());
  EXPECT_EQ(ReadFile(images_ / "Akte 7/mets.xml"), without);
  EXPECT_FALSE(fs::exists(web_));
  EXPECT_TRUE(gen_.Counts.Warnings.empty());
}

}  // namespace
}  // namespace brevantis
