// METS generation through the real executable: `call CreateMets`,
// `call GetAssertions` and `generate`, against folders and a database made
// from scratch. Written METS files and finding aids are compared byte for
// byte with the hand-made files in tests/fixtures/mets.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_info.hpp"
#include "tests/run_brevantis.hpp"
#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Expected files are read in place from the source tree. A run rewrites its finding aid where it
// lies, so tests work on copies (see EadCopy) and leave this folder as it is.
const fs::path kFixtures = fs::path(::brevantis::testing::SourceDir()) / "tests/fixtures/mets";
// Has no final slash: the tests on stray slashes append one or two themselves, and the expected
// addresses are spelled with a single slash after "bilder".
constexpr const char* kWeb = "https://digital.example.org/bilder";

// Makes a file of size bytes, whatever its name says; text files are made with it too. The content
// is no real image, so a test can depend on the name's ending and on the size, which comes back in
// the METS text: 22 bytes give SIZE="22". Missing parent folders are made, so a few calls build a
// whole tree.
void Image(const fs::path& path, size_t size) {
  fs::create_directories(path.parent_path());
  WriteFile(path, std::string(size, 'x'));
}

// Job settings in their JSON form; every switch the generator reads is set.
// The byte-exact fixtures are those of the legacy form.
json Settings(const fs::path& images, const fs::path& ead, bool batch) {
  // The finding aid goes in twice: its text under "ead", read here and now, and its path under
  // "eadpath". The file must therefore exist before the call, and a test that resets it must build
  // the settings again. The upload is described in full but switched off; its password is a text
  // that tests look for in the stored log, where it must not appear.
  return {{"batch", batch},
          {"metsformat", "legacy"},
          {"quvstructure", false},
          {"download", false},
          {"lfdnumber", false},
          {"license", "CC-BY"},
          {"quvdivider", ""},
          {"ead", ReadFile(ead)},
          {"internetdir", kWeb},
          {"imagefolder", images.string()},
          {"creator", "Max Muster"},
          {"archivist", "Erika Mustermann"},
          {"owner", "Archiv A & B"},
          {"ownercontact", "mailto:info@archiv.example"},
          {"ownerlogo", "https://archiv.example/logo.png"},
          {"ownersite", "https://archiv.example/"},
          {"eadname", ead.filename().string()},
          {"eadpath", ead.string()},
          {"FTPConn",
           {{"ftphost", "ftp.example"},
            {"ftpport", "21"},
            {"ftpuser", "u"},
            {"ftppass", "geheim-123"},
            {"ftppath", "/"},
            {"ftpsshenable", false},
            {"ftpenable", false}}}};
}

// Wraps settings in the record that the operations take. The id is empty here; a test that stores
// the record with NewConfig sets its own id and name first.
json ConfigOf(const json& settings) {
  return {{"config", settings}, {"name", "Testlauf"}, {"id", ""}, {"Logger", nullptr}, {"created_at", ""}};
}

// Messages and progress are kept in two lists, each in the order of arrival. How the two kinds
// followed one another is lost.
struct Events {
  std::vector<std::string> messages;
  std::vector<json> progress;
};

// Picks the events out of the error stream, where they stand one JSON object to a line, mixed with
// plain error text. Lines of any other form are passed over, so a test that counts messages counts
// events and not error lines.
Events ParseEvents(const std::string& err) {
  Events events;
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] != '{') continue;
    // With false as the third argument a broken line yields a discarded value and no exception, so
    // error text that happens to begin with a brace does not end the test.
    const json event = json::parse(line, nullptr, false);
    if (event.is_discarded() || !event.contains("event")) continue;
    if (event["event"] == "message") events.messages.push_back(event["data"].get<std::string>());
    if (event["event"] == "progress") events.progress.push_back(event["data"]);
  }
  return events;
}

// The progress state expected as the last one of a run, after success and after failure alike:
// every counter back at zero and no text.
const json kReset = {{"Total", 0}, {"Current", 0}, {"Percent", 0}, {"ERT", 0}, {"Message", ""}};
// The first progress state of a run: the counters are still zero, and the text alone shows that
// work has begun.
const json kBusy = {{"Total", 0}, {"Current", 0}, {"Percent", 0}, {"ERT", 0},
                    {"Message", "Daten werden verarbeitet... bitte warten"}};

// Gives each test a home and a working folder of its own, since GoogleTest makes a new fixture
// object per test. Tests may therefore count the stored logs from zero. The home, with the
// database, lies apart from the image tree, so walking the working folder does not meet it.
class MetsRun : public ::testing::Test {
 protected:
  // Names the folder without making it; the first call of Image below it does that.
  fs::path Images() const { return dir_ / "Bilder"; }
  // Drops the fixture's own folder, so "batch/findbuch.xml" and "single/findbuch.xml" both land on
  // ead/findbuch.xml and the later copy replaces the earlier. Calling it again puts back the
  // unlinked text after a run. Copies with .bak or .original beside the file are not touched.
  fs::path EadCopy(const std::string& fixture) {
    const fs::path target = dir_ / "ead" / fs::path(fixture).filename();
    fs::create_directories(target.parent_path());
    fs::copy_file(kFixtures / fixture, target, fs::copy_options::overwrite_existing);
    return target;
  }
  // Runs one operation in a process of its own with the argument as JSON text. Nothing is carried
  // over in memory between two calls, so what a later call reports, such as the logs, must have
  // been stored in the home.
  ProcessResult Call(const std::string& op, const json& arg) {
    return RunBrevantis(home_.path(), {"call", op, arg.dump()});
  }
  ProcessResult CreateMets(const json& settings) { return Call("CreateMets", ConfigOf(settings)); }

  TempDir home_;
  TempDir dirHolder_;
  // Bound to the path inside dirHolder_, so it must be declared after it: members are initialised
  // in the order of declaration.
  const fs::path& dir_ = dirHolder_.path();
};

// Images A (two, and a text file), A/x (nested; .tif is not an image),
// "B ä" (blank and umlaut), C (no images) and one image in the root.
void MakeBatchTree(const fs::path& images) {
  // The sizes all differ, so a size written for the wrong file shows up in the comparison. Below
  // the named folders lie four files of a permitted type and three others (notes.txt, p.tif,
  // readme.txt), which are the counts the dry run and the summary are held to. This one in the
  // root belongs to no folder and is in neither count.
  Image(images / "root.jpg", 9);
  Image(images / "A/p1.jpg", 11);
  Image(images / "A/p2.JPEG", 22);
  Image(images / "A/notes.txt", 5);
  Image(images / "A/x/q.TIFF", 33);
  Image(images / "A/x/p.tif", 4);
  Image(images / "B ä/s 1.png", 44);
  Image(images / "C/readme.txt", 3);
}

