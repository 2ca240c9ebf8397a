// The written forms of finding aids, byte for byte. The expected files were
// made by tests/fixtures/ead/reference_layout.py, an independent
// implementation of the two layouts on Python's expat DOM.
#include "types/ead/layout.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/fixtures.hpp"
#include "testsupport/temp_dir.hpp"
#include "types/ead/ead.hpp"

namespace brevantis {
namespace {

using testing::kOwnEad;
using testing::kPublicEad;
using testing::ReadFile;
using testing::TempDir;
using testing::Utf8;
using testing::WriteFile;

struct Golden {
  std::string input;
  std::string name;
};

const std::vector<Golden> kGolden = {
    {kPublicEad, "EAD_DDB_Findbuch_min_1.2"}, {kPublicEad, "EAD_DDB_Findbuch_max_1.2"},
    {kPublicEad, "EAD_DDB_Tektonik_min_1.2"}, {kOwnEad, "layout_default_ns"},
    {kOwnEad, "layout_prefixed"},            {kOwnEad, "layout_no_ns"},
    {kOwnEad, "layout_interleaved"},
};

TEST(EadLayout, WriteBackMatchesTheReferenceByteForByte) {
  TempDir dir;
  for (const auto& golden : kGolden) {
    SCOPED_TRACE(golden.name);
    Ead ead;
    ead.Init();
    ead.PathToEAD = golden.input + golden.name + ".xml";
    ASSERT_TRUE(ead.GetFindbuch().ok());
    ASSERT_TRUE(ead.WriteToDisk(Utf8(dir / "out.xml")));
    EXPECT_EQ(ReadFile(dir / "out.xml"), ReadFile(kOwnEad + "expected/" + golden.name + ".writeback.xml"));
  }
}

TEST(EadLayout, MergeFormMatchesTheReferenceByteForByte) {
  // An empty source merges nothing: the target is only serialised and laid out.
  TempDir dir;
  Ead ead;
  ead.Init();
  for (const auto& golden : kGolden) {
    SCOPED_TRACE(golden.name);
    auto merged = ead.MergeEAD("", ReadFile(golden.input + golden.name + ".xml"), "", Utf8(dir / "out.xml"));
    ASSERT_TRUE(merged.ok()) << merged.error();
    EXPECT_EQ(ReadFile(dir / "out.xml"), ReadFile(kOwnEad + "expected/" + golden.name + ".merge.xml"));
  }
}

TEST(EadLayout, KeepsTheDeclaredEncoding) {
  // Latin-1 in, Latin-1 out; a character Latin-1 cannot hold becomes a reference.
  TempDir dir;
  WriteFile(dir / "latin.xml",
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ead><p>Gr\xFC\xDF"
            "e &#8364;</p></ead>\n");
  Ead ead;
  ead.Init();
  ead.PathToEAD = Utf8(dir / "latin.xml");
  ASSERT_TRUE(ead.GetFindbuch().ok());
  ASSERT_TRUE(ead.WriteToDisk(Utf8(dir / "out.xml")));
  EXPECT_EQ(ReadFile(dir / "out.xml"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<ead>\r\n\t<p>Gr\xFC\xDF"
            "e &#8364;</p>\r\n</ead>");
}

TEST(EadLayout, DoctypeAndEntityReferencesAreWrittenAsInTheSource) {
  TempDir dir;
  Ead ead;
  ead.Init();
  ead.PathToEAD = kOwnEad + "doctype_entities.xml";
  ASSERT_TRUE(ead.GetFindbuch().ok());
  ASSERT_TRUE(ead.WriteToDisk(Utf8(dir / "out.xml")));
  const std::string out = ReadFile(dir / "out.xml");
  EXPECT_NE(out.find("\r\n<!DOCTYPE ead [\n<!ENTITY titel \"Titel der Archivalie\">\n<!ENTITY typ \"Tektonik\">\n]>\r\n"),
            std::string::npos);
  EXPECT_NE(out.find("<unittitle>&titel;</unittitle>"), std::string::npos);
}

// A finding aid of tens of thousands of units is written out in pieces as it
// is laid out. The file must be the same text it would be written whole:
// nothing lost or doubled where one piece ends and the next begins, the
// start of the file fixed once.
TEST(EadLayout, LargeFindingAidIsWrittenCompleteInPieces) {
  TempDir dir;
  for (const bool latin1 : {false, true}) {
    SCOPED_TRACE(latin1 ? "ISO-8859-1" : "UTF-8");
    const std::string umlaut = latin1 ? "\xFC" : "\xC3\xBC";
    std::string source = std::string("<?xml version=\"1.0\" encoding=\"") + (latin1 ? "ISO-8859-1" : "UTF-8") +
                         "\"?>\n<ead xmlns=\"urn:isbn:1-931666-22-9\"><dsc>\n";
    std::string expected = std::string("<?xml version=\"1.0\" encoding=\"") + (latin1 ? "ISO-8859-1" : "UTF-8") +
                           "\"?>\r\n<ead xmlns=\"urn:isbn:1-931666-22-9\">\r\n\t<dsc>";
    for (int i = 0; i < 20000; ++i) {
      const std::string id = "Best_" + std::to_string(i);
      source += "  <c level=\"file\"><!-- k --><did><unitid>" + id + "</unitid><unittitle>Akte " + umlaut +
                " &amp; 'x'</unittitle></did></c>\n";
      expected += "\r\n\t\t<c level=\"file\">\r\n\t\t\t<did>\r\n\t\t\t\t<unitid>" + id +
                  "</unitid>\r\n\t\t\t\t<unittitle>Akte " + umlaut + " &amp; 'x'</unittitle>\r\n\t\t\t</did>\r\n\t\t</c>";
    }
    source += "</dsc></ead>\n";
    expected += "\r\n\t</dsc>\r\n</ead>";
    WriteFile(dir / "gross.xml", source);
    Ead ead;
    ead.Init();
    ead.PathToEAD = Utf8(dir / "gross.xml");
    ASSERT_TRUE(ead.GetFindbuch().ok());

    ASSERT_TRUE(ead.WriteToDisk(Utf8(dir / "out.xml")));
    const std::string written = ReadFile(dir / "out.xml");
    ASSERT_GT(written.size(), 4 * (64u << 10));
    EXPECT_TRUE(written == expected);  // not EXPECT_EQ: a failure would print megabytes

    std::string pieces;
    size_t count = 0, largest = 0;
    SerializeEad(*ead.ParsedEAD, EadLayout::WriteBack, [&](std::string_view piece) {
      pieces.append(piece);
      ++count;
      largest = std::max(largest, piece.size());
      return true;
    });
    EXPECT_TRUE(pieces == expected);
    if (!latin1) {
      EXPECT_GT(count, 4u);
      EXPECT_LT(largest, 2 * (64u << 10));  // never the whole text at once
    }
  }
}

}  // namespace
}  // namespace brevantis
