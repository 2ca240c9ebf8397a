#include "types/ead/validate.hpp"

#include <barrier>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "schema/schemas.hpp"
#include "testsupport/files.hpp"
#include "testsupport/fixtures.hpp"
#include "testsupport/process.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;

using testing::ProcessResult;
using testing::ReadFile;
using testing::RunHostTool;
using testing::TempDir;
using testing::WriteFile;
const std::string& kShared = testing::kPublicEad;
const std::string& kOwn = testing::kOwnEad;

struct Xmllint {
  int exitCode;
  std::string stderrText;
};

// The real xmllint, run in folder.
Xmllint RunXmllint(const fs::path& folder, const std::vector<std::string>& arguments) {
  const ProcessResult run = RunHostTool("/usr/bin/xmllint", arguments, "", folder);
  return {run.exitCode, run.err};
}

// Finding aids that exercise each exit code and error form.
const std::vector<std::string>& Cases() {
  static const std::vector<std::string> cases = {
      kShared + "EAD_DDB_Findbuch_min_1.2.xml",
      kShared + "EAD_DDB_Findbuch_max_1.2.xml",
      kShared + "EAD_DDB_Tektonik_min_1.2.xml",
      kOwn + "invalid_c_without_id.xml",
      kOwn + "not_well_formed.xml",
      kOwn + "linked_valid.xml",
      kOwn + "doctype_entities.xml",
      kOwn + "empty.xml",
  };
  return cases;
}

TEST(ValidateEadFiles, AgreesWithXmllintNooutSchema) {
  TempDir dir;
  const std::string schema = std::string(::brevantis::testing::SourceDir()) + "/schema/ead-ddb.xsd";
  for (const auto& file : Cases()) {
    SCOPED_TRACE(file);
    const Xmllint expected = RunXmllint(dir.path(), {"--noout", "--schema", schema, file});
    const ValidationReport report = ValidateEadFiles({file});
    EXPECT_EQ(report.exitCode, expected.exitCode);
    EXPECT_EQ(report.output, expected.stderrText);
  }
  // Several files: one summary line each, the exit code of the last failure.
  const std::vector<std::string> files = {Cases()[2], Cases()[4], Cases()[0]};
  const Xmllint expected = RunXmllint(dir.path(), {"--noout", "--schema", schema, files[0], files[1], files[2]});
  const ValidationReport report = ValidateEadFiles(files);
  EXPECT_EQ(report.exitCode, expected.exitCode);
  EXPECT_EQ(report.output, expected.stderrText);
}

TEST(ValidateEadFiles, LineNumbersBeyond65535) {
  // A unit without id on line 70,0xx: libxml2 keeps such lines only with the
  // options xmllint uses.
  TempDir dir;
  std::string text = ReadFile(kShared + "EAD_DDB_Findbuch_min_1.2.xml");
  const std::string unit = "<c level=\"file\" id=\"Identifier_der_Titelaufnahme\">";
  const size_t at = text.find(unit);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, unit.size(), std::string(70000, '\n') + "<c level=\"file\">");
  WriteFile(dir.path() / "lang.xml", text);
  const std::string schema = std::string(::brevantis::testing::SourceDir()) + "/schema/ead-ddb.xsd";
#ifdef _WIN32
  // xmllint under Wine knows the file by its Unix name: both read it by its
  // name in their working folder.
  const std::string file = "lang.xml";
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
#else
  const std::string file = (dir.path() / "lang.xml").string();
#endif
  const Xmllint expected = RunXmllint(dir.path(), {"--noout", "--schema", schema, file});
  ASSERT_NE(expected.stderrText.find(":700"), std::string::npos) << expected.stderrText;
  const ValidationReport report = ValidateEadFiles({file});
#ifdef _WIN32
  fs::current_path(before);
#endif
  EXPECT_EQ(report.exitCode, expected.exitCode);
  EXPECT_EQ(report.output, expected.stderrText);
}