// Follows one legacy batch run through everything it leaves behind: the METS files, the linked
// finding aid, the events on the error stream and, last, the stored log entry by entry.
TEST_F(MetsRun, BatchWritesOneMetsPerFolderAndLinksEveryUnit) {
  MakeBatchTree(Images());
  const fs::path ead = EadCopy("batch/findbuch.xml");
  json settings = Settings(Images(), ead, true);
  // The expected files in batch hold the download copies too, so each test that compares with them
  // byte for byte has to switch this on.
  settings["download"] = true;
  const auto r = CreateMets(settings);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "true\n");

  EXPECT_EQ(ReadFile(Images() / "A/mets.xml"), ReadFile(kFixtures / "batch/A.mets.xml"));
  EXPECT_EQ(ReadFile(Images() / "A/x/mets.xml"), ReadFile(kFixtures / "batch/x.mets.xml"));
  EXPECT_EQ(ReadFile(Images() / "B ä/mets.xml"), ReadFile(kFixtures / "batch/B.mets.xml"));
  // In the legacy form a folder without images gets a METS file as well; in the viewer form it
  // gets none.
  EXPECT_EQ(ReadFile(Images() / "C/mets.xml"), ReadFile(kFixtures / "batch/C.mets.xml"));
  EXPECT_FALSE(fs::exists(Images() / "mets.xml"));  // images in the root go into no METS file
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.expected.xml"));

  const Events events = ParseEvents(r.err);
  EXPECT_EQ(events.messages,
            (std::vector<std::string>{"METS Erstellung gestartet", "Erstellung des METS erfolgreich"}));
  // How many progress events come in between is left open. Two are needed for the first and the
  // last to be different events.
  ASSERT_GE(events.progress.size(), 2u);
  EXPECT_EQ(events.progress.front(), kBusy);
  EXPECT_EQ(events.progress.back(), kReset);

  // The session log of the run, as stored in the database.
  const auto logs = Call("GetAllLogs", json::array());
  ASSERT_EQ(logs.exitCode, 0) << logs.err;
  const json all = json::parse(logs.out);
  // The home is new, so the one run above must account for the one log. The assertion also guards
  // the access to the first element below.
  ASSERT_EQ(all.size(), 1u) << logs.out;
  const json& log = all[0];
  EXPECT_THAT(log["config"].get<std::string>(), HasSubstr("imagefolder:"));
  EXPECT_EQ(log["config"].get<std::string>().find("geheim-123"), std::string::npos);
  // The finding aid is named, not copied into every log.
  const std::string findingAid = ReadFile(kFixtures / "batch/findbuch.xml");
  EXPECT_EQ(log["config"].get<std::string>().find("<ead"), std::string::npos) << log["config"];
  // The size is taken from the fixture and not from the copy, because the run has already replaced
  // the copy with the longer linked text. The digest itself is not compared, only the words before
  // it.
  EXPECT_THAT(log["config"].get<std::string>(),
              HasSubstr("# Findbuch: " + ead.string() + ", " + std::to_string(findingAid.size()) + " Bytes, SHA-256 "));
  const std::string root = Images().string();
  // The permitted endings in the order the log lists them. The same list is expected as the data
  // of every "Key:" entry.
  const json types = {"JPG", "JPEG", "TIFF", "PNG"};
  // Each pair is the message and the data of one entry; nullptr stands for an entry whose data is
  // JSON null. The order counts, because the entries are compared by index.
  std::vector<std::pair<std::string, json>> expected = {
      {"App started", nullptr},
      {std::string("App Version: ") + build::kVersion + " Datum: " + build::kDate + " Channel: " + build::kChannel,
       nullptr},
      {"Konfiguration wurde dem Log angehangen", nullptr},
      {"Folgende Dateiendungen sind zugelassen", types},
      {"Key: " + root, types},
  };
  // Appends what the log holds for one folder: the folder, its files, the writing of its METS file
  // and then its link. The files must be passed in the order in which the run visits them, here by
  // name. The signature is given separately because it is the last part of the path: for "A/x" it
  // is "x".
  auto folder = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                    const std::string& signature) {
    expected.push_back({"Key: " + root + "/" + name, types});
    for (const auto& [file, type] : files) {
      const std::string path = root + "/" + name + "/" + file;
      // A file that is not taken has one entry that gives the reason, and no "FileType" entry
      // follows it, hence the jump to the next file.
      if (type == "txt" || type == "tif") {
        expected.push_back({"Datei nicht übernommen: " + path + " – Dateityp „" + type +
                                "“ nicht zugelassen (zugelassen: JPG, JPEG, TIFF, PNG)",
                            nullptr});
        continue;
      }
      expected.push_back({"Bilddatei gefunden: " + path, nullptr});
      // The ending is expected as the file name spells it, so p2.JPEG gives "JPEG" and p1.jpg
      // gives "jpg", although the list of permitted endings is in capitals.
      expected.push_back({"FileType: " + type, nullptr});
    }
    expected.push_back({"Marschalling XML", root + "/" + name});
    expected.push_back({"Schreiben von daoloc nach EAD", nullptr});
    expected.push_back({"daoloc: " + signature, nullptr});
    expected.push_back({"Schreiben nach EAD erfolgreich", nullptr});
  };
  folder("A", {{"notes.txt", "txt"}, {"p1.jpg", "jpg"}, {"p2.JPEG", "JPEG"}}, "A");
  folder("A/x", {{"p.tif", "tif"}, {"q.TIFF", "TIFF"}}, "x");
  folder("B ä", {{"s 1.png", "png"}}, "B ä");
  folder("C", {{"readme.txt", "txt"}}, "C");
  // These entries come after those of all folders: the finding aid is written once, at the end,
  // when every METS file is there and linked in memory.
  expected.push_back({"Schreiben EAD nach " + ead.string(), nullptr});
  expected.push_back({"Unveränderte Fassung des Findbuchs gesichert als " + ead.string() + ".original", nullptr});
  expected.push_back({"Bisheriges Findbuch gesichert als " + ead.string() + ".bak", nullptr});
  expected.push_back({"METS-Erstellung erfolgreich beendet", nullptr});
  // Must stop the test on a mismatch, since the loop below indexes both lists with one counter.
  // The log is printed in full to show which entry is missing or extra.
  ASSERT_EQ(log["content"].size(), expected.size()) << log["content"].dump(1);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log["content"][i]["logLevel"], "Info") << i;
    EXPECT_EQ(log["content"][i]["message"], expected[i].first) << i;
    EXPECT_EQ(log["content"][i]["data"], expected[i].second) << i;
  }
}

// The top-level sections of a METS text and the children of its MODS record
// and rights, by element name in order: the shape of the file.
struct Shape {
  // A run of equal neighbours in sections counts once, while mods and rights keep every child. Two
  // files with different numbers of like sections can therefore still have the same shape.
  std::vector<std::string> sections, mods, rights;
};

// Reads the text line by line and takes the depth from the indent, without an XML parser. It holds
// for files that are indented by two blanks a level and begin at most one element on a line. An
// element that starts further along a line is not seen.
Shape ShapeOf(const std::string& xml) {
  Shape shape;
  std::istringstream lines(xml);
  std::string line;
  // Points at the list that is being filled while the lines belong to a MODS record or a rights
  // record, and is null elsewhere. The indent of that record's start tag is kept in depth.
  std::vector<std::string>* inside = nullptr;
  size_t depth = 0;
  while (std::getline(lines, line)) {
    const size_t indent = line.find_first_not_of(' ');
    // Blank lines, lines of text and closing tags say nothing about the order of elements. As
    // closing tags are skipped, the end of a record is noticed at the next start tag that is not
    // deeper than the record.
    if (indent == std::string::npos || line[indent] != '<' || line[indent + 1] == '/') continue;
    // Cuts the name out between "<" and the next blank or ">". For "<mods:mods>" at indent 6 the
    // ">" is at 16, which leaves 16 - 6 - 1 = 9 characters, "mods:mods".
    const std::string name = line.substr(indent + 1, line.find_first_of(" >", indent) - indent - 1);
    // An indent of 2 marks a child of the root element. A section that repeats directly after
    // itself is entered once, so the number of such sections does not matter.
    if (indent == 2 && (shape.sections.empty() || shape.sections.back() != name)) shape.sections.push_back(name);
    // Takes direct children and no deeper ones: for a record at indent 6 those at indent 8. The
    // order of these four checks matters. A child is noted before the record can end, and a record
    // is opened last, so its own start tag is not taken for a child.
    if (inside && indent == depth + 2) inside->push_back(name);
    if (inside && indent <= depth) inside = nullptr;
    // The comma joins both assignments into one statement, so the condition covers the depth as
    // well.
    if (name == "mods:mods") inside = &shape.mods, depth = indent;
    if (name == "dv:rights") inside = &shape.rights, depth = indent;
  }
  return shape;
}

