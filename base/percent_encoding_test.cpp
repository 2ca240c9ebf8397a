/*
 * Holds the encoders against tables of expected texts. The first table sends each text through
 * three functions side by side, which shows where their sets of kept characters differ; the second
 * covers the splitting into segments.
 */
#include "base/percent_encoding.hpp"

#include <gtest/gtest.h>

namespace brevantis {
namespace {

TEST(PercentEncoding, EachPlaceKeepsItsOwnSet) {
  struct Case {
    std::string_view text, path, segment, breaking;
  };
  // Only the path form encodes "$&+=:@", and only the segment form encodes "/". The last text
  // gives its length because it starts with a zero byte, where a plain literal would end.
  const Case cases[] = {
      {"", "", "", ""},
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
      {"a/b c", "a/b%20c", "a%2Fb%20c", "a/b%20c"},
      {"$&+=:@", "%24%26%2B%3D%3A%40", "$&+=:@", "$&+=:@"},
      {"%#?\\", "%25%23%3F%5C", "%25%23%3F%5C", "%25%23%3F%5C"},
      {";,!'()*", "%3B%2C%21%27%28%29%2A", "%3B%2C%21%27%28%29%2A", ";,!'()*"},
      {"Müller", "M%C3%BCller", "M%C3%BCller", "Müller"},
      {std::string_view("\0\n\x7F", 3), "%00%0A%7F", "%00%0A%7F", std::string_view("\0\n\x7F", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentEncodePath(c.text), c.path) << c.text;
    EXPECT_EQ(PercentEncodeSegment(c.text), c.segment) << c.text;
    EXPECT_EQ(EscapeUrlPathChars(c.text), c.breaking) << c.text;
  }
}

TEST(PercentEncoding, SegmentsAreEncodedOneByOneAndJoinedBySlashes) {
  // "/a//b c/" has three empty segments, and none of them leaves a slash behind.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"A 1", "A%201"},
      {"B_2/x", "B_2/x"},
      {"Ü-3/s 1.jpg", "%C3%9C-3/s%201.jpg"},
      {"/a//b c/", "a/b%20c"},
      {"a%b/c?d#e", "a%25b/c%3Fd%23e"},
      {"$&+=:@/;,", "$&+=:@/%3B%2C"},
  };
  for (const auto& [path, encoded] : cases) EXPECT_EQ(PercentEncodeSegments(path), encoded) << path;
}

}  // namespace
}  // namespace brevantis