TEST(ValidateEadFiles, MissingFileAsXmllintReportsIt) {
  TempDir dir;
  const std::string schema = std::string(::brevantis::testing::SourceDir()) + "/schema/ead-ddb.xsd";
  const Xmllint expected = RunXmllint(dir.path(), {"--noout", "--schema", schema, "nofile.xml"});
  const auto cwd = fs::current_path();
  fs::current_path(dir.path());
  const ValidationReport report = ValidateEadFiles({"nofile.xml"});
  fs::current_path(cwd);
  EXPECT_EQ(report.exitCode, expected.exitCode);
  EXPECT_EQ(report.output, expected.stderrText);
}

// The METS and MODS schemas in a folder, their imports from the web pointed
// at the copies beside them, for the real xmllint.
std::string MetsSchemaFolder(const fs::path& dir) {
  const std::string source = std::string(::brevantis::testing::SourceDir()) + "/schema/";
  for (const char* name : {"mets-mods.xsd", "mets.xsd", "mods-3-8.xsd", "xlink.xsd", "xml.xsd"}) {
    std::string text = ReadFile(source + name);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"http://www.loc.gov/standards/xlink/xlink.xsd",
                                                                       "xlink.xsd"},
                                   {"http://www.loc.gov/mods/xml.xsd", "xml.xsd"}})
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) text.replace(at, from.size(), to);
    WriteFile(dir / name, text);
  }
  return (dir / "mets-mods.xsd").string();
}

TEST(ValidateEadFiles, RecognizesMetsFilesAndAgreesWithXmllint) {
  TempDir dir;
  const std::string schema = MetsSchemaFolder(dir.path());
  const std::string fixtures = std::string(::brevantis::testing::SourceDir()) + "/tests/fixtures/mets/";
  struct Case {
    std::string file;
    int exitCode;
  };
  // The DFG-Viewer form validates; the legacy form is kept as it was, with
  // its schema errors (empty ID and CREATEDATE, TYPE="Individual", the
  // unqualified dateCreated, the attribute mods on fileSec, ...).
  const Case cases[] = {{fixtures + "dfg-viewer.xml", 0}, {fixtures + "init.xml", 3}, {fixtures + "batch/A.mets.xml", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Xmllint expected = RunXmllint(dir.path(), {"--noout", "--schema", schema, c.file});
    const ValidationReport report = ValidateEadFiles({c.file});
    EXPECT_EQ(expected.exitCode, c.exitCode) << expected.stderrText;
    EXPECT_EQ(report.exitCode, expected.exitCode);
    EXPECT_EQ(report.output, expected.stderrText);
  }
  // A finding aid and a METS file in one call: each against its own schemas.
  const ValidationReport both = ValidateEadFiles({kOwn + "linked_valid.xml", fixtures + "dfg-viewer.xml"});
  EXPECT_EQ(both.exitCode, 0) << both.output;
  EXPECT_EQ(both.output, kOwn + "linked_valid.xml validates\n" + fixtures + "dfg-viewer.xml validates\n");
}

TEST(ValidateMetsText, ChecksTheModsRecordsInsideMets) {
  const std::string valid = ReadFile(std::string(::brevantis::testing::SourceDir()) + "/tests/fixtures/mets/dfg-viewer.xml");
  ASSERT_EQ(ValidateMetsText(valid).exitCode, 0) << ValidateMetsText(valid).output;
  std::string wrongPoint = valid;
  const std::string start = "point=\"start\"";
  wrongPoint.replace(wrongPoint.find(start), start.size(), "point=\"middle\"");
  const ValidationReport report = ValidateMetsText(wrongPoint);
  EXPECT_EQ(report.exitCode, 3);
  ASSERT_EQ(report.errors.size(), 1u) << report.output;
  EXPECT_NE(report.errors[0].message.find("point"), std::string::npos) << report.output;
  EXPECT_EQ(report.errors[0].line, 21);
}

TEST(ValidateEadText, AgreesWithTheWorkerRequest) {
  // The worker's request: file_0.xsd, xlink.xsd and editor.xml side by side,
  // "--schema file_0.xsd --format editor.xml".
  TempDir dir;
  WriteFile(dir.path() / "file_0.xsd", schema::Builtin(schema::kEadDdb));
  WriteFile(dir.path() / "xlink.xsd", schema::Builtin(schema::kXlink));
  for (const auto& file : Cases()) {
    SCOPED_TRACE(file);
    const std::string text = ReadFile(file);
    WriteFile(dir.path() / "editor.xml", text);
    const Xmllint expected = RunXmllint(dir.path(), {"--schema", "file_0.xsd", "--format", "editor.xml"});
    const ValidationReport report = ValidateEadText(text);
    EXPECT_EQ(report.exitCode, expected.exitCode);
    EXPECT_EQ(report.output, expected.stderrText);
  }
}

TEST(ValidateEadText, WithoutTheXlinkSchemaTheProfileDoesNotCompile) {
  TempDir dir;
  WriteFile(dir.path() / "file_0.xsd", schema::Builtin(schema::kEadDdb));
  const std::string text = ReadFile(kShared + "EAD_DDB_Findbuch_min_1.2.xml");
  WriteFile(dir.path() / "editor.xml", text);
  const Xmllint expected = RunXmllint(dir.path(), {"--schema", "file_0.xsd", "--format", "editor.xml"});
  ASSERT_EQ(expected.exitCode, 5);
  const ValidationReport report = ValidateEadTextWith(text, schema::Builtin(schema::kEadDdb), "");
  EXPECT_EQ(report.exitCode, 5);
  EXPECT_EQ(report.output, expected.stderrText);
  EXPECT_TRUE(report.errors.empty());
}

TEST(ValidateEadText, ReportsTheMissingIdAtTheLineOfTheUnit) {
  const ValidationReport report = ValidateEadText(ReadFile(kOwn + "invalid_c_without_id.xml"));
  EXPECT_EQ(report.exitCode, 3);
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.errors[0].file, "editor.xml");
  EXPECT_EQ(report.errors[0].line, 39);
  EXPECT_NE(report.errors[0].message.find("'id' is required"), std::string::npos) << report.errors[0].message;
  EXPECT_EQ(ToJson(report)["errors"][0]["line"], 39);
}