// A batch and a single job in the DFG-Viewer form, on a tree that has what
// the viewer is picky about: png, TIFF and jp2 files, a folder name with a
// blank and an umlaut, a nested folder, a folder without images, single-job
// sections whose names are no XML identifiers, units with and without date.
TEST_F(MetsRun, ViewerFormValidatesAndMeetsTheViewersPoints) {
  Image(Images() / "A/p1.jpg", 11);
  Image(Images() / "A/p2.png", 22);
  Image(Images() / "A/x/q.TIFF", 33);
  Image(Images() / "A/x/r.jp2", 4);
  Image(Images() / "B ä/s 1.png", 44);
  Image(Images() / "C/readme.txt", 3);  // no image and no unit
  const fs::path ead = EadCopy("viewer/findbuch.xml");
  json settings = Settings(Images(), ead, true);
  // Settings asks for the legacy form, so the viewer form has to be set after each call of it.
  settings["metsformat"] = "dfg-viewer";
  auto r = CreateMets(settings);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Holds the finding aid as the batch job left it, for the checks on its links much further down.
  const std::string findingAid = ReadFile(ead);

  const fs::path unit = dir_ / "Akte 7";
  Image(unit / "2 Teil/p.jpg", 5);
  Image(unit / "Ü 1/q.png", 6);
  // A section without images: it must still appear in the logical structure, with its own number,
  // as the entry for LOG_0002 below expects.
  Image(unit / "leer/liesmich.txt", 1);
  // Copied by hand into a folder of its own, because EadCopy would put it over the finding aid of
  // the batch job.
  const fs::path singleEad = dir_ / "single" / "findbuch.xml";
  fs::create_directories(singleEad.parent_path());
  fs::copy_file(kFixtures / "viewer/findbuch.xml", singleEad);
  settings = Settings(unit, singleEad, false);
  settings["metsformat"] = "dfg-viewer";
  r = CreateMets(settings);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // Every METS file validates against METS 1.12.1 + MODS 3.8.
  const std::vector<fs::path> files = {Images() / "A/mets.xml", Images() / "A/x/mets.xml",
                                       Images() / "B ä/mets.xml", unit / "mets.xml"};
  // One call checks all four files. The exit code tells whether every one passed, and the line per
  // file proves that none was left out.
  std::vector<std::string> arguments = {"validate"};
  for (const auto& file : files) arguments.push_back(file.string());
  const auto validated = RunBrevantis(home_.path(), arguments);
  EXPECT_EQ(validated.exitCode, 0) << validated.err;
  for (const auto& file : files) EXPECT_THAT(validated.err, HasSubstr(file.string() + " validates\n"));

  // A folder without images: no METS file, no link, named in the log.
  EXPECT_FALSE(fs::exists(Images() / "C/mets.xml"));
  // Every address starts with the web folder, which ends in "bilder", so any link to something in
  // C would contain this text.
  EXPECT_EQ(findingAid.find("bilder/C/"), std::string::npos);
  const json logs = json::parse(Call("GetAllLogs", json::array()).out);
  EXPECT_THAT(logs.dump(), HasSubstr("Ordner ohne Bilder: C"));

  // One fact about one file: text is searched for as it stands, and present says whether it must
  // be there or must be missing. The description in what is printed when the check fails.
  struct Point {
    std::string what;
    fs::path file;
    std::string text;
    bool present;
  };
  const fs::path a = Images() / "A/mets.xml", x = Images() / "A/x/mets.xml", b = Images() / "B ä/mets.xml",
                 single = unit / "mets.xml";
  // The checks for missing things use short pieces of text that any offender would contain: an
  // equals sign with two quotes finds every empty attribute, whatever its name.
  const std::vector<Point> points = {
      {"schema location", a,
       "xsi:schemaLocation=\"http://www.loc.gov/METS/ http://www.loc.gov/standards/mets/mets.xsd "
       "http://www.loc.gov/mods/v3 http://www.loc.gov/standards/mods/v3/mods-3-8.xsd\"",
       true},
      {"agent type", a, "<mets:agent ROLE=\"ARCHIVIST\" TYPE=\"INDIVIDUAL\">", true},
      {"no empty attribute", a, "=\"\"", false},
      {"no empty attribute", single, "=\"\"", false},
      {"no empty element", a, "></mets:name>", false},
      {"rights by the viewer's type", a, "OTHERMDTYPE=\"DVRIGHTS\"", true},
      {"no PREMIS", a, "PREMIS", false},
      {"no empty links record", a, "mets:digiprovMD", false},
      {"one MODS record", a, "<mods:mods>", true},
      {"record identifier: the unit's id", a,
       "<mods:recordIdentifier source=\"DE-TEST-V\">c-a</mods:recordIdentifier>", true},
      {"record identifier: the signature", x,
       "<mods:recordIdentifier source=\"DE-TEST-V\">x</mods:recordIdentifier>", true},
      {"owner as location", a, "<mods:physicalLocation>Archiv A &amp; B</mods:physicalLocation>", true},
      {"licence", a,
       "<mods:accessCondition type=\"use and reproduction\" displayLabel=\"CC-BY-Lizenz\">CC-BY</mods:accessCondition>",
       true},
      {"date range", a, "<mods:dateCreated encoding=\"iso8601\" point=\"end\">1910</mods:dateCreated>", true},
      {"date as text", b, "<mods:dateCreated>um 1920</mods:dateCreated>", true},
      {"no date", x, "originInfo", false},
      {"png", a, "MIMETYPE=\"image/png\" SIZE=\"22\"", true},
      {"TIFF", x, "MIMETYPE=\"image/tiff\" SIZE=\"33\"", true},
      {"jp2 is not taken", x, "r.jp2", false},
      {"no empty file groups", a, "USE=\"MAX\"", false},
      {"no attribute on fileSec", a, "<mets:fileSec>", true},
      {"blank and umlaut", b, "xlink:href=\"https://digital.example.org/bilder/B%20%C3%A4/s%201.png\"", true},
      {"physical sequence", a, "<mets:div TYPE=\"physSequence\" ID=\"PHYS_0000\">", true},
      {"section named 2 Teil", single, "<mets:div ID=\"LOG_0001\" TYPE=\"section\" LABEL=\"2 Teil\" ORDER=\"1\">",
       true},
      {"section named Ü 1", single, "<mets:div ID=\"LOG_0003\" TYPE=\"section\" LABEL=\"Ü 1\" ORDER=\"3\">", true},
      {"links from section ids", single, "<mets:smLink xlink:from=\"LOG_0003\" xlink:to=\"ID_0000000002\">", true},
      {"single address", single,
       "xlink:href=\"https://digital.example.org/bilder/Akte%207/%C3%9C%201/q.png\"", true},
      {"section without images", single, "<mets:div ID=\"LOG_0002\" TYPE=\"section\" LABEL=\"leer\" ORDER=\"2\">", true},
  };
  // Compares found with wanted, so one loop serves both kinds of entry. The expectation does not
  // stop the test, and a single run names every point that fails.
  for (const auto& point : points)
    EXPECT_EQ(ReadFile(point.file).find(point.text) != std::string::npos, point.present)
        << point.what << ": " << point.file << "\n" << point.text;
  // The time differs with each run, so its form is checked and not its value: date, "T", eight
  // characters of digits and colons, then a numeric offset such as +01:00.
  EXPECT_THAT(ReadFile(a), ::testing::ContainsRegex("CREATEDATE=\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2}\""));

  // The links in the finding aid name the folders the METS addresses start
  // with, in the same encoding, nested folders included.
  for (const char* folder : {"A", "A/x", "B%20%C3%A4"})
    EXPECT_THAT(findingAid, HasSubstr("xlink:href=\"https://digital.example.org/bilder/" + std::string(folder) +
                                      "/mets.xml\""));
  EXPECT_THAT(ReadFile(x), HasSubstr("xlink:href=\"https://digital.example.org/bilder/A/x/q.TIFF\""));
  EXPECT_THAT(ReadFile(singleEad), HasSubstr("xlink:href=\"https://digital.example.org/bilder/Akte%207/mets.xml\""));

  // The shape of the DFG-Viewer's own archival example: the same sections in
  // the same order, rights in its order, the MODS record starting as it does.
  const Shape example = ShapeOf(ReadFile(kFixtures / "viewer/mods1-1263080_min.xml"));
  const Shape ours = ShapeOf(ReadFile(a));
  std::vector<std::string> sections = ours.sections;
  sections.erase(sections.begin());  // the header, which the example leaves out
  EXPECT_EQ(sections, example.sections);
  EXPECT_EQ(ours.rights, example.rights);
  // Must come before the comparison: the range built below takes as many children as the example
  // has, and would reach past the end of a shorter list.
  ASSERT_GE(ours.mods.size(), example.mods.size());
  // Our record may go on after the children that the example has; its beginning must agree with
  // them name by name.
  EXPECT_EQ(std::vector<std::string>(ours.mods.begin(), ours.mods.begin() + example.mods.size()), example.mods);
}

