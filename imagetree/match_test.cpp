/*
 * Pins the matching rules at three levels: matchDirectory on single pairs,
 * ValidateAndMatchDirectories on lists, and analyzeResults on results written by hand. The last
 * test runs generated names through the indexed look-up and through a plain scan built on
 * matchDirectory, and both must agree. That comparison is only as good as matchDirectory itself,
 * which the first table checks.
 */
#include "imagetree/match.hpp"

#include <gtest/gtest.h>


namespace brevantis {
namespace {

// "B+12_x" shows that parts come from one divider at a time: "_" gives "B+12" and "x", "+" gives
// "B" and "12_x", and none equals "12", so only the contains rule is left. "STRASSE" and "straße"
// meet because both fold to "strasse"; lower-casing alone would keep them apart.
TEST(MatchDirectory, Table) {
  struct Case {
    std::string folder, signature;
    MatchType type;
    std::string divider;
  } cases[] = {
      {"/scans/Bestand_12", "12", DividerMatch, "_"},
      {"/scans/Bestand-12", "bestand", DividerMatch, "-"},
      {"/scans/B+12_x", "12", ContainsMatch, ""},
      {"/scans/12", "12", ExactMatch, ""},
      {"/scans/ABC 12", "abc 12", ExactMatch, ""},
      {"/scans/ÄRA_1", "ära", DividerMatch, "_"},
      {"/scans/STRASSE", "straße", ExactMatch, ""},  // full case folding
      {"/scans/Akte ÜBER 5", "über", ContainsMatch, ""},
      {"/scans/12/", "12", ExactMatch, ""},
      {"/scans/Nr_12", "13", NoMatch, ""},
      {"/scans/_", "", DividerMatch, "_"},  // two empty parts
  };
  for (const auto& c : cases) {
    auto [type, divider] = matchDirectory(c.folder, c.signature);
    EXPECT_EQ(type, c.type) << c.folder << " / " << c.signature;
    EXPECT_EQ(divider, c.divider) << c.folder << " / " << c.signature;
  }
}

TEST(ValidateAndMatchDirectories, FirstMatchingFolderPerSignature) {
  auto out = ValidateAndMatchDirectories({"12", "7", "99"}, {"Akte_12", "12", "X-7", "scans"});
  // ASSERT, since the lines below index into the results.
  ASSERT_EQ(out.Results.size(), 3u);
  // "Akte_12" comes first and matches, although "12" would be exact.
  EXPECT_EQ(out.Results[0].Path, "Akte_12");
  EXPECT_EQ(out.Results[0].MatchType, DividerMatch);
  EXPECT_EQ(out.Results[0].DividerChar, "_");
  EXPECT_EQ(out.Results[1].Path, "X-7");
  EXPECT_EQ(out.Results[1].DividerChar, "-");
  // Without a match the path carries the signature itself.
  EXPECT_EQ(out.Results[2].Path, "99");
  EXPECT_EQ(out.Results[2].MatchType, NoMatch);
  EXPECT_EQ(out.Analysis.MostCommonMatchType, DividerMatch);
  EXPECT_EQ(out.Analysis.Frequency, 2);
  EXPECT_EQ(out.Analysis.MostCommonDivider, "_");  // tie between "_" and "-": the earlier divider
}

TEST(ValidateAndMatchDirectories, ManyMoreSignaturesThanFoldersIsNoMatch) {
  // NoMatch is counted like the other types, so three misses outvote the one exact match.
  auto out = ValidateAndMatchDirectories({"1", "2", "3", "4"}, {"1"});
  EXPECT_EQ(out.Analysis.MostCommonMatchType, NoMatch);
  EXPECT_EQ(out.Analysis.Frequency, 3);
  EXPECT_EQ(out.Analysis.MostCommonDivider, "");
}

TEST(AnalyzeResults, EmptyAndDividerCounts) {
  auto empty = analyzeResults({});
  EXPECT_EQ(empty.MostCommonMatchType, NoMatch);
  EXPECT_EQ(empty.Frequency, 0);
  // Three divider matches beat one exact match, and among them "+" wins by two to one although "_"
  // is tried earlier; the order decides ties only.
  auto dividers = analyzeResults({{"a", DividerMatch, "+"}, {"b", DividerMatch, "+"}, {"c", DividerMatch, "_"},
                                  {"d", ExactMatch, ""}});
  EXPECT_EQ(dividers.MostCommonMatchType, DividerMatch);
  EXPECT_EQ(dividers.Frequency, 3);
  EXPECT_EQ(dividers.MostCommonDivider, "+");
  auto exact = analyzeResults({{"a", ExactMatch, ""}, {"b", ContainsMatch, ""}, {"c", ExactMatch, ""}});
  EXPECT_EQ(exact.MostCommonMatchType, ExactMatch);
  EXPECT_EQ(exact.MostCommonDivider, "");
}

}  // namespace
}  // namespace brevantis

namespace brevantis {
namespace {

// The result the rules define, folder by folder.
MatchResult FirstMatchByScan(const std::string& signature, const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    auto [type, divider] = matchDirectory(folder, signature);
    // Returns the folder as given, while the indexed look-up returns its base name. The two agree
    // here because the pieces contain no slash.
    if (type != NoMatch) return {folder, type, divider};
  }
  return {signature, NoMatch, ""};
}

TEST(ValidateAndMatchDirectories, IndexedLookupEqualsTheScanOverEveryFolder) {
  // Small alphabets make many partial, repeated and overlapping names.
  const std::vector<std::string> pieces = {"a", "B", "ä", "Ä", "1", "12", "_", "-", "+", "ss", "ß", " "};
  // A fixed seed gives the same names on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    // Takes the upper bits, as the low bits of such a generator repeat after short periods. The
    // multiplication wraps, which is defined for unsigned numbers.
    return (seed >> 16) % bound;
  };
  auto text = [&](uint32_t maxPieces) {
    std::string out;
    // Between 1 and maxPieces pieces, so the text is never empty; that is why the empty signature
    // is added by hand below.
    for (uint32_t n = next(maxPieces) + 1; n > 0; --n) out += pieces[next(pieces.size())];
    return out;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> folders, signatures;
    for (int i = 0; i < 60; ++i) folders.push_back(text(5));
    folders.push_back(folders[3]);  // duplicates are kept
    for (int i = 0; i < 80; ++i) signatures.push_back(text(3));
    // An empty text is contained in every name, so this one has to match the first folder.
    signatures.push_back("");
    const auto out = ValidateAndMatchDirectories(signatures, folders);
    ASSERT_EQ(out.Results.size(), signatures.size());
    for (size_t i = 0; i < signatures.size(); ++i) {
      const auto expected = FirstMatchByScan(signatures[i], folders);
      EXPECT_EQ(out.Results[i].Path, expected.Path) << "signature \"" << signatures[i] << "\"";
      EXPECT_EQ(out.Results[i].MatchType, expected.MatchType) << signatures[i];
      EXPECT_EQ(out.Results[i].DividerChar, expected.DividerChar) << signatures[i];
    }
  }
  // Without folders there is still one result for each signature, so Results[0] exists.
  EXPECT_EQ(ValidateAndMatchDirectories({"x"}, {}).Results[0].MatchType, NoMatch);
}

}  // namespace
}  // namespace brevantis