// The page's text is Unicode whatever its declaration names: a value quoted
// in a message comes out as the characters it holds.
TEST(ValidateEadText, ReadsTheTextAsUnicode) {
  std::string text = ReadFile(kShared + "EAD_DDB_Findbuch_min_1.2.xml");
  text.replace(text.find("encoding=\"UTF-8\""), 16, "encoding=\"ISO-8859-1\"");
  text.replace(text.find("audience=\"external\""), 19, "audience=\"\xC3\xBC\"");
  const ValidationReport report = ValidateEadText(text);
  EXPECT_EQ(report.exitCode, 3);
  EXPECT_NE(report.output.find("The value '\xC3\xBC' is not an element of the set"), std::string::npos) << report.output;
}

// The first schema a process compiles sets up the parser's built-in types.
// Validations started at the same moment (two windows, say) must set them up
// once: twice leaks one set and races on the other (the sanitizer build
// reports the leak when the process ends).
TEST(ValidateEadText, ValidationsStartedTogetherAllValidate) {
  const std::string text = ReadFile(kShared + "EAD_DDB_Findbuch_min_1.2.xml");
  constexpr int kTogether = 8;
  std::barrier start(kTogether);
  std::vector<int> exitCodes(kTogether, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kTogether; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      exitCodes[i] = ValidateEadText(text).exitCode;
    });
  for (auto& thread : threads) thread.join();
  for (int code : exitCodes) EXPECT_EQ(code, 0);
}