// Tells the two forms apart by one marker each in the written file: "DVRIGHTS" stands in the
// viewer form, "PREMIS:RIGHTS" in the legacy form. Because mets.xml is written anew by each run,
// the marker belongs to the run just made.
TEST_F(MetsRun, TheDefaultFormOfAStoredConfigurationWithoutTheKeyIsTheViewers) {
  Image(Images() / "A/p1.jpg", 1);
  Image(Images() / "C/readme.txt", 1);
  const fs::path ead = EadCopy("batch/findbuch.xml");
  json settings = Settings(Images(), ead, true);
  settings.erase("metsformat");
  json config = ConfigOf(settings);
  // The id stays the same for both calls of NewConfig, so the second one replaces the stored
  // settings and storedFormat finds the new ones.
  config["id"] = "5a6b7c8d-1e2f-4a3b-8c4d-5e6f7a8b9c0d";
  config["name"] = "Ohne Format";
  // The stored settings, as the store answers them.
  auto storedFormat = [&] {
    // Asks a new process each time, so the answer comes from the database. If no stored record has
    // the id, the result is JSON null, which equals neither the empty text nor "legacy", and the
    // check that uses it fails.
    for (const auto& stored : json::parse(Call("GetConfigs", json::array()).out))
      if (stored["id"] == config["id"]) return stored["config"]["metsformat"];
    return json();
  };
  ASSERT_EQ(Call("NewConfig", config).out, "true\n");
  EXPECT_EQ(storedFormat(), "");  // decoded without the key: the empty text, which means the default
  auto r = RunBrevantis(home_.path(), {"generate", "--config", "Ohne Format"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(ReadFile(Images() / "A/mets.xml"), HasSubstr("OTHERMDTYPE=\"DVRIGHTS\""));
  // The finding aid of the batch tests has a unit for C, yet in the viewer form the folder is
  // reported and not linked.
  EXPECT_THAT(r.out, HasSubstr("Ordner ohne Bilder (keine METS-Datei, keine Verknüpfung): C\n"));

  // The key round-trips through the store, and --mets-format overrides it
  // for one run without changing what is stored.
  settings["metsformat"] = "legacy";
  config["config"] = settings;
  ASSERT_EQ(Call("NewConfig", config).out, "true\n");
  EXPECT_EQ(storedFormat(), "legacy");
  r = RunBrevantis(home_.path(), {"generate", "--config", "Ohne Format", "--mets-format", "dfg-viewer"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(ReadFile(Images() / "A/mets.xml"), HasSubstr("OTHERMDTYPE=\"DVRIGHTS\""));
  // Shows that the option of the run before changed nothing in the store; the run after it without
  // the option confirms this by falling back to the legacy form.
  EXPECT_EQ(storedFormat(), "legacy");
  r = RunBrevantis(home_.path(), {"generate", "--config", "Ohne Format"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(ReadFile(Images() / "A/mets.xml"), HasSubstr("OTHERMDTYPE=\"PREMIS:RIGHTS\""));

  // An unknown form is refused from both sides: as an option, where any failing exit code will do,
  // and as a setting, where the message must name the permitted values.
  r = RunBrevantis(home_.path(), {"generate", "--config", "Ohne Format", "--mets-format", "alt"});
  EXPECT_NE(r.exitCode, 0);
  settings["metsformat"] = "alt";
  r = CreateMets(settings);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("METS-Format „alt“ unbekannt (zulässig: dfg-viewer, legacy)"));
}

// The same folder and finding aid are run with three settings. The name of each case picks its
// pair of expected files, so a new case needs both files under quv.
TEST_F(MetsRun, QuvStructureDerivesTheSignatureFromTheFolderName) {
  struct Case {
    const char* name;
    bool lfdnumber;
    const char* divider;
  } cases[] = {{"slash", false, "/"}, {"dash", false, ""}, {"lfd", true, "/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the METS file of the case before, so that the comparison cannot succeed on a
    // leftover. EadCopy does the same for the finding aid.
    fs::remove_all(Images());
    Image(Images() / "Best_12_3/p1.jpg", 7);
    const fs::path ead = EadCopy("quv/findbuch.xml");
    json settings = Settings(Images(), ead, true);
    settings["quvstructure"] = true;
    settings["lfdnumber"] = c.lfdnumber;
    settings["quvdivider"] = c.divider;
    const auto r = CreateMets(settings);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(Images() / "Best_12_3/mets.xml"),
              ReadFile(kFixtures / ("quv/" + std::string(c.name) + ".mets.xml")));
    EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / ("quv/findbuch." + std::string(c.name) + ".xml")));
  }
}

// With this structure signatures are derived from the folder name, as the test above shows. An
// empty folder is the exception kept here: "C" is looked up as it stands, and its link is written.
TEST_F(MetsRun, BatchFolderWithoutImagesIsLinkedByItsFolderNameEvenWithQuvStructure) {
  Image(Images() / "C/readme.txt", 3);
  const fs::path ead = EadCopy("batch/findbuch.xml");
  json settings = Settings(Images(), ead, true);
  settings["quvstructure"] = true;
  const auto r = CreateMets(settings);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(ReadFile(ead), HasSubstr("https://digital.example.org/bilder/C/mets.xml"));
}

// "Akte 7" with the sections Teil 1 (two images), Teil 2 (an image and a
// text file) and Teil 3 (no images), and an image directly in it.
void MakeSingleTree(const fs::path& unit) {
  // Lies beside the sections and not in one. The dry run counts three images and two skipped files
  // for this tree, which are those in the sections, so this file is in neither number.
  Image(unit / "cover.jpg", 50);
  Image(unit / "Teil 1/p001.jpg", 100);
  Image(unit / "Teil 1/p002.jpg", 200);
  Image(unit / "Teil 2/notes.txt", 1);
  Image(unit / "Teil 2/p003.png", 300);
  Image(unit / "Teil 3/liesmich.txt", 2);
}

TEST_F(MetsRun, SingleJobWritesOneMetsWithSectionsAndPagesAcrossThem) {
  const fs::path unit = dir_ / "Akte 7";
  MakeSingleTree(unit);
  const fs::path ead = EadCopy("single/findbuch.xml");
  const auto r = CreateMets(Settings(unit, ead, false));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(unit / "mets.xml"), ReadFile(kFixtures / "single/mets.xml"));
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "single/findbuch.expected.xml"));
  // A single job gathers its sections in the one file of the unit, so no folder below it may get a
  // file of its own.
  for (const char* section : {"Teil 1", "Teil 2", "Teil 3"}) EXPECT_FALSE(fs::exists(unit / section / "mets.xml"));

  // A web folder with a final slash gives the same addresses.
  EadCopy("single/findbuch.xml");
  json settings = Settings(unit, ead, false);
  // The second run overwrites the mets.xml of the first and must give the same bytes, which rules
  // out a double slash in any address.
  settings["internetdir"] = std::string(kWeb) + "/";
  const auto again = CreateMets(settings);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadFile(unit / "mets.xml"), ReadFile(kFixtures / "single/mets.xml"));
}

// The trees of the byte-exact tests above, in the DFG-Viewer form, with and
// without the download copies: every METS file validates.
TEST_F(MetsRun, ViewerFormOfTheBatchAndSingleTreesValidates) {
  MakeBatchTree(Images());
  const fs::path unit = dir_ / "Akte 7";
  MakeSingleTree(unit);
  for (const bool download : {false, true}) {
    SCOPED_TRACE(download ? "download" : "no download");
    // EadCopy is called while the settings are built, so text and path both belong to a fresh
    // copy. The single job below uses the same target and replaces this finding aid, which is no
    // longer needed by then.
    json settings = Settings(Images(), EadCopy("batch/findbuch.xml"), true);
    settings["metsformat"] = "dfg-viewer";
    settings["download"] = download;
    auto r = CreateMets(settings);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    settings = Settings(unit, EadCopy("single/findbuch.xml"), false);
    settings["metsformat"] = "dfg-viewer";
    settings["download"] = download;
    r = CreateMets(settings);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> arguments = {"validate"};
    // Searches the whole working folder, which holds both trees, so a METS file in an unexpected
    // place raises the count and fails the assertion below.
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (entry.path().filename() == "mets.xml") arguments.push_back(entry.path().string());
    // One for the subcommand and four for the files. The number matters because a missing file
    // would otherwise just not be validated.
    ASSERT_EQ(arguments.size(), 5u);  // A, A/x, B ä and the single job; C holds no image
    const auto validated = RunBrevantis(home_.path(), arguments);
    EXPECT_EQ(validated.exitCode, 0) << validated.err;
    // Checks both directions in one line: the download group must be there when it was asked for
    // and must be missing when it was not.
    EXPECT_EQ(download, ReadFile(Images() / "A/mets.xml").find("USE=\"DOWNLOAD\"") != std::string::npos);
  }
}

