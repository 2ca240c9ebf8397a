/*
 * Exercises the METS document through its public calls: a case builds a Mets, runs Init for one of
 * the two formats, adds agents, files, divisions or links, and compares the serialized text or the
 * records with what is expected. Two cases compare the whole output with fixture files under the
 * source directory; others search for fragments whose leading newline and blanks pin the nesting
 * depth as well as the content. Fresh() supplies a bare legacy document and ViewerUnit() a filled
 * DFG-Viewer one, made anew at every call, so no state passes between cases. The last cases write
 * into a temporary directory and look at what is left there.
 */
#include "types/mets/mets.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::TempDir;
using testing::Utf8;

// The legacy form: the older bytes, kept for systems that expect them.
Mets Fresh() {
  Mets doc;
  // Init's default argument is the DFG-Viewer form, so the legacy one has to be named.
  doc.Init(MetsFormat::Legacy);
  return doc;
}

TEST(Mets, InitSerializesTheSkeletonByteForByte) {
  const std::string expected = ReadFile(fs::path(::brevantis::testing::SourceDir()) / "tests/fixtures/mets/init.xml");
  // An empty fixture is reported here as such, and not as one large text difference below.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Fresh().Serialize(), expected);
}

TEST(Mets, InitForgetsEverythingAddedBefore) {
  Mets doc = Fresh();
  // Fills three separate places, a file group, the structural links and a header agent, so that a
  // list Init failed to empty would show in the full text.
  doc.AddFile(1, "5", "http://x/a.jpg", "DEFAULT");
  doc.AddStructLink("LOG", "ID_0000000001");
  doc.AddArchivist("A");
  doc.Init(MetsFormat::Legacy);
  EXPECT_EQ(doc.Serialize(), Fresh().Serialize());
}

