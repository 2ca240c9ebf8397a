/*
 * Checks the splitting of objects and the unescaping of strings on valid and on broken texts,
 * taking nlohmann::json as the reference for what a string literal means.
 */
#include "config/raw_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brevantis::config {
namespace {

TEST(RawJson, MembersKeepTheirValueTextsUndecoded) {
  // Quotes after an even number of backslashes end a string, after an odd
  // number they do not; brackets inside strings do not count.
  const std::string text =
      R"( { "a" : "x\"}y" , "b":{"c":[1,{"d":"\\"}],"e":"]"}, "k\u00e9y":null,"n":-1.5e3 ,"t":true,"s":"\\\\\"\\"} )";
  auto members = RawMembers(text);
  ASSERT_TRUE(members) << members.error();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : *members) got.emplace_back(m.key, std::string(m.value));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"a", R"("x\"}y")"},
                     {"b", R"({"c":[1,{"d":"\\"}],"e":"]"})"},
                     {"k\xc3\xa9y", "null"},
                     {"n", "-1.5e3"},
                     {"t", "true"},
                     {"s", R"("\\\\\"\\")"},
                 }));
  EXPECT_EQ(FindMember(*members, "t")->value, "true");
  EXPECT_EQ(FindMember(*members, "fehlt"), nullptr);
  EXPECT_TRUE(RawMembers("{}"));
}

TEST(RawJson, WhatIsNoObjectFails) {
  // The last text looks closed, but its backslash escapes the second quote of the value, so the
  // string runs to the end.
  for (const char* text : {"", "[]", "\"a\"", "{", "{\"a\":\"x}", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":[1}",
                           "{\"a\":{\"b\":1]}", "{\"a\":1} x", "{a:1}", "{\"a\":}", "{\"a\":\"x\\\"}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(RawMembers(text));
  }
}

TEST(RawJson, StringsUnescapeAsTheParserReadsThem) {
  for (const std::string literal :
       {R"("")", R"("schlicht")", R"("<a x=\"1\">\\</a>\n\r\t\b\f\/")", R"("\u00e4\u20AC\ud83d\ude00 \u0000")",
"\"M\xc3\xbcnchen\"", R"("\\")", R"("ende\\")"}) {
    SCOPED_TRACE(literal);
    auto ours = UnescapeString(literal);
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(*ours, nlohmann::json::parse(literal, nullptr, true, false).get<std::string>());
  }
  // Besides broken escapes, this covers surrogates without their partner, a raw line feed and a
  // bare quote inside the body.
  for (const std::string literal : {"", "\"", "x\"\"", R"("\")", R"("\x")", R"("\u12")", R"("\ud83d")", R"("\ud83dx")",
                                    R"("\udc00")", "\"a\nb\"", R"("a"b")"}) {
    SCOPED_TRACE(literal);
    EXPECT_FALSE(UnescapeString(literal));
  }
}

}  // namespace
}  // namespace brevantis::config