TEST_F(MetsRun, CharactersThatBreakAUrlPathArePercentEncoded) {
  // Batch: the local path below the image folder.
  Image(Images() / "a%b#c?d\\e/p 1.jpg", 1);
  const fs::path ead = dir_ / "findbuch.xml";
  WriteFile(ead, "<ead><archdesc level=\"collection\"><dsc>"
                 "<c level=\"file\"><did><unitid>a%b#c?d\\e</unitid></did></c>"
                 "<c level=\"file\"><did><unitid>Akte #1?</unitid></did></c></dsc></archdesc></ead>");
  // The expected address encodes each character for itself: "%" as %25, "#" as %23, "?" as %3F,
  // the backslash as %5C and the blank as %20. The slash between folder and file stays, since it
  // separates the parts of the path.
  auto r = CreateMets(Settings(Images(), ead, true));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(ReadFile(Images() / "a%b#c?d\\e/mets.xml"),
              HasSubstr("xlink:href=\"https://digital.example.org/bilder/a%25b%23c%3Fd%5Ce/p%201.jpg\""));

  // Single job: the escaped parent folder as well.
  const fs::path unit = dir_ / "Akte #1?";
  Image(unit / "Teil%1/p.jpg", 1);
  // Settings reads the file again, so this job starts from the finding aid as the batch run left
  // it. Its text has units for both jobs from the start.
  r = CreateMets(Settings(unit, ead, false));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(ReadFile(unit / "mets.xml"),
              HasSubstr("xlink:href=\"https://digital.example.org/bilder/Akte%20%231%3F/Teil%251/p.jpg\""));
}

TEST_F(MetsRun, StraySlashesInTheSettingsGiveTheSameAddresses) {
  const fs::path ead = dir_ / "findbuch.xml";
  const std::string findingAid =
      "<ead><archdesc level=\"collection\"><dsc><c level=\"file\"><did><unitid>A 1</unitid></did></c>"
      "<c level=\"file\"><did><unitid>Akte 1</unitid></did></c></dsc></archdesc></ead>";
  const fs::path unit = dir_ / "Akte 1";
  Image(Images() / "A 1/0001.jpg", 3);
  Image(unit / "Teil 1/0001.jpg", 3);
  struct Case {
    std::string imageFolderEnd, internetDir;
  };
  // Each case is a spelling of the same two places. They cover a slash at the end of either
  // setting, of both, and doubled slashes in both.
  const std::vector<Case> cases = {
      {"", kWeb},  // first: the addresses every other case must give
      {"/", kWeb},
      {"", std::string(kWeb) + "/"},
      {"//", std::string(kWeb) + "//"},
      {"/", std::string(kWeb) + "/"},
  };
  std::string batchMets, singleMets;
  for (const auto& c : cases) {
    SCOPED_TRACE("imagefolder ends with \"" + c.imageFolderEnd + "\", internetdir " + c.internetDir);
    // Puts back the unlinked text before each job, so that a link found afterwards was written by
    // this job and not by the one before.
    WriteFile(ead, findingAid);
    json settings = Settings(Images(), ead, true);
    settings["imagefolder"] = Images().string() + c.imageFolderEnd;
    settings["internetdir"] = c.internetDir;
    auto r = CreateMets(settings);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string mets = ReadFile(Images() / "A 1/mets.xml");
    EXPECT_THAT(mets, HasSubstr("xlink:href=\"https://digital.example.org/bilder/A%201/0001.jpg\""));
    // Empty in the first round alone, which makes the first case the standard for the others. The
    // whole file is compared, so a difference outside the addresses would be noticed too.
    if (batchMets.empty()) batchMets = mets;
    EXPECT_EQ(mets, batchMets);
    EXPECT_THAT(ReadFile(ead), HasSubstr("xlink:href=\"https://digital.example.org/bilder/A%201/mets.xml\""));

    WriteFile(ead, findingAid);
    settings = Settings(unit, ead, false);
    settings["imagefolder"] = unit.string() + c.imageFolderEnd;
    settings["internetdir"] = c.internetDir;
    r = CreateMets(settings);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string single = ReadFile(unit / "mets.xml");
    EXPECT_THAT(single, HasSubstr("xlink:href=\"https://digital.example.org/bilder/Akte%201/Teil%201/0001.jpg\""));
    if (singleMets.empty()) singleMets = single;
    EXPECT_EQ(single, singleMets);
    EXPECT_THAT(ReadFile(ead), HasSubstr("xlink:href=\"https://digital.example.org/bilder/Akte%201/mets.xml\""));
  }
}

// Goes through three dry runs: a batch job with its complete output, a single job, and a batch job
// that fails. Because nothing may be written, each one is followed by checks that the files are
// missing or unchanged, as far as the run could have made them.
TEST_F(MetsRun, DryRunMatchesCountsAndListsButWritesNothing) {
  MakeBatchTree(Images());
  const fs::path ead = EadCopy("batch/findbuch.xml");
  const fs::path yaml = dir_ / "einstellungen.yaml";
  // Gives no text under "ead": the finding aid is read from eadpath. The legacy form is named
  // because with it the folder without images counts as a METS file, which makes four.
  WriteFile(yaml, "batch: true\nmetsformat: legacy\ninternetdir: " + std::string(kWeb) + "\nimagefolder: \"" +
                      Images().string() + "\"\neadpath: \"" + ead.string() + "\"\n");
  const std::string root = Images().string();
  auto r = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string(), "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The figures follow from the tree: A has two images and one other file, A/x one and one, B ä
  // one and none, C none and one, so three files are skipped in all. A count of one has the
  // singular "Bild", and a folder with nothing skipped has no second figure.
  EXPECT_EQ(r.out, "Probelauf: es wird nichts geschrieben.\n" +
                       root + "/A/mets.xml (2 Bilder, 1 nicht übernommen)\n"
                       "  Signatur A -> https://digital.example.org/bilder/A/mets.xml\n" +
                       root + "/A/x/mets.xml (1 Bild, 1 nicht übernommen)\n"
                       "  Signatur x -> https://digital.example.org/bilder/A/x/mets.xml\n" +
                       root + "/B ä/mets.xml (1 Bild)\n"
                       "  Signatur B ä -> https://digital.example.org/bilder/B%20%C3%A4/mets.xml\n" +
                       root + "/C/mets.xml (0 Bilder, 1 nicht übernommen)\n"
                       "  Signatur C -> https://digital.example.org/bilder/C/mets.xml\n"
                       "METS-Dateien, die geschrieben würden: 4\n"
                       "Verzeichnungseinheiten, die verknüpft würden: 4\n"
                       "Dateien übersprungen (kein zugelassener Bildtyp): 3\n"
                       "Findbuch, das ersetzt würde: " + ead.string() + "\n"
                       "Hinweis: XML-Kommentare des Findbuchs entfallen in der verknüpften Fassung; die Sicherungen\n"
                       "(" + ead.string() + ".bak, .original) behalten sie.\n");
  for (const char* folder : {"A", "A/x", "B ä", "C"}) EXPECT_FALSE(fs::exists(Images() / folder / "mets.xml"));
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.xml"));
  EXPECT_FALSE(fs::exists(ead.string() + ".bak"));
  // An empty store may answer with null or with an empty list, and both are accepted.
  const json logs = json::parse(Call("GetAllLogs", json::array()).out);  // none stored
  EXPECT_TRUE(logs.is_null() || logs.empty()) << logs;

  // The single job, and a dry run that finds a folder without a unit.
  const fs::path unit = dir_ / "Akte 7";
  MakeSingleTree(unit);
  const fs::path single = EadCopy("single/findbuch.xml");
  WriteFile(yaml, "batch: false\ninternetdir: " + std::string(kWeb) + "\nimagefolder: \"" + unit.string() +
                      "\"\neadpath: \"" + single.string() + "\"\n");
  r = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string(), "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(unit.string() + "/mets.xml (3 Bilder, 2 nicht übernommen)\n"
                               "  Signatur Akte 7 -> https://digital.example.org/bilder/Akte%207/mets.xml\n"));
  EXPECT_FALSE(fs::exists(unit / "mets.xml"));
  Image(Images() / "Fehlt/p.jpg", 1);
  // The finding aid of the single job was copied over this one, so the batch text has to be
  // restored before the last dry run.
  EadCopy("batch/findbuch.xml");
  WriteFile(yaml, "batch: true\ninternetdir: " + std::string(kWeb) + "\nimagefolder: \"" + Images().string() +
                      "\"\neadpath: \"" + ead.string() + "\"\n");
  r = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string(), "--dry-run"});
  // A missing unit fails the dry run just as it fails a real one, so a job can be checked for it
  // beforehand.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Keine Verzeichnungseinheit für: Fehlt\n"));

  // The help says that the finding aid is replaced and where the old one stays.
  r = RunBrevantis(home_.path(), {"generate", "--help"});
  EXPECT_THAT(r.out, HasSubstr("--dry-run"));
  EXPECT_THAT(r.out, HasSubstr("an Ort und Stelle"));
  EXPECT_THAT(r.out, HasSubstr("<Name>.bak"));
  EXPECT_THAT(r.out, HasSubstr("<Name>.original"));
  EXPECT_THAT(r.out, HasSubstr("keine XML-Kommentare"));
}

