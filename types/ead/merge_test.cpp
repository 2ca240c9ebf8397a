#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"
#include "types/ead/ead.hpp"

namespace brevantis {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::Utf8;

const std::string kTarget =
    "<ead>"
    "<c id=\"1\"><did><unitid type=\"alt\">A 1</unitid><unittitle>Eins</unittitle></did></c>"
    "<c id=\"2\"><did><unitid>B 2</unitid></did><odd/></c>"
    "<c id=\"3\"><did><ead:unitid xmlns:ead=\"urn:isbn:1-931666-22-9\">C 3</ead:unitid></did></c>"
    "<c id=\"4\"><did><unitid>D 4\n</unitid></did></c>"
    "</ead>";

// The merged target laid out; the units in one line each for the checks.
std::string Merge(const std::string& source, const std::string& type, const std::string& target = kTarget) {
  TempDir dir;
  Ead ead;
  ead.Init();
  auto merged = ead.MergeEAD(source, target, type, Utf8(dir / "out.xml"));
  EXPECT_TRUE(merged.ok()) << merged.error();
  std::string text = ReadFile(dir / "out.xml");
  std::string flat;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\t') flat += c;
  return flat;
}

TEST(MergeEAD, PutsEachIdentifierInThePlaceOfTheOneItMatches) {
  struct Case {
    std::string name, source, type, unit;  // unit: the expected target unit after the merge
  };
  const std::vector<Case> cases = {
      {"untyped source leaves a typed target alone", "<x><unitid neu=\"j\">A 1</unitid></x>", "",
       "<c id=\"1\"><did><unitid type=\"alt\">A 1</unitid><unittitle>Eins</unittitle></did></c>"},
      {"typed source needs the same type", "<x><unitid type=\"alt\" neu=\"j\">A 1</unitid></x>", "alt",
       "<c id=\"1\"><did><unitid type=\"alt\" neu=\"j\">A 1</unitid><unittitle>Eins</unittitle></did></c>"},
      {"typed source, other type: unchanged", "<x><unitid type=\"neu\">A 1</unitid></x>", "neu",
       "<c id=\"1\"><did><unitid type=\"alt\">A 1</unitid><unittitle>Eins</unittitle></did></c>"},
      {"with an empty type, typed sources stay out", "<x><unitid type=\"alt\">A 1</unitid></x>", "",
       "<c id=\"1\"><did><unitid type=\"alt\">A 1</unitid><unittitle>Eins</unittitle></did></c>"},
      {"inside the did, not after the unit's other children", "<x><unitid neu=\"j\">B 2</unitid></x>", "",
       "<c id=\"2\"><did><unitid neu=\"j\">B 2</unitid></did><odd></odd></c>"},
      {"prefixed target identifiers never match", "<x><unitid>C 3</unitid></x>", "",
       "<c id=\"3\"><did><ead:unitid xmlns:ead=\"urn:isbn:1-931666-22-9\">C 3</ead:unitid></did></c>"},
      {"prefixed source identifiers never move",
       "<x xmlns:e=\"urn:isbn:1-931666-22-9\"><e:unitid>B 2</e:unitid></x>", "",
       "<c id=\"2\"><did><unitid>B 2</unitid></did><odd></odd></c>"},
      {"exact text only", "<x><unitid>D 4</unitid></x>", "", "<c id=\"4\"><did><unitid>D 4</unitid></did></c>"},
      {"source in a default namespace keeps no declaration",
       "<ead xmlns=\"urn:isbn:1-931666-22-9\"><c><did><unitid neu=\"j\">B 2</unitid></did></c></ead>", "",
       "<c id=\"2\"><did><unitid neu=\"j\">B 2</unitid></did><odd></odd></c>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string merged = Merge(c.source, c.type);
    EXPECT_NE(merged.find(c.unit), std::string::npos) << merged;
  }
}

TEST(MergeEAD, AnswersHowManyIdentifiersWereCarriedOver) {
  struct Case {
    std::string name, source, type;
    size_t carried;
  };
  const std::vector<Case> cases = {
      {"none matches", "<x><unitid>Z 9</unitid></x>", "", 0},
      {"empty source", "", "", 0},
      {"one of three matches: A 1 is typed in the target",
       "<x><unitid>A 1</unitid><unitid>B 2</unitid><unitid>Z 9</unitid></x>", "", 1},
      {"typed", "<x><unitid type=\"alt\">A 1</unitid><unitid>B 2</unitid></x>", "alt", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Ead ead;
    ead.Init();
    auto merged = ead.MergeEAD(c.source, kTarget, c.type, Utf8(dir / "out.xml"));
    ASSERT_TRUE(merged.ok()) << merged.error();
    EXPECT_EQ(*merged, c.carried);
  }
}

TEST(MergeEAD, AnIdentifierPutInIsNotTakenOutAgain) {
  // Two source identifiers with one text: the first replaces the target's
  // identifier; the second finds none left and is not merged.
  const std::string merged =
      Merge("<x><unitid k=\"1\">B 2</unitid><unitid k=\"2\">B 2</unitid></x>", "");
  EXPECT_NE(merged.find("<c id=\"2\"><did><unitid k=\"1\">B 2</unitid></did><odd></odd></c>"), std::string::npos)
      << merged;
  EXPECT_EQ(merged.find("k=\"2\""), std::string::npos) << merged;
}

// The shape of national-archive inventories: one text, several identifier
// schemes. An untyped source identifier replaces the untyped one and no
// typed identifier, whichever comes first.
TEST(MergeEAD, TypedAndUntypedIdentifiersOfOneTextStayApart) {
  const std::string target =
      "<ead><c id=\"u\"><did><unitid identifier=\"1281580\" type=\"ABS\">500.1</unitid>"
      "<unitid>500.1</unitid><unitid type=\"bestellnummer\">500.1</unitid></did></c></ead>";
  std::string merged = Merge("<x><unitid neu=\"j\">500.1</unitid></x>", "", target);
  EXPECT_NE(merged.find("<did><unitid identifier=\"1281580\" type=\"ABS\">500.1</unitid><unitid neu=\"j\">500.1"
                        "</unitid><unitid type=\"bestellnummer\">500.1</unitid></did>"),
            std::string::npos)
      << merged;
  merged = Merge("<x><unitid type=\"bestellnummer\" neu=\"j\">500.1</unitid></x>", "bestellnummer", target);
  EXPECT_NE(merged.find("<unitid>500.1</unitid><unitid type=\"bestellnummer\" neu=\"j\">500.1</unitid></did>"),
            std::string::npos)
      << merged;
  // Without an untyped counterpart nothing is carried over.
  merged = Merge("<x><unitid neu=\"j\">500.1</unitid></x>", "",
                 "<ead><c><did><unitid type=\"ABS\">500.1</unitid></did></c></ead>");
  EXPECT_EQ(merged.find("neu="), std::string::npos) << merged;
}

// A line break or tab inside an attribute value must survive being written
// and read again; raw, a parser reads it as a blank.
TEST(MergeEAD, KeepsLineBreaksAndTabsInAttributeValues) {
  TempDir dir;
  Ead ead;
  ead.Init();
  ASSERT_TRUE(ead.MergeEAD("", "<a t=\"x&#10;y&#9;z&#13;\">t\tu</a>", "", Utf8(dir / "out.xml")).ok());
  EXPECT_EQ(ReadFile(dir / "out.xml"), "<?xml version=\"1.0\"?>\r\n<a t=\"x&#10;y&#9;z&#13;\">t\tu</a>");
}

TEST(MergeEAD, WritesTheMergeLayout) {
  TempDir dir;
  Ead ead;
  ead.Init();
  ASSERT_TRUE(ead.MergeEAD("", "<a> <b>it's</b><!--k--><e/></a>", "", Utf8(dir / "out.xml")).ok());
  EXPECT_EQ(ReadFile(dir / "out.xml"),
            "<?xml version=\"1.0\"?>\r\n<a>\r\n\t<b>it&#39;s</b>\r\n\t<!--k-->\r\n\t<e></e>\r\n</a>");
}

// text in UTF-16 little-endian; only for the ASCII text of the tests.
std::string Utf16(std::string_view text) {
  std::string wide;
  for (char c : text) wide += {c, '\0'};
  return wide;
}

TEST(MergeEAD, TheDeclarationOpensTheFile) {
  // A parser refuses a file with anything, even a line break, in front of
  // its XML declaration. Merged in place, the target must stay readable.
  struct Case {
    std::string name, target, expected;
  };
  const std::string body = "<ead><c><did><unitid>A 1</unitid></did></c></ead>";
  const std::string laidOut =
      "<ead>\r\n\t<c>\r\n\t\t<did>\r\n\t\t\t<unitid>A 1</unitid>\r\n\t\t</did>\r\n\t</c>\r\n</ead>";
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<Case> cases = {
      {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + laidOut},
      {"no declaration: one is written", body, "<?xml version=\"1.0\"?>\r\n" + laidOut},
      {"comment in front of the root", "<!-- Kopf -->\n" + body,
       "<?xml version=\"1.0\"?>\r\n<!-- Kopf -->\r\n" + laidOut},
      {"declaration, then a comment", "<?xml version=\"1.0\"?>\n<!-- Kopf -->\n" + body,
       "<?xml version=\"1.0\"?>\r\n<!-- Kopf -->\r\n" + laidOut},
      {"stylesheet instruction in front of the root", "<?xml-stylesheet href=\"a.xsl\"?>" + body,
       "<?xml version=\"1.0\"?>\r\n<?xml-stylesheet href=\"a.xsl\"?>\r\n" + laidOut},
      {"UTF-8 byte-order mark and declaration", bom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + laidOut},
      {"UTF-8 byte-order mark alone", bom + body, "<?xml version=\"1.0\"?>\r\n" + laidOut},
      {"UTF-16 with byte-order mark", "\xFF\xFE" + Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body),
       "\xFF\xFE" + Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + laidOut)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Ead ead;
    ead.Init();
    auto merged = ead.MergeEAD("<x><unitid>A 1</unitid></x>", c.target, "", Utf8(dir / "out.xml"));
    ASSERT_TRUE(merged.ok()) << merged.error();
    const std::string out = ReadFile(dir / "out.xml");
    EXPECT_EQ(out, c.expected);
    xmlDoc* doc = xmlReadMemory(out.data(), static_cast<int>(out.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_NE(doc, nullptr) << "not well-formed";
    xmlFreeDoc(doc);
    // Read again by a second merge, the file comes out as it went in.
    auto again = ead.MergeEAD("", out, "", Utf8(dir / "again.xml"));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(ReadFile(dir / "again.xml"), out);
  }
}

TEST(MergeEAD, AnIdentifierNestedInOneTakenOutGoesWithIt) {
  // The nested identifier is freed with the outer one; still indexed, a
  // later source identifier with its text would find freed memory.
  struct Case {
    std::string name, target, source, unit;  // unit: the target unit after the merge
  };
  const std::vector<Case> cases = {
      {"outer first", "<ead><c id=\"n\"><did><unitid>A 1<unitid>A 2</unitid></unitid></did></c></ead>",
       "<x><unitid>A 1</unitid><unitid>A 2</unitid></x>", "<c id=\"n\"><did><unitid>A 1</unitid></did></c>"},
      {"nested deeper", "<ead><c id=\"n\"><did><unitid>A 1<emph><unitid>A 2</unitid></emph></unitid></did></c></ead>",
       "<x><unitid>A 1</unitid><unitid>A 2</unitid></x>", "<c id=\"n\"><did><unitid>A 1</unitid></did></c>"},
      {"inner first", "<ead><c id=\"n\"><did><unitid>A 1<unitid>A 2</unitid></unitid></did></c></ead>",
       "<x><unitid>A 2</unitid><unitid>A 1</unitid></x>",
       "<c id=\"n\"><did><unitid>A 1</unitid></did></c>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string merged = Merge(c.source, "", c.target);
    EXPECT_NE(merged.find(c.unit), std::string::npos) << merged;
  }
}

TEST(MergeEAD, Failures) {
  TempDir dir;
  Ead ead;
  ead.Init();
  auto badSource = ead.MergeEAD("<x>", kTarget, "", Utf8(dir / "out.xml"));
  ASSERT_FALSE(badSource.ok());
  EXPECT_NE(badSource.error().find("Zeile 1"), std::string::npos) << badSource.error();
  auto badTarget = ead.MergeEAD("<x/>", "<ead><c></ead>", "", Utf8(dir / "out.xml"));
  EXPECT_FALSE(badTarget.ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "out.xml"));
  EXPECT_FALSE(ead.MergeEAD("<x/>", kTarget, "", Utf8(dir / "fehlt/out.xml")).ok());
  // A root identifier has no did around it: nothing happens.
  EXPECT_EQ(Merge("<x><unitid>R</unitid></x>", "", "<unitid>R</unitid>"),
            "<?xml version=\"1.0\"?><unitid>R</unitid>");
}

// The target file of a merge is kept as a run keeps its finding aid: as it
// was before this merge (.bak) and before the first one (.original, never
// replaced). Without a target file nothing is kept.
TEST(MergeEAD, KeepsTheTargetAsItWasBeforeAndBeforeTheFirstMerge) {
  TempDir dir;
  const auto target = dir / "ziel.xml";
  testing::WriteFile(target, kTarget);
  Ead ead;
  ead.Init();
  ASSERT_TRUE(ead.MergeEAD("<x><c><did><unitid>A 1</unitid></did></c></x>", kTarget, "", Utf8(target)).ok());
  const std::string once = ReadFile(target);
  ASSERT_NE(once, kTarget);
  ASSERT_TRUE(ead.MergeEAD("<x><c><did><unitid>B 2</unitid></did></c></x>", once, "", Utf8(target)).ok());
  EXPECT_EQ(ReadFile(dir / "ziel.xml.original"), kTarget);
  EXPECT_EQ(ReadFile(dir / "ziel.xml.bak"), once);

  ASSERT_TRUE(ead.MergeEAD("<x/>", kTarget, "", Utf8(dir / "neu.xml")).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "neu.xml.bak"));
  EXPECT_FALSE(std::filesystem::exists(dir / "neu.xml.original"));

  // A copy that cannot be written leaves the target as it was.
  std::filesystem::remove(dir / "ziel.xml.bak");
  std::filesystem::create_directories(dir / "ziel.xml.bak" / "belegt");
  const std::string before = ReadFile(target);
  auto refused = ead.MergeEAD("<x/>", kTarget, "", Utf8(target));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("ziel.xml.bak"), std::string::npos) << refused.error();
  EXPECT_EQ(ReadFile(target), before);
}

}  // namespace
}  // namespace brevantis
