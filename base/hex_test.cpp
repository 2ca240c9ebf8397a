/*
 * Checks the hexadecimal text over all 256 byte values and the hash against known results.
 */
#include "base/hex.hpp"

#include <gtest/gtest.h>

#include "base/fnv1a.hpp"

namespace brevantis {
namespace {

TEST(Hex, EveryByteValueAsTwoLowerCaseDigits) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string hex = HexLower(all);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.substr(0, 6), "000102");
  // Byte b starts at position 2 * b: 0xab at 342, and 0xfe at 508, which leaves "feff" as the end.
  EXPECT_EQ(hex.substr(2 * 0xab, 2), "ab");
  EXPECT_EQ(hex.substr(508), "feff");
  EXPECT_EQ(HexLower(std::string_view()), "");
}

TEST(Fnv1a, KnownValues) {
  // The published test vectors of 64-bit FNV-1a.
  EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

}  // namespace
}  // namespace brevantis