// A key that is not known leads to a hint with the nearest known key and does not stop the run.
// The link at the end also shows that the text was taken from eadpath, as the file has no "ead".
TEST_F(MetsRun, SettingsFileWithOnlyEadpathAndAMisspeltKeyRuns) {
  Image(Images() / "A/p1.jpg", 1);
  const fs::path ead = EadCopy("batch/findbuch.xml");
  const fs::path yaml = dir_ / "einstellungen.yaml";
  WriteFile(yaml, "batch: true\nownr: Archiv\ninternetdir: " + std::string(kWeb) + "\nimagefolder: \"" +
                      Images().string() + "\"\neadpath: \"" + ead.string() + "\"\n");
  const auto r = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Unbekannter Schlüssel „ownr“ – gemeint: „owner“?\n"));
  EXPECT_THAT(r.out, HasSubstr("METS-Dateien geschrieben: 1\n"));
  EXPECT_THAT(ReadFile(ead), HasSubstr("https://digital.example.org/bilder/A/mets.xml"));
}

TEST_F(MetsRun, ChecksEndTheRunWithTheirNoticeAndError) {
  Image(Images() / "A/p1.jpg", 1);
  const fs::path ead = EadCopy("batch/findbuch.xml");
  const json good = Settings(Images(), ead, true);
  struct Case {
    std::string name;
    json config;
    std::string notice;  // empty: none besides the start notice
    std::string error;
  };
  // Copies the good settings and spoils one key, so each case can fail for one reason alone.
  auto with = [&](const char* key, json value) {
    json settings = good;
    settings[key] = std::move(value);
    return ConfigOf(settings);
  };
  // Here the whole settings object is null, which changing a single key cannot express.
  json noSettings = ConfigOf(good);
  noSettings["config"] = nullptr;
  const std::vector<Case> cases = {
      {"no settings", noSettings, "konfiguration ist leer", "Config is nil"},
      {"no finding aid", with("ead", ""), "Findbuch ist leer", "EAD is nil"},
      {"no image folder", with("imagefolder", ""), "Bilderverzeichnis ist leer", "ImageFolder is nil"},
      {"image folder gone", with("imagefolder", (dir_ / "weg").string()), "",
       "Imageordner nicht mehr vorhanden! Bitte aktualisieren Sie die Konfiguration."},
      {"no web folder", with("internetdir", ""), "InternetURL ist leer", "InternetDir is nil"},
      {"finding aid unreadable", with("eadpath", (dir_ / "fehlt.xml").string()), "Findbuch nicht hinterlegt",
       "Findbuch nicht hinterlegt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Call("CreateMets", c.config);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // The notice and the error are two different texts in most cases: the notice arrives as an
    // event, the error as a plain line, which is why its line break is part of the search.
    EXPECT_THAT(r.err, HasSubstr(c.error + "\n"));
    const Events events = ParseEvents(r.err);
    std::vector<std::string> notices = {"METS Erstellung gestartet"};
    // When the image folder is gone there is the error but no notice, so the start message must
    // stay the only one.
    if (!c.notice.empty()) notices.push_back(c.notice);
    EXPECT_EQ(events.messages, notices);
    ASSERT_FALSE(events.progress.empty());
    EXPECT_EQ(events.progress.back(), kReset);
  }
  // One check after the loop is enough for all cases, since a file written by any of them would
  // still be there.
  EXPECT_FALSE(fs::exists(Images() / "A/mets.xml"));
}

// A and x have units and could be written, but get no file because others have none: the search
// for units is finished before the first file is made. The x folder lies at the top here and below
// A in other tests, which shows that the signature is the folder's own name and not its path.
TEST_F(MetsRun, FoldersWithoutAUnitStopTheRunBeforeAnythingIsWritten) {
  Image(Images() / "A/p1.jpg", 1);
  Image(Images() / "Fehlt/p1.jpg", 1);  // no unit carries these signatures
  Image(Images() / "Fehlt/tief/p1.jpg", 1);
  Image(Images() / "x/p1.jpg", 1);
  const fs::path ead = EadCopy("batch/findbuch.xml");
  const auto r = CreateMets(Settings(Images(), ead, true));
  EXPECT_EQ(r.exitCode, 1);
  // Folders are named by their path below the image folder, so the nested one can be told from
  // others with the same last part.
  const std::string message = "Keine Verzeichnungseinheit für: Fehlt, Fehlt/tief";
  EXPECT_THAT(r.err, HasSubstr(message + "\n"));
  for (const char* folder : {"A", "Fehlt", "Fehlt/tief", "x"})
    EXPECT_FALSE(fs::exists(Images() / folder / "mets.xml")) << folder;
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.xml"));
  EXPECT_FALSE(fs::exists(ead.string() + ".bak"));
  const Events events = ParseEvents(r.err);
  EXPECT_EQ(events.messages, (std::vector<std::string>{"METS Erstellung gestartet", message}));
  // The failed run is stored with the list.
  const json logs = json::parse(Call("GetAllLogs", json::array()).out);
  ASSERT_EQ(logs.size(), 1u);
  const json& content = logs[0]["content"];
  // Guards the index below: size() is unsigned, and taking 2 from a smaller number would wrap
  // round to a huge one.
  ASSERT_GE(content.size(), 2u);
  EXPECT_EQ(content[content.size() - 2]["logLevel"], "Error");
  EXPECT_EQ(content[content.size() - 2]["message"], message);
  EXPECT_EQ(content.back()["message"], "Erstellung METS fehlgeschlagen");

  // On the command line: the German message once, exit 1. With quvstructure
  // the signature looked up is named beside the folder.
  const fs::path yaml = dir_ / "einstellungen.yaml";
  WriteFile(yaml, "batch: true\nquvstructure: true\nlfdnumber: true\ninternetdir: " + std::string(kWeb) +
                      "\nimagefolder: \"" + Images().string() + "\"\neadpath: \"" + ead.string() + "\"\n");
  // Renaming takes the nested folder along, so two folders without a unit remain. With the running
  // number the signature of "Best_9" becomes "9" and is added in brackets; "tief" yields none that
  // differs from its name and is listed without one.
  fs::rename(Images() / "Fehlt", Images() / "Best_9");
  const auto cli = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string()});
  EXPECT_EQ(cli.exitCode, 1);
  EXPECT_EQ(cli.out, "");
  const std::string quv = "Keine Verzeichnungseinheit für: Best_9 (Signatur „9“), Best_9/tief";
  EXPECT_THAT(cli.err, HasSubstr(quv));
  // The first and the last place where the message stands are the same, so it was printed once.
  // The check before it makes sure that it is there at all.
  EXPECT_EQ(cli.err.find(quv), cli.err.rfind(quv)) << cli.err;
  EXPECT_FALSE(fs::exists(Images() / "A/mets.xml"));
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.xml"));
}

