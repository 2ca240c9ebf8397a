// Finding aids in the shapes archives publish, through the real executable:
// numbered components in every name form, DDB groups with several links,
// Latin-1 files, finding aids without namespace, and paths that are no
// finding aid at all. A generation must leave a valid finding aid valid.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/run_brevantis.hpp"
#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

const fs::path kSource = ::brevantis::testing::SourceDir();
const fs::path kNumbered = kSource / "tests/fixtures/ead/numbered";
const fs::path kPublic = kSource / "tests/fixtures/ead/public";
constexpr const char* kWeb = "https://digital.example.org/bilder";

// The full EAD 2002 schema, which allows numbered components (the EAD(DDB)
// profile of `validate` does not), with its XLink import on disk.
fs::path Ead2002Schema(const fs::path& dir) {
  std::string schema = ReadFile(kSource / "schema/ead.xsd");
  const std::string remote = "http://www.loc.gov/standards/xlink/xlink.xsd";
  schema.replace(schema.find(remote), remote.size(), "xlink.xsd");
  WriteFile(dir / "ead.xsd", schema);
  fs::copy_file(kSource / "schema/xlink.xsd", dir / "xlink.xsd", fs::copy_options::overwrite_existing);
  return dir / "ead.xsd";
}

struct Verdicts {
  int profile;  // exit code of `brevantis validate` (EAD(DDB))
  int ead2002;  // exit code of xmllint against the EAD 2002 schema
  bool operator==(const Verdicts&) const = default;
};

Verdicts Validate(const fs::path& home, const fs::path& schema, const fs::path& file) {
  return {RunBrevantis(home, {"validate", file.string()}).exitCode,
          RunProcess("/usr/bin/xmllint", {"--noout", "--nonet", "--schema", schema.string(), file.string()}).exitCode};
}

void Image(const fs::path& path) {
  fs::create_directories(path.parent_path());
  WriteFile(path, "jpeg");
}

ProcessResult Generate(const fs::path& home, const fs::path& images, const fs::path& ead) {
  const fs::path yaml = images.parent_path() / "einstellungen.yaml";
  WriteFile(yaml, "batch: true\ninternetdir: " + std::string(kWeb) + "\nimagefolder: \"" + images.string() +
                      "\"\neadpath: \"" + ead.string() + "\"\n");
  return RunBrevantis(home, {"generate", "--settings", yaml.string()});
}

std::string MetsTitle(const fs::path& mets) {
  const std::string text = ReadFile(mets);
  const size_t start = text.find("<mods:title>");
  if (start == std::string::npos) return "";
  const size_t from = start + 12;
  return text.substr(from, text.find("</mods:title>", from) - from);
}

