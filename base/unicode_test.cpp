/*
 * Checks ASCII casing, Unicode lower-casing, folding and caseless comparison, above all where they
 * differ and on invalid UTF-8.
 */
#include "base/unicode.hpp"

#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace brevantis {
namespace {

TEST(AsciiCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(AsciiLower(".YAML Ä\xC4@[`{"), ".yaml Ä\xC4@[`{");
  EXPECT_EQ(AsciiUpper("jpg ä\xE4@[`{"), "JPG ä\xE4@[`{");
}

TEST(Unicode, FoldAndLower) {
  // Folding may lengthen a text: "ß" becomes "ss", while lower-casing keeps it.
  EXPECT_EQ(FoldCase("Straße ÄÖÜ"), "strasse äöü");
  EXPECT_EQ(ToLowerUnicode("ÄÖÜ Straße"), "äöü straße");
  EXPECT_EQ(ToLowerUnicode("AB\xFF"), "ab\xFF");  // invalid UTF-8: ASCII letters only
  // The invalid last byte discards the "ä" already lowered, and the whole text falls back to ASCII
  // letters.
  EXPECT_EQ(ToLowerUnicode("Ä\xFF"), "Ä\xFF");
  EXPECT_EQ(FoldCase("Ä\xFF"), "Ä\xFF");
}

TEST(EqualIgnoringCase, UnicodeLowerCasing) {
  // In the last row a lone lead byte meets the complete "Ä" it would begin; a raw byte never
  // equals a decoded character.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"Findbuch", "FINDBUCH", true},
      {"Äußere Ämter", "äußere ämter", true},
      {"ΣΟΦΊΑ", "σοφία", true},
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {"", "", true},
      {"a\xff", "A\xff", true},
      {"a\xff", "a\xfe", false},
      {"Ä\xff", "ä\xff", true},  // valid letters around an invalid byte still compare without case
      {"\xC3", "\xC3\x84", false},
  };
  for (const auto& [a, b, equal] : cases) EXPECT_EQ(EqualIgnoringCase(a, b), equal) << a << " / " << b;
}

}  // namespace
}  // namespace brevantis
