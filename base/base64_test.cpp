/*
 * Checks the codec against fixed pairs in both directions, then with a string of all 256 byte
 * values, and last with texts that the decoder has to refuse.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace brevantis {
namespace {

TEST(Base64, KnownTextsBothWays) {
  // The last pair gives its length because the bytes end in a zero. FB FF BF splits into the
  // six-bit values 62, 63, 62, 63, which reads "+/+/".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string_view("\xFB\xFF\xBF\0", 4), "+/+/AA=="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), std::string(bytes)) << text;
  }
  EXPECT_EQ(Base64Encode("f", Base64Padding::Drop), "Zg");
  EXPECT_EQ(Base64Encode("fo", Base64Padding::Drop), "Zm8");
  EXPECT_EQ(Base64Encode("foo", Base64Padding::Drop), "Zm9v");

  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

TEST(Base64, RefusesAnythingButPaddedBase64) {
  for (std::string_view text : {"Zg", "Zg=", "Zm9vY", "Z===", "====", "Zg=a", "Z=g=", "Zm9v\n", " Zm9", "Zm9v Zm9v",
                                "Zm-v", "Zm_v", "Zm9v!A=="})
    EXPECT_FALSE(Base64Decode(text)) << text;
}

}  // namespace
}  // namespace brevantis