// Five finding aids with numbered components, made to the shapes of public
// ones (bench/make_numbered_findingaids.py): the signature types found, and
// a generation over five units that links each of them and leaves the
// schema verdicts as they were.
TEST(FindingAidShapes, NumberedComponentsAreFoundLinkedAndStayValid) {
  struct Case {
    std::string file;
    std::string types;                    // `ead types`, one per line
    std::vector<std::string> signatures;  // five units, one image folder each
    std::string firstTitle;               // mods:title of the first unit
  };
  const std::vector<Case> cases = {
      {"de_export.xml", "Altsignatur\nBestellsignatur\nSignatur\nVorsignatur\n",
       {"A 1", "A 2", "A 3", "A 4", "A 5"}, "Akte Nr. 1: Gemeindeangelegenheiten"},
      {"us_loc.xml", "Signatur\n", {"mss31480", "mss31481", "mss31482", "mss31483", "mss31484"}, "Correspondence, 1861"},
      {"nl_na.xml", "ABS\nSignatur\n", {"500.1", "500.2", "500.3", "500.4", "500.5"},
       "Stukken betreffende de haven, 1901"},
      {"fr_an.xml", "Signatur\ncote\n", {"F1c 1", "F1c 2", "F1c 3", "F1c 4", "F1c 5"},
       "Département de Saône-et-Loire, 1801"},
      {"se_ra.xml", "Signatur\nvolym\n", {"SE-RA-001", "SE-RA-002", "SE-RA-003", "SE-RA-004", "SE-RA-005"},
       "Protokoll 1921, Älvsborgs län"},
  };
  TempDir home;
  TempDir schemaDir;
  const fs::path schema = Ead2002Schema(schemaDir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const fs::path ead = dir / c.file;
    fs::copy_file(kNumbered / c.file, ead);
    const ProcessResult types = RunBrevantis(home.path(), {"ead", "types", ead.string()});
    EXPECT_EQ(types.exitCode, 0) << types.err;
    EXPECT_EQ(types.out, c.types);

    const Verdicts before = Validate(home.path(), schema, ead);
    for (const auto& signature : c.signatures) Image(dir / "Bilder" / signature / "p1.jpg");
    const ProcessResult run = Generate(home.path(), dir / "Bilder", ead);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("METS-Dateien geschrieben: 5\n"));
    EXPECT_EQ(MetsTitle(dir / "Bilder" / c.signatures[0] / "mets.xml"), c.firstTitle);
    const std::string linked = ReadFile(ead);
    for (const auto& signature : c.signatures) {
      std::string segment = signature;
      if (const size_t blank = segment.find(' '); blank != std::string::npos) segment.replace(blank, 1, "%20");
      EXPECT_THAT(linked, HasSubstr(std::string(kWeb) + "/" + segment + "/mets.xml"));
    }
    EXPECT_EQ(Validate(home.path(), schema, ead), before);
  }
}

// The shapes of the DDB's own examples: a unit with an item nested in it and
// a group that links an image, a viewer and a METS file. Every valid
// finding aid stays valid after a run, and the archive's other links stay.
TEST(FindingAidShapes, ValidFindingAidsStayValidAndKeepTheirLinks) {
  TempDir home;
  for (const fs::path& fixture : {kPublic / "EAD_DDB_Findbuch_max_1.2.xml", kPublic / "EAD_DDB_Findbuch_min_1.2.xml",
                                  kSource / "tests/fixtures/ead/linked_valid.xml"}) {
    SCOPED_TRACE(fixture.filename().string());
    TempDir dir;
    const fs::path ead = dir / "findbuch.xml";
    fs::copy_file(fixture, ead);
    ASSERT_EQ(RunBrevantis(home.path(), {"validate", ead.string()}).exitCode, 0);
    Image(dir / "Bilder" / "Archivaliensignatur" / "p1.jpg");
    const ProcessResult run = Generate(home.path(), dir / "Bilder", ead);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ProcessResult valid = RunBrevantis(home.path(), {"validate", ead.string()});
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
    const std::string linked = ReadFile(ead);
    EXPECT_THAT(linked, HasSubstr("xlink:href=\"" + std::string(kWeb) + "/Archivaliensignatur/mets.xml\""));
    if (fixture.filename() != "EAD_DDB_Findbuch_max_1.2.xml") continue;
    EXPECT_THAT(linked, HasSubstr("<daoloc xlink:role=\"image_full\" xlink:href=\"Link_zum_Bild (freistehend, nicht "
                                  "in einem Viewer)\"/>"));
    EXPECT_THAT(linked,
                HasSubstr("<daoloc xlink:role=\"externer_viewer\" xlink:href=\"Link_zum_Viewer_im_Herkunftssystem\"/>"));
    EXPECT_THAT(linked, HasSubstr("<daoloc xlink:role=\"METS\" xlink:href=\"" + std::string(kWeb) +
                                  "/Archivaliensignatur/mets.xml\"/>"));
    EXPECT_EQ(linked.find("Link_zur_Metsdatei"), std::string::npos);
    EXPECT_EQ(MetsTitle(dir / "Bilder/Archivaliensignatur/mets.xml"), "Titel der Archivalie");
  }
}