TEST_F(MetsRun, UnwritableMetsFileIsAnErrorAndLinksNothing) {
  Image(Images() / "A/p1.jpg", 1);
  Image(Images() / "C/p1.jpg", 1);
  // The folder is not empty, so a file cannot be renamed over it, and the write fails even for a
  // user with every permission.
  fs::create_directories(Images() / "A/mets.xml/belegt");  // a folder where the file should go
  const fs::path ead = EadCopy("batch/findbuch.xml");
  const auto r = CreateMets(Settings(Images(), ead, true));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("METS-Datei konnte nicht geschrieben werden"));
  // C could have been written without trouble. That it has no file shows that the run ends at the
  // first failure and does not go on to the next folder.
  EXPECT_FALSE(fs::exists(Images() / "C/mets.xml"));
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.xml"));
  const json logs = json::parse(Call("GetAllLogs", json::array()).out);
  ASSERT_EQ(logs.size(), 1u);
  // Linking is not even tried after a failed write, so no entry about it may be in the log.
  for (const auto& entry : logs[0]["content"]) EXPECT_NE(entry["message"], "Schreiben von daoloc nach EAD");
}

TEST_F(MetsRun, FindingAidThatCannotBeWrittenBackFailsTheRun) {
  Image(Images() / "A/p1.jpg", 1);
  // The longest name a folder entry may have: the finding aid reads fine,
  // but no temporary file beside it can be made for writing it back.
  const fs::path ead = dir_ / "ead" / (std::string(251, 'f') + ".xml");
  fs::create_directories(ead.parent_path());
  fs::copy_file(kFixtures / "batch/findbuch.xml", ead);
  const auto r = CreateMets(Settings(Images(), ead, true));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("EAD-Findbuch konnte nicht nach " + ead.string() + " geschrieben werden"));
  // The failure comes at the last step. The METS files were written before it and stay, while the
  // finding aid keeps its old text.
  EXPECT_TRUE(fs::exists(Images() / "A/mets.xml"));
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.xml"));
}

TEST_F(MetsRun, AFindingAidWhoseBackupCannotBeWrittenStaysUnchanged) {
  Image(Images() / "A/p1.jpg", 1);
  const fs::path ead = EadCopy("batch/findbuch.xml");
  // Blocks the backup the same way as a METS file is blocked above: a folder with something in it
  // cannot be replaced by a file.
  fs::create_directories(ead.string() + ".bak/belegt");  // a folder where the copy should go
  const fs::path yaml = dir_ / "einstellungen.yaml";
  WriteFile(yaml, "batch: true\ninternetdir: " + std::string(kWeb) + "\nimagefolder: \"" + Images().string() +
                      "\"\neadpath: \"" + ead.string() + "\"\n");
  const auto r = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Die Sicherung des Findbuchs konnte nicht geschrieben werden (" + ead.string() +
                               ".bak); das Findbuch bleibt unverändert"));
  // The backup comes before the replacement, so a failure here leaves the finding aid without
  // links. In the other order the old text would be lost.
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.xml"));
  EXPECT_TRUE(fs::exists(Images() / "A/mets.xml"));  // the METS files stay
  const json logs = json::parse(Call("GetAllLogs", json::array()).out);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["content"].back()["logLevel"], "Error") << logs[0]["content"].dump(1);
}

TEST_F(MetsRun, NoBackupReplacesTheFindingAidWithoutCopiesWhenAskedFor) {
  Image(Images() / "A/p1.jpg", 1);
  const fs::path ead = EadCopy("batch/findbuch.xml");
  // The obstacle makes the option visible in its effect: the run can succeed only if it does not
  // try to write the copy.
  fs::create_directories(ead.string() + ".bak/belegt");  // no copy could go there
  const fs::path yaml = dir_ / "einstellungen.yaml";
  WriteFile(yaml, "batch: true\ninternetdir: " + std::string(kWeb) + "\nimagefolder: \"" + Images().string() +
                      "\"\neadpath: \"" + ead.string() + "\"\n");
  const auto r = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string(), "--no-backup"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Keine Sicherung des bisherigen Findbuchs geschrieben (--no-backup)\n"));
  EXPECT_THAT(ReadFile(ead), HasSubstr("A/mets.xml"));  // linked
  // The obstacle is still there, so the run neither removed it nor moved it aside.
  EXPECT_TRUE(fs::is_directory(ead.string() + ".bak/belegt"));
  EXPECT_FALSE(fs::exists(ead.string() + ".original"));
  const json logs = json::parse(Call("GetAllLogs", json::array()).out);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_THAT(logs[0]["content"].dump(), HasSubstr("ohne Sicherung ersetzt"));
  // The switch is needed: without it the same run fails and keeps the file.
  fs::copy_file(kFixtures / "batch/findbuch.xml", ead, fs::copy_options::overwrite_existing);
  // Same settings and same obstacle, with only the option left out. This rules out that the first
  // run succeeded for some other reason.
  EXPECT_EQ(RunBrevantis(home_.path(), {"generate", "--settings", yaml.string()}).exitCode, 1);
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.xml"));
}

