#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"
#include "types/ead/ead.hpp"

namespace brevantis {
namespace {

using testing::ReadFile;
using testing::TempDir;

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
  auto merged = ead.MergeEAD(source, target, type, dir / "out.xml");
  EXPECT_TRUE(merged.ok()) << merged.error();
  std::string text = ReadFile(dir / "out.xml");
  std::string flat;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\t') flat += c;
  return flat;
}

TEST(MergeEAD, CarriesMatchingIdentifiersIntoTheTargetUnit) {
  struct Case {
    std::string name, source, type, unit;  // unit: the expected target unit after the merge
  };
  const std::vector<Case> cases = {
      {"untyped source matches any type", "<x><unitid neu=\"j\">A 1</unitid></x>", "",
       "<c id=\"1\"><did><unittitle>Eins</unittitle></did><unitid neu=\"j\">A 1</unitid></c>"},
      {"typed source needs the same type", "<x><unitid type=\"alt\">A 1</unitid></x>", "alt",
       "<c id=\"1\"><did><unittitle>Eins</unittitle></did><unitid type=\"alt\">A 1</unitid></c>"},
      {"typed source, other type: unchanged", "<x><unitid type=\"neu\">A 1</unitid></x>", "neu",
       "<c id=\"1\"><did><unitid type=\"alt\">A 1</unitid><unittitle>Eins</unittitle></did></c>"},
      {"with an empty type, typed sources stay out", "<x><unitid type=\"alt\">A 1</unitid></x>", "",
       "<c id=\"1\"><did><unitid type=\"alt\">A 1</unitid><unittitle>Eins</unittitle></did></c>"},
      {"after the other children", "<x><unitid>B 2</unitid></x>", "",
       "<c id=\"2\"><did></did><odd></odd><unitid>B 2</unitid></c>"},
      {"prefixed target identifiers never match", "<x><unitid>C 3</unitid></x>", "",
       "<c id=\"3\"><did><ead:unitid xmlns:ead=\"urn:isbn:1-931666-22-9\">C 3</ead:unitid></did></c>"},
      {"prefixed source identifiers never move",
       "<x xmlns:e=\"urn:isbn:1-931666-22-9\"><e:unitid>B 2</e:unitid></x>", "",
       "<c id=\"2\"><did><unitid>B 2</unitid></did><odd></odd></c>"},
      {"exact text only", "<x><unitid>D 4</unitid></x>", "", "<c id=\"4\"><did><unitid>D 4</unitid></did></c>"},
      {"source in a default namespace keeps no declaration",
       "<ead xmlns=\"urn:isbn:1-931666-22-9\"><c><did><unitid>B 2</unitid></did></c></ead>", "",
       "<c id=\"2\"><did></did><odd></odd><unitid>B 2</unitid></c>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string merged = Merge(c.source, c.type);
    EXPECT_NE(merged.find(c.unit), std::string::npos) << merged;
  }
}

TEST(MergeEAD, AnIdentifierPutInIsNotTakenOutAgain) {
  // Two source identifiers with one text: the first replaces the target's
  // identifier; the second finds none left and is not merged.
  const std::string merged =
      Merge("<x><unitid k=\"1\">B 2</unitid><unitid k=\"2\">B 2</unitid></x>", "");
  EXPECT_NE(merged.find("<c id=\"2\"><did></did><odd></odd><unitid k=\"1\">B 2</unitid></c>"), std::string::npos)
      << merged;
  EXPECT_EQ(merged.find("k=\"2\""), std::string::npos) << merged;
}

TEST(MergeEAD, WritesTheMergeLayout) {
  TempDir dir;
  Ead ead;
  ead.Init();
  ASSERT_TRUE(ead.MergeEAD("", "<a> <b>it's</b><!--k--><e/></a>", "", dir / "out.xml").ok());
  EXPECT_EQ(ReadFile(dir / "out.xml"),
            "\r\n<?xml version=\"1.0\"?>\r\n<a>\r\n\t<b>it&#39;s</b>\r\n\t<!--k-->\r\n\t<e></e>\r\n</a>");
}

TEST(MergeEAD, Failures) {
  TempDir dir;
  Ead ead;
  ead.Init();
  auto badSource = ead.MergeEAD("<x>", kTarget, "", dir / "out.xml");
  ASSERT_FALSE(badSource.ok());
  EXPECT_NE(badSource.error().find("Zeile 1"), std::string::npos) << badSource.error();
  auto badTarget = ead.MergeEAD("<x/>", "<ead><c></ead>", "", dir / "out.xml");
  EXPECT_FALSE(badTarget.ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "out.xml"));
  EXPECT_FALSE(ead.MergeEAD("<x/>", kTarget, "", dir / "fehlt/out.xml").ok());
  // A root identifier has no unit to move into: nothing happens.
  EXPECT_EQ(Merge("<x><unitid>R</unitid></x>", "", "<unitid>R</unitid>"),
            "<?xml version=\"1.0\"?><unitid>R</unitid>");
}

}  // namespace
}  // namespace brevantis