// A Latin-1 finding aid reaches the page as the characters it holds, and
// everything the page does with that text reads it as such.
TEST(FindingAidShapes, Latin1FindingAidReadThroughThePage) {
  TempDir home;
  const fs::path file = kNumbered / "fr_an.xml";
  ASSERT_EQ(ReadFile(file).find("Saône"), std::string::npos);  // stored as Latin-1
  ProcessResult read = RunBrevantis(home.path(), {"call", "ReadEAD", json(file.string()).dump()});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const std::string text = json::parse(read.out).get<std::string>();
  EXPECT_THAT(text, HasSubstr("<unittitle>Département de Saône-et-Loire, 1801</unittitle>"));
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);  // no U+FFFD

  ProcessResult types = RunBrevantis(home.path(), {"call", "GetSignatureTypesPerString", json(text).dump()});
  EXPECT_EQ(json::parse(types.out), json({"Signatur", "cote"}));
  types = RunBrevantis(home.path(), {"ead", "types", file.string()});
  EXPECT_EQ(types.out, "Signatur\ncote\n");
  const ProcessResult title = RunBrevantis(home.path(), {"ead", "title", file.string(), "F1c 2"});
  EXPECT_EQ(title.out, "Département de Saône-et-Loire, 1802\n");

  // A merge of page texts writes the target in its own encoding again.
  TempDir dir;
  const std::string source = "<ead><c><did><unitid neu=\"é\">F1c 3</unitid></did></c></ead>";
  const ProcessResult merged = RunBrevantis(home.path(), {"call", "MergeEAD", json(source).dump(), json(text).dump(),
                                                          "\"\"", json((dir / "m.xml").string()).dump()});
  EXPECT_EQ(merged.out, "true\n") << merged.err;
  const std::string out = ReadFile(dir / "m.xml");
  EXPECT_THAT(out, HasSubstr("<unitid neu=\"\xE9\">F1c 3</unitid>"));
  EXPECT_THAT(out, HasSubstr("D\xE9partement de Sa\xF4ne-et-Loire, 1803"));
}

// A folder or an empty file where a finding aid is expected: a German
// message and a failure, never a crash and never a success.
TEST(FindingAidShapes, AFolderOrAnEmptyFileIsNoFindingAid) {
  TempDir home;
  TempDir dir;
  const fs::path folder = dir / "ordner.xml";
  fs::create_directories(folder);
  const fs::path empty = dir / "leer.xml";
  WriteFile(empty, "");
  const fs::path target = dir / "ziel.xml";
  WriteFile(target, "<ead><c><did><unitid>A</unitid></did></c></ead>");
  // The bound operation passes on the reader's notice; the commands say it
  // in German after the file's name.
  struct Case {
    fs::path path;
    std::string notice, reason;
  };
  for (const Case& c : {Case{folder, "Is a directory", " ist ein Ordner, keine Datei"},
                        Case{empty, "Die Findbuch-Datei ist leer: " + empty.string(), " ist leer"}}) {
    SCOPED_TRACE(c.path.string());
    ProcessResult r = RunBrevantis(home.path(), {"call", "ReadEAD", json(c.path.string()).dump()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "\"\"\n");
    EXPECT_THAT(r.err, HasSubstr(c.notice));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"ead", "types", c.path.string()}, {"ead", "title", c.path.string(), "A"}}) {
      r = RunBrevantis(home.path(), args);
      EXPECT_EQ(r.exitCode, 1) << args[1];
      EXPECT_THAT(r.err, HasSubstr("Findbuch kann nicht gelesen werden: "));
      EXPECT_THAT(r.err, HasSubstr(c.reason));
    }
    Image(dir / "Bilder/A/p1.jpg");
    r = Generate(home.path(), dir / "Bilder", c.path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("Findbuch aus eadpath konnte nicht gelesen werden: "));
    EXPECT_THAT(r.err, HasSubstr(c.reason));
    EXPECT_FALSE(fs::exists(dir / "Bilder/A/mets.xml"));

    r = RunBrevantis(home.path(), {"merge", "--source", c.path.string(), "--target", target.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(c.reason));
    EXPECT_EQ(ReadFile(target), "<ead><c><did><unitid>A</unitid></did></c></ead>");
  }
}

}  // namespace
}  // namespace brevantis::testing
