#include "base/trim.hpp"

#include <gtest/gtest.h>

namespace brevantis {
namespace {

TEST(Trim, RemovesTheSetsCharactersAtBothEndsOnly) {
  struct Case {
    std::string_view text, ascii, xml;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {"  UTF8 \r", "UTF8", "UTF8"},
      {"a b\tc", "a b\tc", "a b\tc"},                 // inside stays
      {"\v\fhost\f", "host", "\v\fhost\f"},           // vertical tab and form feed are no XML space
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // nor is the no-break space anywhere
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text), c.ascii) << c.text;
    EXPECT_EQ(Trim(c.text, kXmlSpace), c.xml) << c.text;
  }
  for (char c : kXmlSpace) EXPECT_TRUE(IsXmlSpace(c));
  EXPECT_FALSE(IsXmlSpace('\v'));
  EXPECT_FALSE(IsXmlSpace('\f'));
}

}  // namespace
}  // namespace brevantis