TEST_F(MetsRun, AReadOnlyFindingAidIsRefusedBeforeAnythingIsWritten) {
  Image(Images() / "A/p1.jpg", 1);
  const fs::path ead = EadCopy("batch/findbuch.xml");
  // Replacing a file by renaming another over it asks for write permission on the folder and not
  // on the file. The refusal must therefore come from the mode of the finding aid itself, before
  // the first METS file.
  fs::permissions(ead, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto r = CreateMets(Settings(Images(), ead, true));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Das Findbuch ist schreibgeschützt: " + ead.string()));
  EXPECT_FALSE(fs::exists(Images() / "A/mets.xml"));
  EXPECT_FALSE(fs::exists(ead.string() + ".bak"));
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.xml"));
  // Masked to the permission bits and compared exactly, so a run that lifted the protection for a
  // moment and did not restore it would be noticed.
  EXPECT_EQ(fs::status(ead).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(MetsRun, TheFindingAidBeforeItsFirstRunIsKeptForGood) {
  Image(Images() / "A/p1.jpg", 1);
  const fs::path ead = EadCopy("batch/findbuch.xml");
  const fs::path yaml = dir_ / "einstellungen.yaml";
  WriteFile(yaml, "batch: true\ninternetdir: " + std::string(kWeb) + "\nimagefolder: \"" + Images().string() +
                      "\"\neadpath: \"" + ead.string() + "\"\n");
  auto r = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string linked = ReadFile(ead);
  // Makes sure that the first run did change the finding aid. Without a difference the two backups
  // compared at the end could not be told apart.
  ASSERT_NE(linked, ReadFile(kFixtures / "batch/findbuch.xml"));
  // A second run after a change: .bak holds the state before that run,
  // .original still the export as it was before the first.
  Image(Images() / "B ä/p1.jpg", 1);
  r = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The copy made before the first run is kept and not written again, so the second summary must
  // not mention it.
  EXPECT_THAT(r.out, Not(HasSubstr(".original")));
  EXPECT_EQ(ReadFile(ead.string() + ".original"), ReadFile(kFixtures / "batch/findbuch.xml"));
  EXPECT_EQ(ReadFile(ead.string() + ".bak"), linked);
}

// Uses a complete tree and a server that cannot be reached, so generation succeeds and the upload
// alone fails. The result must then be a failed run with finished files.
TEST_F(MetsRun, UploadRunsAfterGenerationAndItsFailureFailsTheRun) {
  MakeBatchTree(Images());
  const fs::path ead = EadCopy("batch/findbuch.xml");
  json settings = Settings(Images(), ead, true);
  settings["download"] = true;
  settings["FTPConn"]["ftphost"] = "127.0.0.1";
  settings["FTPConn"]["ftpport"] = "1";  // nothing listens there
  settings["FTPConn"]["ftpenable"] = true;
  const auto r = CreateMets(settings);
  EXPECT_EQ(r.exitCode, 1);
  // Every METS file and the links were written before the upload started.
  EXPECT_EQ(ReadFile(Images() / "A/mets.xml"), ReadFile(kFixtures / "batch/A.mets.xml"));
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.expected.xml"));
  const Events events = ParseEvents(r.err);
  // Start, beginning of the upload and at least one message about its failure. How many more come
  // in between is left open.
  ASSERT_GE(events.messages.size(), 3u);
  EXPECT_EQ(events.messages[0], "METS Erstellung gestartet");
  EXPECT_EQ(events.messages[1], "Starte FTP-Upload");
  EXPECT_THAT(r.err, HasSubstr(events.messages.back() + "\n"));  // the answer is the notice's error
  EXPECT_EQ(events.progress.back(), kReset);
  const json logs = json::parse(Call("GetAllLogs", json::array()).out);
  ASSERT_EQ(logs.size(), 1u);
  const json& content = logs[0]["content"];
  EXPECT_EQ(content.back()["logLevel"], "Error");
  // The last entry names the upload, so the log tells a failed upload from a failed generation.
  // The password must be missing from the log in this case too, when the connection was in use.
  EXPECT_EQ(content.back()["message"], "Fehler beim FTP-Upload");
  EXPECT_EQ(logs[0]["config"].get<std::string>().find("geheim-123"), std::string::npos);
}

TEST_F(MetsRun, GetAssertionsPresetsTheMatchingSettings) {
  // Folders alone are enough, since the settings are worked out from their names. Each name is a
  // unit's signature with "Best_" before it, which is the pattern to be recognised.
  for (const char* name : {"Best_A", "Best_x", "Best_B ä", "Best_C"}) fs::create_directories(Images() / name);
  const fs::path ead = EadCopy("batch/findbuch.xml");
  json settings = Settings(Images(), ead, true);
  // Set to the opposite of the expected answer, so the value false below must come from the
  // operation and cannot be the input handed back.
  settings["lfdnumber"] = true;
  auto r = Call("GetAssertions", ConfigOf(settings));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json answered = json::parse(r.out);
  EXPECT_EQ(answered["config"]["quvstructure"], true);
  EXPECT_EQ(answered["config"]["lfdnumber"], false);
  EXPECT_EQ(answered["config"]["quvdivider"], "_");
  EXPECT_EQ(answered["name"], "Testlauf");
  EXPECT_EQ(ParseEvents(r.err).messages,
            (std::vector<std::string>{"Starte Ermittlung Vorbelegung", "Ermittlung Vorbelegung erfolgreich"}));

  // A folder that cannot be walked leaves the three settings as they were.
  settings["imagefolder"] = (dir_ / "weg").string();
  // An unusual divider that would not be worked out from the folders, so finding it in the answer
  // proves that the input was kept. The operation still ends with exit code 0.
  settings["quvdivider"] = "+";
  r = Call("GetAssertions", ConfigOf(settings));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  answered = json::parse(r.out);
  EXPECT_EQ(answered["config"]["quvstructure"], false);
  EXPECT_EQ(answered["config"]["lfdnumber"], true);
  EXPECT_EQ(answered["config"]["quvdivider"], "+");

  // A finding aid that cannot be read is told, and no success follows it.
  settings["imagefolder"] = Images().string();
  for (const char* broken : {"<ead><archdesc>", "kein XML"}) {
    settings["ead"] = broken;
    r = Call("GetAssertions", ConfigOf(settings));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto messages = ParseEvents(r.err).messages;
    ASSERT_EQ(messages.size(), 2u) << r.err;
    EXPECT_EQ(messages[0], "Starte Ermittlung Vorbelegung");
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests the beginning of the message. The reason after the colon is left open.
    EXPECT_EQ(messages[1].rfind("Das Findbuch konnte nicht gelesen werden: ", 0), 0u) << messages[1];
  }
}

TEST_F(MetsRun, GenerateFromASettingsFileAndFromAStoredConfiguration) {
  MakeBatchTree(Images());
  const fs::path ead = EadCopy("batch/findbuch.xml");
  const fs::path yaml = dir_ / "einstellungen.yaml";
  // The text under "ead" has no units at all, yet four are linked in the end. The file at eadpath
  // therefore goes before the text when both are given.
  WriteFile(yaml, "batch: true\ndownload: true\nlicense: CC-BY\nead: \"<ead/>\"\n"
                  "internetdir: " + std::string(kWeb) + "\n"
                  "imagefolder: \"" + Images().string() + "\"\n"
                  "eadpath: \"" + ead.string() + "\"\n"
                  "archivist: Erika Mustermann\ncreator: Max Muster\nowner: Archiv A & B\n"
                  "ownercontact: mailto:info@archiv.example\nownerlogo: https://archiv.example/logo.png\n"
                  "ownersite: https://archiv.example/\n");
  // The settings file leaves metsformat to its default; --mets-format
  // chooses the legacy form for this run.
  auto r = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string(), "--mets-format", "legacy"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "METS-Dateien geschrieben: 4\nVerzeichnungseinheiten verknüpft: 4\n"
                   "Dateien übersprungen (kein zugelassener Bildtyp): 3\n"
                   "Findbuch geschrieben nach: " + ead.string() + "\n"
                   "Bisheriges Findbuch gesichert als: " + ead.string() + ".bak\n"
                   "Unveränderte Fassung des Findbuchs gesichert als: " + ead.string() + ".original\n");
  // The backup holds the finding aid as it was before the run, which here is the fixture itself.
  EXPECT_EQ(ReadFile(ead.string() + ".bak"), ReadFile(kFixtures / "batch/findbuch.xml"));
  EXPECT_EQ(ReadFile(Images() / "B ä/mets.xml"), ReadFile(kFixtures / "batch/B.mets.xml"));
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.expected.xml"));

  // The same job stored under a name.
  EadCopy("batch/findbuch.xml");
  json settings = Settings(Images(), ead, true);
  settings["download"] = true;
  json config = ConfigOf(settings);
  config["id"] = "3f0c1d2e-4b5a-4c6d-8e7f-9a0b1c2d3e4f";
  config["name"] = "Stapel Bilder";
  // Settings asks for the legacy form and that choice is stored with the rest, so the run below
  // needs no option to match the same expected file.
  const auto stored = Call("NewConfig", config);
  ASSERT_EQ(stored.exitCode, 0) << stored.err;
  r = RunBrevantis(home_.path(), {"generate", "--config", "Stapel Bilder"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("METS-Dateien geschrieben: 4\n"));
  EXPECT_EQ(ReadFile(ead), ReadFile(kFixtures / "batch/findbuch.expected.xml"));
}

TEST_F(MetsRun, GenerateFailsWithTheGermanNotice) {
  const fs::path yaml = dir_ / "einstellungen.yaml";
  // Here the finding aid is given as text alone, without a path. It passes the check for an empty
  // finding aid, and the missing image folder ends the run.
  WriteFile(yaml, "batch: true\nead: \"<ead/>\"\ninternetdir: x\nimagefolder: \"" + (dir_ / "weg").string() + "\"\n");
  auto r = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Imageordner nicht mehr vorhanden! Bitte aktualisieren Sie die Konfiguration."));

  // The image folder is missing from these settings as well, but the empty finding aid is what
  // must be reported.
  WriteFile(yaml, "batch: true\nead: \"\"\n");
  r = RunBrevantis(home_.path(), {"generate", "--settings", yaml.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Findbuch ist leer"));

  r = RunBrevantis(home_.path(), {"generate", "--config", "gibt es nicht"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("gibt es nicht"));

  // Without a source for the settings the command line itself is wrong. That has exit code 2,
  // while a run that was started and failed has 1.
  r = RunBrevantis(home_.path(), {"generate"});
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace brevantis::testing
