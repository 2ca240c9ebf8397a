#include "types/ead/signature_counts.hpp"

#include <gtest/gtest.h>

namespace brevantis {
namespace {

std::map<std::string, std::size_t> Counted(const std::string& text) {
  Ead ead;
  ead.Init();
  ead.SetEADFile(text);
  EXPECT_TRUE(ead.ParseEAD(text).ok());
  return CountSignatureTypes(ead);
}

TEST(SignatureCounts, UnitsPerTypeEachUnitOncePerType) {
  // Two file-level units, one with a second, older signature; a series and
  // a unit with two plain signatures do not count twice.
  const std::string body =
      "<archdesc level=\"collection\"><did/><dsc>"
      "<c level=\"series\"><did><unitid>Serie</unitid></did>"
      "<c level=\"file\"><did><unitid>A 1</unitid><unitid type=\"Altsignatur\">alt 1</unitid></did></c>"
      "<c level=\"file\"><did><unitid>A 2</unitid><unitid>A 2a</unitid></did></c>"
      "<c level=\"file\"><did><unittitle>ohne Signatur</unittitle></did></c>"
      "</c></dsc></archdesc>";
  const std::map<std::string, std::size_t> expected{{"Signatur", 2}, {"Altsignatur", 1}};
  EXPECT_EQ(Counted("<ead>" + body + "</ead>"), expected);
  EXPECT_EQ(Counted("<ead xmlns=\"urn:isbn:1-931666-22-9\">" + body + "</ead>"), expected);
}

TEST(SignatureCounts, NothingParsedCountsNothing) {
  Ead ead;
  ead.Init();
  EXPECT_EQ(CountSignatureTypes(ead), (std::map<std::string, std::size_t>{{"Signatur", 0}}));
}

}  // namespace
}  // namespace brevantis