TEST(ValidateEadText, ValidAndNotWellFormed) {
  const ValidationReport valid = ValidateEadText(ReadFile(kShared + "EAD_DDB_Findbuch_min_1.2.xml"));
  EXPECT_EQ(valid.exitCode, 0);
  EXPECT_TRUE(valid.errors.empty());
  EXPECT_EQ(valid.output, "editor.xml validates\n");

  const ValidationReport broken = ValidateEadText("<ead><c></ead>");
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_TRUE(broken.errors.empty());  // a failure, not a list of validation errors
  EXPECT_NE(broken.output.find("editor.xml:1: parser error : Opening and ending tag mismatch"), std::string::npos);
}

TEST(ValidateEadText, LoadsNothingFromOutside) {
  // An external entity naming a local file is never read.
  const std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE ead [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n"
      "<ead xmlns=\"urn:isbn:1-931666-22-9\">&x;</ead>\n";
  const ValidationReport report = ValidateEadText(text);
  EXPECT_EQ(report.output.find(ReadFile("/etc/hostname").substr(0, 4)), std::string::npos);
  EXPECT_EQ(report.exitCode, 3);
}

// The validator reads outside text with its own parser: one long entity used
// many times is refused there as in the finding-aid reader, from memory and
// from a file, in element content and in attribute values.
TEST(ValidateEadText, RefusesOneEntityRepeatedBeyondTheLimit) {
  const std::string declaration = "<!DOCTYPE ead [<!ENTITY big \"" + std::string(20000, 'x') + "\">]>";
  auto finding = [&](const std::string& use, int times) {
    std::string text = declaration + "<ead xmlns=\"urn:isbn:1-931666-22-9\"><archdesc level=\"fonds\"><dsc>";
    for (int i = 0; i < times; ++i)
      text += "<c level=\"file\"><did><unitid>U" + std::to_string(i) + "</unitid>" + use + "</did></c>";
    return text + "</dsc></archdesc></ead>";
  };
  struct Case {
    std::string name, use;
    int times;
    bool refused;
  };
  const TempDir dir;
  const std::string reason = "Das Findbuch wird nicht verarbeitet: seine Entitäten stehen für mehr als ";
  for (const Case& c : std::vector<Case>{
           {"content", "<unittitle>&big;</unittitle>", 2000, true},
           {"attribute", "<unittitle label=\"&big;\">t</unittitle>", 2000, true},
           {"attribute, a few uses", "<unittitle label=\"&big;\">t</unittitle>", 20, false},
       }) {
    const std::string text = finding(c.use, c.times);
    const fs::path file = dir.path() / "findbuch.xml";
    WriteFile(file, text);
    for (const ValidationReport& report : {ValidateEadText(text), ValidateEadFile(file.string())}) {
      if (c.refused) {
        EXPECT_EQ(report.exitCode, 1) << c.name;
        EXPECT_NE(report.output.find(reason), std::string::npos) << c.name << ": " << report.output.substr(0, 300);
        EXPECT_LT(report.output.size(), 2000u) << c.name;
      } else {
        EXPECT_EQ(report.output.find(reason), std::string::npos) << c.name;
        EXPECT_NE(report.exitCode, 1) << c.name << ": " << report.output.substr(0, 300);
      }
    }
  }
}

TEST(ReadValidationErrors, SplitsLinesAsThePageDoes) {
  const auto errors = ReadValidationErrors(
      "editor.xml:12: element c: Schemas validity error : Element 'c': x: y.\n"
      "just a line\n"
      "editor.xml validates\n"
      "editor.xml fails to validate\n");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].file, "editor.xml");
  EXPECT_EQ(errors[0].line, 12);
  EXPECT_EQ(errors[0].message, "element c: Schemas validity error : Element 'c': x: y.");
  EXPECT_EQ(errors[1].message, "just a line");
  EXPECT_FALSE(errors[1].line.has_value());
  EXPECT_TRUE(ReadValidationErrors("").empty());
}

}  // namespace
}  // namespace brevantis
