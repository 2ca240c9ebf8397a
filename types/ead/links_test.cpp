#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/fixtures.hpp"
#include "testsupport/temp_dir.hpp"
#include "types/ead/ead.hpp"

namespace brevantis {
namespace {

using testing::kOwnEad;
using testing::ReadFile;
using testing::TempDir;
using testing::Utf8;
using testing::WriteFile;

TEST(DaoLinkTarget, EscapesEachSegmentOfTheFolderPath) {
  struct Case {
    std::string folder, target;
  };
  const std::vector<Case> cases = {
      {"Best 12 Nr. 3", "https://h/digi/Best%2012%20Nr.%203/mets.xml"},
      {"Müller_ä", "https://h/digi/M%C3%BCller_%C3%A4/mets.xml"},
      {"a;c,d?e%f#g", "https://h/digi/a%3Bc%2Cd%3Fe%25f%23g/mets.xml"},
      // A unit folder inside another: its slash separates segments and
      // stays, so the link reaches the METS file in the nested folder.
      {"B_2/x", "https://h/digi/B_2/x/mets.xml"},
      {"Ü 3/s;1", "https://h/digi/%C3%9C%203/s%3B1/mets.xml"},
      {"AZaz09-_.~$&+=:@", "https://h/digi/AZaz09-_.~$&+=:@/mets.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(DaoLinkTarget("https://h/digi", c.folder), c.target) << c.folder;
  EXPECT_EQ(DaoLinkTarget("http://h/ä b", "x"), "http://h/ä b/x/mets.xml");  // internetdir stays as it is
}

TEST(DaoLinkTarget, JoinsTheWebFolderWithExactlyOneSlash) {
  for (const char* internetDir : {"https://h/digi", "https://h/digi/", "https://h/digi//"})
    EXPECT_EQ(DaoLinkTarget(internetDir, "A 1"), "https://h/digi/A%201/mets.xml") << internetDir;
}

Ead Load(const std::string& path) {
  Ead ead;
  ead.Init();
  ead.PathToEAD = path;
  EXPECT_TRUE(ead.GetFindbuch().ok()) << path;
  return ead;
}

TEST(WriteBackToEAD, WritesTheGroupInTheExactLayout) {
  TempDir dir;
  WriteFile(dir / "in.xml",
            "<ead xmlns=\"urn:isbn:1-931666-22-9\"><dsc>\n"
            "  <c level=\"file\" id=\"a\"><did><unitid>A 1</unitid><unittitle>Akte</unittitle></did></c>\n"
            "</dsc></ead>");
  Ead ead = Load(Utf8(dir / "in.xml"));
  ASSERT_TRUE(ead.WriteBackToEAD("https://h/digi", "A 1", "", "A 1").ok());
  ASSERT_TRUE(ead.WriteToDisk(Utf8(dir / "out.xml")));
  EXPECT_EQ(ReadFile(dir / "out.xml"),
            "<?xml version=\"1.0\"?>\r\n"
            "<ead xmlns=\"urn:isbn:1-931666-22-9\">\r\n"
            "\t<dsc>\r\n"
            "\t\t<c level=\"file\" id=\"a\">\r\n"
            "\t\t\t<did>\r\n"
            "\t\t\t\t<unitid>A 1</unitid>\r\n"
            "\t\t\t\t<unittitle>Akte</unittitle>\r\n"
            "\t\t\t</did>\r\n"
            "\t\t\t<ead:daogrp xmlns:ead=\"urn:isbn:1-931666-22-9\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\r\n"
            "\t\t\t\t<ead:daodesc>\r\n"
            "\t\t\t\t\t<ead:list>\r\n"
            "\t\t\t\t\t\t<ead:item>\r\n"
            "\t\t\t\t\t\t\t<ead:genreform>TEXT</ead:genreform>\r\n"
            "\t\t\t\t\t\t</ead:item>\r\n"
            "\t\t\t\t\t</ead:list>\r\n"
            "\t\t\t\t</ead:daodesc>\r\n"
            "\t\t\t\t<ead:daoloc xlink:href=\"https://h/digi/A%201/mets.xml\" xlink:role=\"METS\"/>\r\n"
            "\t\t\t</ead:daogrp>\r\n"
            "\t\t</c>\r\n"
            "\t</dsc>\r\n"
            "</ead>");
}

// The hrefs of the groups in the written file, in order.
std::vector<std::string> Hrefs(const std::string& text) {
  std::vector<std::string> hrefs;
  for (size_t at = text.find("href=\""); at != std::string::npos; at = text.find("href=\"", at + 1))
    hrefs.push_back(text.substr(at + 6, text.find('"', at + 6) - at - 6));
  return hrefs;
}

TEST(WriteBackToEAD, ReplacesOnlyTheUnitsOwnFirstGroup) {
  TempDir dir;
  // Prefixed finding aid: a unit with two old groups, a unit whose nested
  // item carries its own group, two units with one signature.
  WriteFile(dir / "in.xml",
            "<ead:ead xmlns:ead=\"urn:isbn:1-931666-22-9\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><ead:dsc>"
            "<ead:c level=\"file\"><ead:did><ead:unitid>Zwei</ead:unitid></ead:did>"
            "<ead:daogrp><ead:daoloc xlink:href=\"alt1\" xlink:role=\"METS\"/></ead:daogrp>"
            "<ead:daogrp><ead:daoloc xlink:href=\"alt2\" xlink:role=\"METS\"/></ead:daogrp></ead:c>"
            "<ead:c level=\"file\"><ead:did><ead:unitid>Eltern</ead:unitid></ead:did>"
            "<ead:c level=\"item\"><ead:did><ead:unitid>Kind</ead:unitid></ead:did>"
            "<ead:daogrp><ead:daoloc xlink:href=\"kind\" xlink:role=\"METS\"/></ead:daogrp></ead:c></ead:c>"
            "<ead:c level=\"file\"><ead:did><ead:unitid type=\"alt\">Doppelt</ead:unitid></ead:did></ead:c>"
            "<ead:c level=\"file\"><ead:did><ead:unitid type=\"neu\">Doppelt</ead:unitid></ead:did></ead:c>"
            "</ead:dsc></ead:ead>");
  Ead ead = Load(Utf8(dir / "in.xml"));
  ASSERT_TRUE(ead.Prefixed());
  ASSERT_TRUE(ead.WriteBackToEAD("n", "Zwei", "", "z").ok());
  ASSERT_TRUE(ead.WriteBackToEAD("n", "Eltern", "Signatur", "e").ok());  // "Signatur" is no type
  ASSERT_TRUE(ead.WriteBackToEAD("n", "Doppelt", "", "d1").ok());        // first in document order
  ASSERT_TRUE(ead.WriteBackToEAD("n", "Doppelt", "neu", "d2").ok());     // with the type: the second
  ASSERT_TRUE(ead.WriteToDisk(Utf8(dir / "out.xml")));
  EXPECT_EQ(Hrefs(ReadFile(dir / "out.xml")),
            (std::vector<std::string>{"alt2", "n/z/mets.xml", "n/e/mets.xml", "kind", "n/d1/mets.xml",
                                      "n/d2/mets.xml"}));

  // A second run replaces the first group again: a unit that had one group
  // keeps one, the unit that had two keeps two.
  Ead again = Load(Utf8(dir / "out.xml"));
  ASSERT_TRUE(again.WriteBackToEAD("m", "Zwei", "", "z").ok());
  ASSERT_TRUE(again.WriteBackToEAD("m", "Eltern", "", "e").ok());
  ASSERT_TRUE(again.WriteToDisk(Utf8(dir / "out2.xml")));
  EXPECT_EQ(Hrefs(ReadFile(dir / "out2.xml")),
            (std::vector<std::string>{"n/z/mets.xml", "m/z/mets.xml", "m/e/mets.xml", "kind", "n/d1/mets.xml",
                                      "n/d2/mets.xml"}));
}

// The element names of the unit's children, in order.
std::vector<std::string> ChildNames(xmlNode* unit) {
  std::vector<std::string> names;
  for (xmlNode* child = unit->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) names.emplace_back(reinterpret_cast<const char*>(child->name));
  return names;
}

// EAD wants the nested components of a unit last: the group goes in front
// of them, whether they are named c or numbered.
TEST(WriteBackToEAD, PutsTheGroupInFrontOfNestedUnits) {
  TempDir dir;
  WriteFile(dir / "in.xml",
            "<ead xmlns=\"urn:isbn:1-931666-22-9\"><dsc>"
            "<c level=\"file\"><did><unitid>A</unitid></did><odd/><c level=\"item\"><did/></c><c/></c>"
            "<c01 level=\"series\"><c02 level=\"file\"><did><unitid>B</unitid></did><scopecontent/>"
            "<c03 level=\"item\"><did/></c03></c02></c01>"
            "<c level=\"file\"><did><unitid>C</unitid></did><odd/></c>"
            "</dsc></ead>");
  Ead ead = Load(Utf8(dir / "in.xml"));
  for (const char* signature : {"A", "B", "C"}) ASSERT_TRUE(ead.WriteBackToEAD("n", signature, "", "f").ok());
  ASSERT_TRUE(ead.WriteBackToEAD("n", "A", "", "g").ok());  // a second run replaces it in the same place
  auto unit = [&](const char* signature) { return ead.ParsedEAD->LinkIndex(NameForm::Plain).First(signature, nullptr)->parent->parent; };
  EXPECT_EQ(ChildNames(unit("A")), (std::vector<std::string>{"did", "odd", "daogrp", "c", "c"}));
  EXPECT_EQ(ChildNames(unit("B")), (std::vector<std::string>{"did", "scopecontent", "daogrp", "c03"}));
  EXPECT_EQ(ChildNames(unit("C")), (std::vector<std::string>{"did", "odd", "daogrp"}));
}

// An archive's own group with image, viewer or PDF links keeps them: only
// its METS locator is set, or added when it has none.
TEST(WriteBackToEAD, KeepsTheArchivesOtherLinks) {
  TempDir dir;
  const std::string desc = "<daodesc><list><item><genreform>TEXT</genreform></item></list></daodesc>";
  WriteFile(dir / "in.xml",
            "<ead xmlns=\"urn:isbn:1-931666-22-9\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><dsc>"
            "<c level=\"file\"><did><unitid>Mit</unitid></did><daogrp id=\"g1\">" + desc +
            "<daoloc xlink:role=\"image_full\" xlink:href=\"bild.jpg\"/>"
            "<daoloc xlink:role=\"METS\" xlink:label=\"m\" xlink:href=\"alt/mets.xml\"/>"
            "<daoloc xlink:role=\"externer_viewer\" xlink:href=\"viewer\"/></daogrp></c>"
            "<c level=\"file\"><did><unitid>Ohne</unitid></did><daogrp>" + desc +
            "<daoloc xlink:role=\"pdf\" xlink:href=\"akte.pdf\"/></daogrp></c>"
            "<c level=\"file\"><did><unitid>Nur</unitid></did><daogrp id=\"g3\">" + desc +
            "<daoloc xlink:role=\"METS\" xlink:href=\"alt/mets.xml\"/></daogrp></c>"
            "</dsc></ead>");
  Ead ead = Load(Utf8(dir / "in.xml"));
  for (const char* signature : {"Mit", "Ohne", "Nur"}) ASSERT_TRUE(ead.WriteBackToEAD("n", signature, "", signature).ok());
  ASSERT_TRUE(ead.WriteToDisk(Utf8(dir / "out.xml")));
  const std::string out = ReadFile(dir / "out.xml");
  EXPECT_EQ(Hrefs(out), (std::vector<std::string>{"bild.jpg", "n/Mit/mets.xml", "viewer", "akte.pdf",
                                                  "n/Ohne/mets.xml", "n/Nur/mets.xml"}));
  // The kept group keeps its attributes and those of its METS locator.
  EXPECT_NE(out.find("<daogrp id=\"g1\">"), std::string::npos) << out;
  EXPECT_NE(out.find("<daoloc xlink:role=\"METS\" xlink:label=\"m\" xlink:href=\"n/Mit/mets.xml\"/>"), std::string::npos)
      << out;
  EXPECT_NE(out.find("<daoloc xlink:href=\"n/Ohne/mets.xml\" xlink:role=\"METS\"/>\r\n\t\t\t</daogrp>"),
            std::string::npos)
      << out;
  // A group that held nothing but a METS locator is replaced as before.
  EXPECT_EQ(out.find("g3"), std::string::npos) << out;
}

TEST(WriteBackToEAD, PlainFormAndForeignGroups) {
  // No namespace: the plain queries find the unit; a group another tool
  // wrote without namespace stays, a group of ours is replaced.
  TempDir dir;
  Ead ead = Load(kOwnEad + "layout_no_ns.xml");
  ASSERT_FALSE(ead.Prefixed());
  ASSERT_TRUE(ead.WriteBackToEAD("x", "N 1", "", "one").ok());
  ASSERT_TRUE(ead.WriteBackToEAD("y", "N 1", "", "two").ok());
  ASSERT_TRUE(ead.WriteToDisk(Utf8(dir / "out.xml")));
  const std::string out = ReadFile(dir / "out.xml");
  EXPECT_EQ(Hrefs(out), (std::vector<std::string>{"fremd", "y/two/mets.xml"}));
  EXPECT_TRUE(out.starts_with("<?xml version=\"1.0\"?>\r\n<ead>\r\n"));
  EXPECT_TRUE(out.ends_with("</ead>"));
}

TEST(WriteBackToEAD, UnknownSignatureChangesNothing) {
  Ead ead = Load(kOwnEad + "layout_prefixed.xml");
  struct Case {
    std::string signature, type;
  };
  // Not file-level, unknown, wrong type, a quote that must not end a literal.
  for (const Case& c : std::vector<Case>{{"Serie", ""}, {"P 2", ""}, {"P 1", "Altsignatur"}, {"P 1\" or \"1", ""}}) {
    auto linked = ead.WriteBackToEAD("n", c.signature, c.type, "f");
    ASSERT_FALSE(linked.ok()) << c.signature;
    EXPECT_EQ(linked.error(), "could not find Signature " + c.signature + " in EAD");
  }
  TempDir dir;
  ASSERT_TRUE(ead.WriteToDisk(Utf8(dir / "out.xml")));
  EXPECT_EQ(ReadFile(dir / "out.xml"), ReadFile(kOwnEad + "expected/layout_prefixed.writeback.xml"));
}

TEST(WriteBackToEAD, CopiesShareTheParsedDocument) {
  TempDir dir;
  Ead ead = Load(kOwnEad + "layout_prefixed.xml");
  Ead work = ead;  // the working generator's copy
  ASSERT_TRUE(work.WriteBackToEAD("n", "P 1", "", "f").ok());
  ASSERT_TRUE(ead.WriteToDisk(Utf8(dir / "out.xml")));
  EXPECT_EQ(Hrefs(ReadFile(dir / "out.xml")), (std::vector<std::string>{"n/f/mets.xml"}));
}

TEST(WriteBackToEAD, WritingFailsWithoutATreeOrAFolder) {
  Ead empty;
  empty.Init();
  EXPECT_FALSE(empty.WriteToDisk("/tmp/never-written.xml"));
  Ead ead = Load(kOwnEad + "layout_prefixed.xml");
  EXPECT_FALSE(ead.WriteToDisk("/nonexistent-folder/out.xml"));
}

}  // namespace
}  // namespace brevantis
