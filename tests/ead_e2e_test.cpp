// Finding aids through the real executable: validation against the real
// xmllint, merge, signature types and titles, the bound operations.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/run_brevantis.hpp"
#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis::testing {
namespace {

// Starts the program as a child process with a temporary directory and compares its exit code,
// standard output, standard error and written files with exact expectations. Command line
// subcommands take plain arguments, while operations reached through `call` take and return JSON,
// so texts and paths are dumped on the way in and parsed on the way out. Results are expected on
// standard output and notices or errors on standard error. Fixtures are read from the source tree;
// whatever a merge may overwrite is first written into a temporary directory. The tests share no
// written files, so they can run in any order.
const std::string kPublic = std::string(::brevantis::testing::SourceDir()) + "/tests/fixtures/ead/public/";
const std::string kOwn = std::string(::brevantis::testing::SourceDir()) + "/tests/fixtures/ead/";
const std::string kSchema = std::string(::brevantis::testing::SourceDir()) + "/schema/ead-ddb.xsd";

// Expected values come from a live xmllint run over the same file list, not from literals, so the
// messages may differ between libxml2 installations as long as both sides agree.
TEST(EadE2E, ValidateSaysWhatXmllintSays) {
  TempDir home;
  // Each inner list is one command line. The longer ones matter because a single exit code must
  // then stand for several files with different outcomes, and the messages must come in the same
  // order as the files.
  const std::vector<std::vector<std::string>> runs = {
      {kPublic + "EAD_DDB_Findbuch_min_1.2.xml"},
      {kPublic + "EAD_DDB_Findbuch_max_1.2.xml"},
      {kPublic + "EAD_DDB_Tektonik_min_1.2.xml"},
      {kOwn + "invalid_c_without_id.xml"},
      {kOwn + "not_well_formed.xml"},
      {kOwn + "linked_valid.xml", kOwn + "not_well_formed.xml", kPublic + "EAD_DDB_Tektonik_min_1.2.xml"},
      {kPublic + "EAD_DDB_Tektonik_min_1.2.xml", kPublic + "EAD_DDB_Findbuch_min_1.2.xml"},
  };
  for (const auto& files : runs) {
    SCOPED_TRACE(files.front());
    std::vector<std::string> xmllintArgs = {"--noout", "--schema", kSchema};
    xmllintArgs.insert(xmllintArgs.end(), files.begin(), files.end());
    // Needs xmllint installed at exactly this path; the program's own answer is judged against
    // this result.
    const ProcessResult expected = RunProcess("/usr/bin/xmllint", xmllintArgs);
    std::vector<std::string> args = {"validate"};
    args.insert(args.end(), files.begin(), files.end());
    const ProcessResult actual = RunBrevantis(home.path(), args);
    EXPECT_EQ(actual.exitCode, expected.exitCode);
    EXPECT_EQ(actual.err, expected.err);
    EXPECT_EQ(actual.out, "");
  }
  // Anchors the comparison above to a known value. Exit code 3 is xmllint's code for a document
  // that fails its schema, so this shows that the schema loads and that a lone file in the list
  // really fails validation, not merely that both sides agree on something.
  EXPECT_EQ(RunProcess("/usr/bin/xmllint", {"--noout", "--schema", kSchema, kPublic + "EAD_DDB_Tektonik_min_1.2.xml"}).exitCode,
            3);
}

TEST(EadE2E, ValidateEADAnswersTheWorkersResult) {
  TempDir home;
  const std::string text = ReadFile(kOwn + "invalid_c_without_id.xml");
  // The operation receives the document's text, not its path. That is why the answer below names
  // editor.xml instead of the fixture file.
  const ProcessResult result = RunBrevantis(home.path(), {"call", "ValidateEAD", nlohmann::json(text).dump()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto answer = nlohmann::json::parse(result.out);
  // Two exit codes are in play: the process ends with 0 because the operation did its work, while
  // the 3 inside the answer is the verdict on the document.
  EXPECT_EQ(answer["exitCode"], 3);
  // Must stop the test on failure, since the next lines index element 0 of a const array. The raw
  // output has two lines, but the closing "fails to validate" line does not count as an error,
  // which leaves one.
  ASSERT_EQ(answer["errors"].size(), 1u);
  EXPECT_EQ(answer["errors"][0]["file"], "editor.xml");
  // Tied to the fixture's layout: adding or removing a line above the faulty element changes this
  // number here and in the output text below.
  EXPECT_EQ(answer["errors"][0]["line"], 39);
  EXPECT_EQ(answer["output"],
            "editor.xml:39: element c: Schemas validity error : Element '{urn:isbn:1-931666-22-9}c': The attribute "
            "'id' is required but missing.\neditor.xml fails to validate\n");
}

TEST(EadE2E, MergeWritesTheTargetOrTheChosenFile) {
  TempDir dir;
  // Source and target share the signature "X 1" and the type "neu". Only the target has an id and
  // a title, so their presence in the result shows that the target's structure is kept.
  WriteFile(dir / "source.xml", "<ead><c><did><unitid type=\"neu\">X 1</unitid></did></c></ead>");
  const std::string target = "<ead><c id=\"a\"><did><unitid type=\"neu\">X 1</unitid><unittitle>T</unittitle></did></c></ead>";
  WriteFile(dir / "target.xml", target);
  // The written form is fixed to the byte: a declaration although the target had none, CRLF line
  // ends, one tab per level and no line end after the root.
  const std::string merged =
      "<?xml version=\"1.0\"?>\r\n<ead>\r\n\t<c id=\"a\">\r\n\t\t<did>\r\n\t\t\t<unitid type=\"neu\">X 1</unitid>\r\n"
      "\t\t\t<unittitle>T</unittitle>\r\n\t\t</did>\r\n\t</c>\r\n</ead>";

  ProcessResult out = RunBrevantis(dir.path(), {"merge", "--source", (dir / "source.xml").string(), "--target",
                                                (dir / "target.xml").string(), "--type", "neu", "--out",
                                                (dir / "merged.xml").string()});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  EXPECT_EQ(out.out, "1 Signatur übernommen\nFindbuch geschrieben nach: " + (dir / "merged.xml").string() + "\n");
  EXPECT_EQ(ReadFile(dir / "merged.xml"), merged);
  // With --out the target must stay untouched. The next run relies on this, because it merges into
  // the same file again and expects the same result.
  EXPECT_EQ(ReadFile(dir / "target.xml"), target);

  out = RunBrevantis(dir.path(), {"merge", "--source", (dir / "source.xml").string(), "--target",
                                  (dir / "target.xml").string(), "--type", "neu"});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  // Without --out the target file itself is replaced.
  EXPECT_EQ(ReadFile(dir / "target.xml"), merged);

  WriteFile(dir / "broken.xml", "<ead><c></ead>");
  out = RunBrevantis(dir.path(), {"merge", "--source", (dir / "source.xml").string(), "--target",
                                  (dir / "broken.xml").string()});
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_NE(out.err.find("Zusammenführen fehlgeschlagen"), std::string::npos) << out.err;
  // The end tags do not match, so the target cannot be parsed. It must still hold its old bytes,
  // as a failed merge may not truncate or rewrite it.
  EXPECT_EQ(ReadFile(dir / "broken.xml"), "<ead><c></ead>");
}

TEST(EadE2E, ATargetMergedInPlaceStaysReadable) {
  // The target has a declaration and a comment in front of its root; once
  // replaced by the merge it must still be XML to every reader.
  TempDir dir;
  const std::string target = (dir / "target.xml").string();
  // Works on a copy, since a merge without --out overwrites its target and would otherwise change
  // the fixture.
  WriteFile(target, ReadFile(kPublic + "EAD_DDB_Findbuch_min_1.2.xml"));
  WriteFile(dir / "none.xml", "<ead><c><did><unitid>Gibt es nicht</unitid></did></c></ead>");
  WriteFile(dir / "source.xml", "<ead><c><did><unitid neu=\"ja\">Archivaliensignatur</unitid></did></c></ead>");

  ProcessResult out = RunBrevantis(dir.path(), {"merge", "--source", (dir / "none.xml").string(), "--target", target});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  // Finding no match is not a failure: the exit code is 0 and the file is written all the same, so
  // the checks below look at a newly serialised file.
  EXPECT_EQ(out.out, "Keine Signaturen übernommen: keine passende Signatur im Zielfindbuch gefunden\n"
                     "Findbuch geschrieben nach: " + target + "\n");
  EXPECT_TRUE(ReadFile(target).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!--"));
  // Without a schema xmllint checks only well-formedness; the profile is checked by the validate
  // call that follows.
  EXPECT_EQ(RunProcess("/usr/bin/xmllint", {"--noout", target}).exitCode, 0);
  out = RunBrevantis(dir.path(), {"validate", target});
  EXPECT_EQ(out.exitCode, 0) << out.err;
  out = RunBrevantis(dir.path(), {"call", "ReadEAD", nlohmann::json(target).dump()});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  // Parsing undoes the JSON escaping, so this compares the operation's text with the file byte for
  // byte, CRLF line ends included.
  EXPECT_EQ(nlohmann::json::parse(out.out), ReadFile(target));

  // A second merge reads the merged file and moves an identifier.
  out = RunBrevantis(dir.path(), {"merge", "--source", (dir / "source.xml").string(), "--target", target});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  // The identifier's text is the same as the one it is matched by. The extra attribute makes the
  // source's element recognisable, so finding it shows that the element itself was carried over.
  EXPECT_NE(ReadFile(target).find("<unitid neu=\"ja\">Archivaliensignatur</unitid>"), std::string::npos);
  EXPECT_EQ(RunProcess("/usr/bin/xmllint", {"--noout", target}).exitCode, 0);
}

TEST(EadE2E, AMergedFindingAidStaysValid) {
  // EAD allows a unitid only in the did: the carried identifier takes the
  // place of the one it matches there.
  TempDir dir;
  const std::string target = (dir / "target.xml").string();
  WriteFile(target, ReadFile(kPublic + "EAD_DDB_Findbuch_min_1.2.xml"));
  WriteFile(dir / "source.xml", "<ead><c><did><unitid>Archivaliensignatur</unitid></did></c></ead>");
  ProcessResult out = RunBrevantis(dir.path(), {"merge", "--source", (dir / "source.xml").string(), "--target", target});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  EXPECT_EQ(out.out, "1 Signatur übernommen\nFindbuch geschrieben nach: " + target + "\n");
  out = RunBrevantis(dir.path(), {"validate", target});
  EXPECT_EQ(out.exitCode, 0) << out.err;
  // The literal runs from the opening did to the unittitle without a gap, so a second identifier
  // left between them, or one placed after the title, would fail the test. The tabs fix the
  // nesting depth as well.
  EXPECT_NE(ReadFile(target).find("<did>\r\n\t\t\t\t\t\t<unitid>Archivaliensignatur</unitid>\r\n\t\t\t\t\t\t<unittitle>"),
            std::string::npos)
      << ReadFile(target);

  // The bound operation tells the count as a notice.
  out = RunBrevantis(dir.path(), {"call", "MergeEAD", nlohmann::json(ReadFile(dir / "source.xml")).dump(),
                                  nlohmann::json(ReadFile(target)).dump(), "\"\"",
                                  nlohmann::json((dir / "m.xml").string()).dump()});
  // The result is a bare JSON boolean on standard output; the count travels separately on standard
  // error.
  EXPECT_EQ(out.out, "true\n");
  EXPECT_NE(out.err.find("1 Signatur übernommen"), std::string::npos) << out.err;
}

TEST(EadE2E, TypesAndTitles) {
  TempDir home;
  ProcessResult out = RunBrevantis(home.path(), {"ead", "types", kOwn + "layout_default_ns.xml"});
  EXPECT_EQ(out.exitCode, 0);
  // One type per line, and the order is part of the expectation.
  EXPECT_EQ(out.out, "Altsignatur\nSignatur\n");

  out = RunBrevantis(home.path(), {"ead", "types", kPublic + "EAD_DDB_Findbuch_min_1.2.xml"});
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.out, "Signatur\n");
  // The hint goes to standard error with exit code 0, so a script reading standard output gets
  // nothing but type names.
  EXPECT_NE(out.err.find("Keine weiteren Signaturtypen gefunden"), std::string::npos);

  out = RunBrevantis(home.path(), {"ead", "title", kOwn + "layout_prefixed.xml", "P 1"});
  EXPECT_EQ(out.exitCode, 0);
  // The title holds both kinds of quotation marks and must be printed as it is, without escaping
  // or added quotes.
  EXPECT_EQ(out.out, "Akte \"eins\" mit 'Apostroph'\n");

  // "Andere" is not among the two types this file yields above. A title that is not found gives
  // exit code 1 and no output, not an empty line.
  out = RunBrevantis(home.path(), {"ead", "title", kOwn + "layout_default_ns.xml", "A 1", "Andere"});
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.out, "");

  out = RunBrevantis(home.path(), {"ead", "types", kOwn + "not_well_formed.xml"});
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_NE(out.err.find("Findbuch kann nicht gelesen werden"), std::string::npos);
}

TEST(EadE2E, BoundOperationsAndTheirNotices) {
  TempDir home;
  ProcessResult out = RunBrevantis(home.path(), {"call", "ReadEAD", nlohmann::json(kOwn + "layout_no_ns.xml").dump()});
  ASSERT_EQ(out.exitCode, 0);
  EXPECT_EQ(nlohmann::json::parse(out.out), ReadFile(kOwn + "layout_no_ns.xml"));

  out = RunBrevantis(home.path(), {"call", "ReadEAD", "\"/nonexistent/findbuch.xml\""});
  EXPECT_EQ(out.out, "\"\"\n");
  // A file that cannot be opened is reported as a message event on standard error, next to the
  // answer on standard output.
  EXPECT_NE(out.err.find("\"event\":\"message\""), std::string::npos) << out.err;

  out = RunBrevantis(home.path(), {"call", "GetSignatureTypesPerString",
                                   nlohmann::json(ReadFile(kOwn + "layout_default_ns.xml")).dump()});
  // Two plain strings in braces become a JSON array. The nested braces of the config below become
  // objects instead, because there each element is a pair starting with a string.
  EXPECT_EQ(nlohmann::json::parse(out.out), nlohmann::json({"Altsignatur", "Signatur"}));
  EXPECT_NE(out.err.find("Signaturtypen erfolgreich abgerufen"), std::string::npos);

  const nlohmann::json config = {{"config", {{"ead", ""}}}, {"name", "x"}};
  out = RunBrevantis(home.path(), {"call", "GetSignatureTypes", config.dump()});
  EXPECT_EQ(nlohmann::json::parse(out.out), nlohmann::json::array());
  EXPECT_NE(out.err.find("Findbuch noch nicht geladen"), std::string::npos);

  out = RunBrevantis(home.path(), {"call", "GetXSD_XLINK"});
  EXPECT_EQ(nlohmann::json::parse(out.out), ReadFile(std::string(::brevantis::testing::SourceDir()) + "/schema/xlink.xsd"));
  EXPECT_EQ(RunBrevantis(home.path(), {"call", "GetTitle", "\"A 1\""}).out, "\"Signature1\"\n");
  EXPECT_EQ(RunBrevantis(home.path(), {"call", "GetEadError"}).out, "\"\"\n");

  TempDir dir;
  out = RunBrevantis(home.path(), {"call", "MergeEAD", "\"\"", "\"<a><b/></a>\"", "\"\"",
                                   nlohmann::json((dir / "m.xml").string()).dump()});
  EXPECT_EQ(out.out, "true\n");
  EXPECT_NE(out.err.find("Daten werden verarbeitet... bitte warten"), std::string::npos) << out.err;
  // The empty element comes back as a start and end tag pair, with the same CRLF and tab layout as
  // a merge from the command line.
  EXPECT_EQ(ReadFile(dir / "m.xml"), "<?xml version=\"1.0\"?>\r\n<a>\r\n\t<b></b>\r\n</a>");
  // The source is cut off inside a tag. The output path differs from the previous merge, so the
  // check that no file exists cannot be confused by m.xml.
  out = RunBrevantis(home.path(), {"call", "MergeEAD", "\"<x\"", "\"<a/>\"", "\"\"",
                                   nlohmann::json((dir / "n.xml").string()).dump()});
  EXPECT_EQ(out.out, "false\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "n.xml"));
}


TEST(EadE2E, OperationsOnANamedFileReadItThereAndSayWhenTheyCannot) {
  TempDir home;
  // Takes the arguments by value because it puts "call" in front of them. All calls use the same
  // home directory, which the saving checks at the end depend on: one call stores a configuration
  // and a later one reads it back.
  auto call = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "call");
    return RunBrevantis(home.path(), args);
  };
  const auto quoted = [](const std::string& path) { return nlohmann::json(path).dump(); };

  ProcessResult out = call({"GetSignatureTypesOfFile", quoted(kOwn + "layout_default_ns.xml")});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  EXPECT_EQ(nlohmann::json::parse(out.out), nlohmann::json({"Altsignatur", "Signatur"}));
  EXPECT_NE(out.err.find("Signaturtypen erfolgreich abgerufen"), std::string::npos);
  out = call({"GetSignatureTypesOfFile", quoted(kOwn + "not_well_formed.xml")});
  // Failure is answered with null, which a caller can tell apart from a list of types.
  EXPECT_EQ(nlohmann::json::parse(out.out), nullptr);
  EXPECT_NE(out.err.find("\"event\":\"message\""), std::string::npos) << out.err;

  // What a chosen file is, before anything is done with it: name, size,
  // whether it is a finding aid, else why not (with the line of a parse error).
  out = call({"InspectFindingAidFile", quoted(kOwn + "layout_default_ns.xml")});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  nlohmann::json kind = nlohmann::json::parse(out.out);
  EXPECT_EQ(kind["isEad"], true);
  EXPECT_EQ(kind["name"], "layout_default_ns.xml");
  EXPECT_EQ(kind["size"], std::filesystem::file_size(kOwn + "layout_default_ns.xml"));
  EXPECT_EQ(kind["reason"], "");
  // Well-formed XML with another root element: the reason given names that root, unlike the reason
  // for a file that is no XML at all.
  kind = nlohmann::json::parse(call({"InspectFindingAidFile", quoted(std::string(::brevantis::testing::SourceDir()) + "/tests/fixtures/mets/dfg-viewer.xml")}).out);
  EXPECT_EQ(kind["isEad"], false);
  EXPECT_EQ(kind["root"], "mets");
  EXPECT_EQ(kind["reason"], "Die Datei „dfg-viewer.xml“ ist XML, aber kein EAD-Findbuch (Wurzelelement mets).");
  kind = nlohmann::json::parse(call({"InspectFindingAidFile", quoted(kOwn + "not_well_formed.xml")}).out);
  // The line at which the parser gives up, so it moves when the fixture is edited above that
  // point.
  EXPECT_EQ(kind["line"], 43);
  kind = nlohmann::json::parse(call({"InspectFindingAidText", quoted("Signatur;Titel\n"), quoted("liste.csv")}).out);
  EXPECT_EQ(kind["reason"], "Die Datei „liste.csv“ ist keine XML-Datei.");
  // Counted on the decoded text, not its JSON form: 8 for "Signatur", 1 for the semicolon, 5 for
  // "Titel" and 1 for the line feed make 15.
  EXPECT_EQ(kind["size"], 15);

  // The counted signature types: every unit with a signature, and per type.
  out = call({"GetSignatureTypeCountsOfFile", quoted(kOwn + "layout_default_ns.xml")});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  const nlohmann::json counted = nlohmann::json::parse(out.out);
  EXPECT_EQ(counted["types"], nlohmann::json({"Altsignatur", "Signatur"}));
  EXPECT_GT(counted["units"]["Signatur"].get<int>(), 0);
  EXPECT_GT(counted["units"]["Altsignatur"].get<int>(), 0);

  // The preset from the file equals the preset from its text, and the
  // answer leaves the "ead" setting as it came.
  const std::string batch = std::string(::brevantis::testing::SourceDir()) + "/tests/fixtures/mets/batch/findbuch.xml";
  TempDir images;
  // The folders stay empty. Each name contains the underscore that is expected as quvdivider
  // below.
  for (const char* folder : {"Best_A", "Best_x", "Best_C"}) std::filesystem::create_directory(images / folder);
  // Starts from the program's own new configuration, so only the settings this test needs are
  // overwritten.
  nlohmann::json config = nlohmann::json::parse(call({"CreateNewConfig"}).out);
  config["config"]["imagefolder"] = images.path().string();
  config["config"]["internetdir"] = "https://example.org/bilder";
  config["config"]["ead"] = "";
  out = call({"GetAssertionsWithEADFile", config.dump(), quoted(batch)});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  nlohmann::json fromFile = nlohmann::json::parse(out.out);
  EXPECT_EQ(fromFile["config"]["ead"], "");
  EXPECT_EQ(fromFile["config"]["quvdivider"], "_");
  // A copy, because config itself is used again below with its "ead" setting unchanged.
  nlohmann::json withText = config;
  withText["config"]["ead"] = ReadFile(batch);
  nlohmann::json fromText = nlohmann::json::parse(call({"GetAssertions", withText.dump()}).out);
  // The text variant is given the whole finding aid in this setting. Resetting it leaves only the
  // determined values to compare, so the equality below covers everything else.
  fromText["config"]["ead"] = "";
  EXPECT_EQ(fromFile, fromText);

  // A file that cannot be read is told, and no success follows it.
  out = call({"GetAssertionsWithEADFile", config.dump(), quoted("/nonexistent/findbuch.xml")});
  // The process still ends with 0 here; the failure shows only in the events, after the notice
  // that the work has started.
  ASSERT_EQ(out.exitCode, 0) << out.err;
  EXPECT_NE(out.err.find("Starte Ermittlung Vorbelegung"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("\"level\":\"error\""), std::string::npos) << out.err;
  EXPECT_EQ(out.err.find("Ermittlung Vorbelegung erfolgreich"), std::string::npos) << out.err;

  // Saving stores the file's text; a file that cannot be read stores nothing
  // and is not reported as saved.
  out = call({"NewConfigWithEADFile", config.dump(), quoted("/nonexistent/findbuch.xml")});
  EXPECT_EQ(out.out, "false\n");
  EXPECT_NE(out.err.find("\"event\":\"message\""), std::string::npos) << out.err;
  // Has to run before the successful save, while the shared home should hold no configuration.
  // Both null and an empty list count as none.
  const nlohmann::json none = nlohmann::json::parse(call({"GetConfigs"}).out);
  EXPECT_TRUE(none.is_null() || none.empty()) << none.dump();
  out = call({"NewConfigWithEADFile", config.dump(), quoted(batch)});
  EXPECT_EQ(out.out, "true\n") << out.err;
  const nlohmann::json stored = nlohmann::json::parse(call({"GetConfigs"}).out);
  // Exactly one entry shows that the failed attempt left nothing behind, and stopping here
  // protects the access to element 0.
  ASSERT_EQ(stored.size(), 1u);
  // The configuration was sent without the finding aid's text, so the stored text can only have
  // come from the named file.
  EXPECT_EQ(stored[0]["config"]["ead"], ReadFile(batch));
}

}  // namespace
}  // namespace brevantis::testing
