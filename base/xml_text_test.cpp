/*
 * Checks the conversion to UTF-8 and the reading of the declaration, with input that must be
 * converted, input that must come back byte for byte, and starts that are no declaration.
 */
#include "base/xml_text.hpp"

#include <gtest/gtest.h>

namespace brevantis {
namespace {

TEST(XmlTextAsUtf8, DecodesByTheDeclaredEncoding) {
  struct Case {
    std::string name, bytes, text;
  };
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Terez\xEDn M\xFChle</a>";
  // The UTF-16 row gives its length because of the zero bytes: 2 for the mark and 8 characters of
  // 2 bytes make 18. Its result starts with "<a>", without the mark. The byte 0x81 is unassigned
  // in windows-1252, so that row must come back unchanged.
  const std::vector<Case> cases = {
      {"ISO-8859-1", latin1, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Terez\xC3\xADn M\xC3\xBChle</a>"},
      {"name in lower case, single quotes", "<?xml version='1.0' encoding='latin1'?><a>\xE9</a>",
       "<?xml version='1.0' encoding='latin1'?><a>\xC3\xA9</a>"},
      {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE2\x82\xAC</a>"},
      {"UTF-16 with byte-order mark", std::string("\xFF\xFE<\0a\0>\0\xFC\0<\0/\0a\0>\0", 18), "<a>\xC3\xBC</a>"},
      // Left as they are:
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xBC</a>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xBC</a>"},
      {"no declaration", "<a>\xC3\xBC</a>", "<a>\xC3\xBC</a>"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-gibt-es-nicht\"?><a>\xFC</a>",
       "<?xml version=\"1.0\" encoding=\"x-gibt-es-nicht\"?><a>\xFC</a>"},
      {"bytes the encoding does not have", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x81</a>",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x81</a>"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlTextAsUtf8(c.bytes), c.text) << c.name;
}

TEST(ReadDeclaration, PseudoAttributesInOrder) {
  std::vector<PseudoAttribute> out;
  // The mark, the doubled blank and the mixed quotes must leave no trace in the pairs.
  ASSERT_TRUE(ReadDeclaration("\xEF\xBB\xBF<?xml version=\"1.0\"  encoding='UTF-8' standalone=\"no\"?><a/>", out));
  EXPECT_EQ(out, (std::vector<PseudoAttribute>{{"version", "1.0"}, {"encoding", "UTF-8"}, {"standalone", "no"}}));
  EXPECT_FALSE(ReadDeclaration("<?xml-stylesheet href=\"a\"?><a/>", out));
  // Even one blank before "<?xml" rules a declaration out, and in the next line the missing quotes
  // do.
  EXPECT_FALSE(ReadDeclaration(" <?xml version=\"1.0\"?><a/>", out));
  EXPECT_FALSE(ReadDeclaration("<?xml version=1.0?><a/>", out));
}

}  // namespace
}  // namespace brevantis