TEST(Mets, PadNumberWithZero) {
  // The minimum of ten characters counts the sign: -5 becomes "-" and nine digits, with the zeros
  // between sign and number. 2147483647 already has ten digits and gets no padding.
  const std::pair<int, std::string> cases[] = {
      {0, "0000000000"},          {7, "0000000007"},         {12, "0000000012"},
      {1234567890, "1234567890"}, {2147483647, "2147483647"}, {-5, "-000000005"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(PadNumberWithZero(n), text) << n;
}

TEST(Mets, AddFileChoosesIdentifierByUseAndGroupByExactUse) {
  Mets doc = Fresh();
  doc.AddFile(12, "100", "http://h/p.jpg", "DEFAULT");
  doc.AddFile(12, "100", "http://h/p.jpg", "DOWNLOAD");
  doc.AddFile(3, "9", "http://h/q.jpg", "default");  // no group has this USE
  const auto& groups = doc.FileSec.FileGrps;
  // ASSERT and not EXPECT where a size guards an index: the lines after it would otherwise read
  // past the end of the list.
  ASSERT_EQ(groups.size(), 5u);
  ASSERT_EQ(groups[0].Files.size(), 1u);
  EXPECT_EQ(groups[0].Files[0].ID, "FID_0000000012_DEF");
  ASSERT_EQ(groups[4].Files.size(), 1u);
  EXPECT_EQ(groups[4].Files[0].ID, "FID_0000000012_DLT");
  // With five groups, one file in the first and one in the last, nothing may remain for the third
  // call: a USE that differs only in letter case adds neither a file nor a group.
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(groups[i].Files.empty());

  const std::string xml = doc.Serialize();
  // The fragment runs on into the next group to show that the legacy form keeps a group without
  // files, written on one line.
  EXPECT_NE(xml.find("\n    <mets:fileGrp ID=\"mets-fgrp-def\" USE=\"DEFAULT\">\n"
                     "      <mets:file ID=\"FID_0000000012_DEF\" MIMETYPE=\"image/jpeg\" SIZE=\"100\">\n"
                     "        <mets:FLocat LOCTYPE=\"URL\" xlink:href=\"http://h/p.jpg\"></mets:FLocat>\n"
                     "      </mets:file>\n"
                     "    </mets:fileGrp>\n"
                     "    <mets:fileGrp ID=\"mets-fgrp-max\" USE=\"MAX\"></mets:fileGrp>\n"),
            std::string::npos)
      << xml;
}

TEST(Mets, PagesSectionsAndLinks) {
  Mets doc = Fresh();
  doc.AddMonograph("LOG", "Akte & Co", "1");
  // The answered identifier can be ignored here: in the legacy form it is the name itself, which
  // the link below uses as its source.
  doc.AddSection("Teil 1", "1");
  doc.AddDivSub(12, 12, {"def", "dlt"});
  doc.AddStructLink("Teil 1", PageID(12));
  const std::string xml = doc.Serialize();
  // The two levels of mets:div write their first attributes in opposite order, TYPE before ID
  // outside and ID before TYPE inside.
  EXPECT_NE(xml.find("\n    <mets:div TYPE=\"monograph\" ID=\"LOG\" ADMID=\"mets-amd-00001\" "
                     "DMDID=\"mets-dmd-00001\" LABEL=\"Akte &amp; Co\" ORDER=\"1\">\n"
                     "      <mets:div ID=\"Teil 1\" TYPE=\"section\" LABEL=\"Teil 1\" ORDER=\"1\"></mets:div>\n"
                     "    </mets:div>\n"),
            std::string::npos)
      << xml;
  // No file was added in this case: the fptr entries follow from the short names alone, "def"
  // giving the suffix _DEF that AddFile also uses. Empty attributes such as ID="" belong to the
  // legacy text.
  EXPECT_NE(xml.find("\n    <mets:div TYPE=\"physSequence\" ID=\"\" ADMID=\"\" DMDID=\"\" LABEL=\"\" ORDER=\"\">\n"
                     "      <mets:div ID=\"ID_0000000012\" TYPE=\"page\" LABEL=\"\" ORDER=\"12\">\n"
                     "        <mets:fptr FILEID=\"FID_0000000012_DEF\"></mets:fptr>\n"
                     "        <mets:fptr FILEID=\"FID_0000000012_DLT\"></mets:fptr>\n"
                     "      </mets:div>\n"
                     "    </mets:div>\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("\n  <mets:structLink>\n"
                     "    <mets:smLink xlink:from=\"Teil 1\" xlink:to=\"ID_0000000012\"></mets:smLink>\n"
                     "  </mets:structLink>\n</mets:mets>"),
            std::string::npos)
      << xml;
  // A new monograph replaces the logical division with its sections.
  doc.AddMonograph("LOG", "x", "2");
  EXPECT_TRUE(doc.StructMaps[0].Div.Divs.empty());
}

TEST(Mets, HeaderRightsAndAccessCondition) {
  Mets doc = Fresh();
  doc.AddArchivist("Erika");
  doc.AddCreator("Max");
  doc.AddOwner("Archiv A & B");
  doc.AddOwnerContact("mailto:a@b");
  doc.AddOwnerLogo("http://l/logo.png");
  doc.AddOwnerSiteURL("http://l/");
  doc.AddAccessCondition("CC-BY");
  doc.SetTitle("Akte \"7\"");
  const std::string xml = doc.Serialize();
  // Each fragment starts and ends with a newline, so it matches whole lines at an exact
  // indentation. The displayLabel is derived from the licence, "CC-BY" giving "CC-BY-Lizenz".
  for (const char* line : {
           "\n      <mets:name>Erika</mets:name>\n",
           "\n      <mets:name>Max</mets:name>\n",
           "\n          <mods:accessCondition type=\"\" displayLabel=\"CC-BY-Lizenz\">CC-BY</mods:accessCondition>\n",
           "\n            <mods:title>Akte &#34;7&#34;</mods:title>\n",
           "\n            <dv:owner>Archiv A &amp; B</dv:owner>\n"
           "            <dv:ownerContact>mailto:a@b</dv:ownerContact>\n"
           "            <dv:ownerLogo>http://l/logo.png</dv:ownerLogo>\n"
           "            <dv:ownerSiteURL>http://l/</dv:ownerSiteURL>\n",
       })
    EXPECT_NE(xml.find(line), std::string::npos) << line;
  // The rights go only into the administrative section.
  EXPECT_EQ(xml.find("<dv:owner>Archiv"), xml.rfind("<dv:owner>Archiv"));
  // The legacy form writes a dv:rights block into each mdWrap, so the searches include the start
  // of the owner's name to pass over the empty dv:owner elements.
  EXPECT_GT(xml.find("<dv:owner>Archiv"), xml.find("<mets:amdSec"));
}

// Invalid input is replaced byte by byte: the overlong C0 AF gives two U+FFFD and the surrogate ED
// A0 80 three, one for the refused lead byte and one for each continuation byte then met alone. EF
// BF BE is well-formed but forbidden, so its three bytes give a single U+FFFD.
TEST(Mets, EscapingTable) {
  // The explicit lengths matter for the NUL, which would otherwise end the string before its first
  // character. The literal is split after \x01 because the following "b" would be read as another
  // hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
      {"\"'", "&#34;&#39;"},
      {"\t\n\r", "&#x9;&#xA;&#xD;"},
      {"Grüße €𝄞", "Grüße €𝄞"},
      {std::string("a\x01" "b\x1f", 4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"x\xC3", "x\xEF\xBF\xBD"},                                      // truncated sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                        // overlong slash
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},        // surrogate
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},                                // U+FFFE is not allowed in XML
      {std::string("\0", 1), "\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) {
    // AppendEscapedXml adds to what the string already holds, so each case needs an empty one.
    std::string escaped;
    AppendEscapedXml(escaped, in);
    EXPECT_EQ(escaped, out) << in;
  }
}

TEST(MetsFormat, ParsesTheSettingsValues) {
  EXPECT_EQ(ParseMetsFormat("dfg-viewer"), MetsFormat::DfgViewer);
  EXPECT_EQ(ParseMetsFormat(""), MetsFormat::DfgViewer);  // stored before the setting existed
  EXPECT_EQ(ParseMetsFormat("legacy"), MetsFormat::Legacy);
  // Names must match exactly, without case folding, trimming or abbreviation, and an unknown one
  // yields no value instead of the default.
  for (const char* unknown : {"Legacy", "dfg", " legacy", "mets"}) EXPECT_FALSE(ParseMetsFormat(unknown)) << unknown;
}

TEST(MimeTypeOf, FollowsTheExtensionInAnyCase) {
  // In "h/a.b/c" the only dot belongs to a folder, so the name counts as having no extension.
  const std::pair<const char*, const char*> cases[] = {
      {"a.jpg", "image/jpeg"},        {"a.JPEG", "image/jpeg"},     {"https://h/B%20%C3%A4/s%201.png", "image/png"},
      {"a.TIFF", "image/tiff"},       {"a.tif", "image/tiff"},      {"a.Jp2", "image/jp2"},
      {"a.gif", "image/gif"},         {"a.txt", "application/octet-stream"},
      {"a", "application/octet-stream"}, {"h/a.b/c", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(MimeTypeOf(name), type) << name;
}

// A unit as the generator fills it in the DFG-Viewer form.
Mets ViewerUnit() {
  Mets doc;
  doc.Init();
  doc.SetCreateDate("2026-12-16T01:02:03+01:00");
  doc.AddArchivist("Erika");
  doc.AddCreator("");  // an agent without name is left out
  doc.AddOwner("Archiv A & B");
  doc.AddOwnerContact("mailto:a@b");
  doc.AddOwnerLogo("http://l/logo.png");
  doc.AddOwnerSiteURL("http://l/");
  doc.AddAccessCondition("CC-BY");
  doc.SetRecordIdentifier("c-17", "DE-TEST-1");
  doc.SetPhysicalLocation("Archiv A & B");
  doc.SetDateCreated("1900-1910", "1900/1910");
  // The monograph has to come before its section: adding one replaces the logical division
  // together with the sections in it.
  doc.AddMonograph("LOG", "Akte 7", "1");
  // The answer is kept for the links below, since in this form the identifier is a number and not
  // the name.
  const std::string section = doc.AddSection("2 Teil", "1");
  doc.AddFile(1, "5", "http://h/Akte%207/2%20Teil/s%201.png", "DEFAULT");
  doc.AddFile(2, "6", "http://h/Akte%207/2%20Teil/s2.TIFF", "DEFAULT");
  for (int page : {1, 2}) {
    doc.AddDivSub(page, page, {"def"});
    // Set again for each page with the same text; the record holds a single title, so it is not
    // repeated.
    doc.SetTitle("Akte 7");
    doc.AddStructLink(section, PageID(page));
  }
  return doc;
}

TEST(Mets, ViewerFormByteForByte) {
  const std::string expected = ReadFile(fs::path(::brevantis::testing::SourceDir()) / "tests/fixtures/mets/dfg-viewer.xml");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ViewerUnit().Serialize(), expected);
}

TEST(Mets, ViewerFormLeavesOutWhatHasNoValue) {
  Mets doc;
  doc.Init();
  doc.AddMonograph("LOG", "", "1");
  doc.AddFile(1, "5", "http://h/a.jpg", "DEFAULT");
  doc.AddDivSub(1, 1, {"def"});
  doc.AddStructLink("LOG", PageID(1));
  const std::string xml = doc.Serialize();
  // The first entry is the broadest: it forbids an empty attribute anywhere in the document. The
  // USE entries stand for the groups that received no file.
  for (const char* absent : {"=\"\"", "mets:agent", "mets:mdRef", "mods:titleInfo", "mods:recordInfo",
                             "mods:location", "mods:originInfo", "mods:accessCondition", "mets:rightsMD",
                             "mets:digiprovMD", "USE=\"MAX\"", "USE=\"MIN\"", "USE=\"THUMBS\"",
                             "USE=\"DOWNLOAD\"", "PREMIS", "Individual", "LABEL"})
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent << "\n" << xml;
  // The administrative section itself stays even without children, with its identifier, on one
  // line.
  EXPECT_NE(xml.find("<mets:amdSec xmlns:mods=\"http://www.loc.gov/mods/v3\" ID=\"mets-amd-00001\"></mets:amdSec>"),
            std::string::npos)
      << xml;

  // Without pages there is no file section and no structural link at all.
  doc.Init();
  const std::string empty = doc.Serialize();
  EXPECT_EQ(empty.find("mets:fileSec"), std::string::npos);
  EXPECT_EQ(empty.find("mets:structLink"), std::string::npos);
}

TEST(Mets, ViewerDatesFromTheUnitDate) {
  struct Case {
    const char *text, *normal, *xml;
  };
  // The normal form wins over the text when both are given. "1900/1910" is split at the slash into
  // a start and an end; a single date keeps the encoding but has no point; the bare text "um 1800"
  // is no ISO 8601 date and carries neither attribute.
  const Case cases[] = {
      {"1900-1910", "1900/1910",
       "<mods:originInfo eventType=\"production\">\n"
       "            <mods:dateCreated encoding=\"iso8601\" point=\"start\">1900</mods:dateCreated>\n"
       "            <mods:dateCreated encoding=\"iso8601\" point=\"end\">1910</mods:dateCreated>\n"
       "          </mods:originInfo>"},
      {"3. Mai 1920", "1920-05-03",
       "<mods:originInfo eventType=\"production\">\n"
       "            <mods:dateCreated encoding=\"iso8601\">1920-05-03</mods:dateCreated>\n"
       "          </mods:originInfo>"},
      {"um 1800", "",
       "<mods:originInfo eventType=\"production\">\n"
       "            <mods:dateCreated>um 1800</mods:dateCreated>\n"
       "          </mods:originInfo>"},
  };
  for (const auto& c : cases) {
    Mets doc;
    doc.Init();
    doc.SetDateCreated(c.text, c.normal);
    EXPECT_NE(doc.Serialize().find(c.xml), std::string::npos) << c.text << "\n" << doc.Serialize();
  }
  Mets none;
  none.Init();
  none.SetDateCreated("", "");
  EXPECT_EQ(none.Serialize().find("originInfo"), std::string::npos);
}

TEST(Mets, SectionIdentifiersByFormat) {
  Mets viewer;
  viewer.Init();
  // An XML identifier may not begin with a digit or contain a blank, and "2 Teil" does both. The
  // viewer form therefore numbers the sections and keeps the name as the LABEL.
  EXPECT_EQ(viewer.AddSection("2 Teil", "1"), "LOG_0001");
  EXPECT_EQ(viewer.AddSection("Ü", "2"), "LOG_0002");
  EXPECT_EQ(viewer.StructMaps[0].Div.Divs[1].LABEL, "Ü");
  Mets legacy = Fresh();
  EXPECT_EQ(legacy.AddSection("2 Teil", "1"), "2 Teil");
}

TEST(Mets, MarschalXMLWritesAndReplacesTheFile) {
  TempDir dir;
  Mets doc = Fresh();
  ASSERT_TRUE(doc.MarschalXML(Utf8(dir.path())));
  EXPECT_EQ(ReadFile(dir.path() / "mets.xml"), doc.Serialize());
  // One more link makes the second text differ from the first, so a file that was not replaced
  // would fail the comparison.
  doc.AddStructLink("LOG", "ID_0000000001");
  ASSERT_TRUE(doc.MarschalXML(Utf8(dir.path())));
  EXPECT_EQ(ReadFile(dir.path() / "mets.xml"), doc.Serialize());
  // Nothing but the file itself is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Mets, MarschalXMLIntoMissingFolderAnswersTheOpenError) {
  TempDir dir;
  const fs::path missing = dir.path() / "nicht da";
  auto status = Fresh().MarschalXML(Utf8(missing));
  ASSERT_FALSE(status);
  // The message has to name the final mets.xml, joined with the system's own separator.
  EXPECT_NE(status.error().find("open " + Utf8(missing / "mets.xml")), std::string::npos) << status.error();
  EXPECT_FALSE(fs::exists(missing));
}

TEST(Mets, MarschalXMLFailureLeavesNoTemporaryFile) {
  TempDir dir;
  // A directory that is not empty sits where the file should go, so the text cannot be renamed
  // into place. The single entry counted below is this directory.
  fs::create_directories(dir.path() / "mets.xml" / "occupied");
  EXPECT_FALSE(Fresh().MarschalXML(Utf8(dir.path())));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace brevantis
