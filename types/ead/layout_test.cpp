// The written forms of finding aids, byte for byte. The expected files were
// made by tests/fixtures/ead/reference_layout.py, an independent
// implementation of the two layouts on Python's expat DOM.
#include "types/ead/layout.hpp"

#include <sys/stat.h>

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
    ASSERT_TRUE(ead.WriteToDisk(dir / "out.xml"));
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
    auto merged = ead.MergeEAD("", ReadFile(golden.input + golden.name + ".xml"), "", dir / "out.xml");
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
  ead.PathToEAD = dir / "latin.xml";
  ASSERT_TRUE(ead.GetFindbuch().ok());
  ASSERT_TRUE(ead.WriteToDisk(dir / "out.xml"));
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
  ASSERT_TRUE(ead.WriteToDisk(dir / "out.xml"));
  const std::string out = ReadFile(dir / "out.xml");
  EXPECT_NE(out.find("\r\n<!DOCTYPE ead [\n<!ENTITY titel \"Titel der Archivalie\">\n<!ENTITY typ \"Tektonik\">\n]>\r\n"),
            std::string::npos);
  EXPECT_NE(out.find("<unittitle>&titel;</unittitle>"), std::string::npos);
}

}  // namespace
}  // namespace brevantis
