/*
 * Checks that finding aids are told from other input, and that a refusal carries the right German
 * message. A table of small inputs goes through both the file and the text entry point, which must
 * agree on verdict, root name and reason. The other tests use the file entry point alone, on
 * fixture files and on a path where nothing exists. Messages are compared word for word, so
 * rewording one means changing it here too.
 */
#include "types/ead/file_kind.hpp"

#include <string>

#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/fixtures.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct Case {
  const char* what;
  std::string content;
  bool isEad;
  // The local name without prefix, so "e:ead" gives "ead". It is expected even for malformed XML
  // once the root tag was read, and empty where there is no root element.
  std::string root;
  std::string reason;  // empty for EAD
};

// Every form an archivist may pick: EAD in each namespace form, and the
// files that must be refused for what they are.
const Case kCases[] = {
    {"plain", "<ead><eadheader/></ead>", true, "ead", ""},
    {"default namespace", "<?xml version=\"1.0\"?>\n<ead xmlns=\"urn:isbn:1-931666-22-9\"><eadheader/></ead>", true,
     "ead", ""},
    {"prefixed", "\xEF\xBB\xBF  <e:ead xmlns:e=\"urn:isbn:1-931666-22-9\"><e:eadheader/></e:ead>", true, "ead", ""},
    {"mets", "<mets:mets xmlns:mets=\"http://www.loc.gov/METS/\"><mets:dmdSec/></mets:mets>", false, "mets",
     "Die Datei „f.xml“ ist XML, aber kein EAD-Findbuch (Wurzelelement mets)."},
    {"csv", "Signatur;Titel\nA 1;Urkunde\n", false, "", "Die Datei „f.xml“ ist keine XML-Datei."},
    {"empty", "", false, "", "Die Datei „f.xml“ ist leer."},
    {"blank", "  \n", false, "", "Die Datei „f.xml“ ist keine XML-Datei."},
    {"broken", "<ead>\n<c>\n</ead>\n", false, "ead",
     "Die Datei „f.xml“ ist kein gültiges XML (Zeile 3): Ein Element wird nicht mit seinem eigenen Namen geschlossen "
     "(Opening and ending tag mismatch: c line 2 and ead)."},
    {"cut off", "<ead>\n<eadheader>", false, "ead", ""},
};

TEST(FindingAidKind, TellsEadFromWhatIsNot) {
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.path() / "f.xml", c.content);
    // The text form gets "f.xml" as its name so that both messages can match the same expected
    // string.
    for (const FindingAidKind& kind :
         {InspectFindingAidFile((dir.path() / "f.xml").string()), InspectFindingAidText(c.content, "f.xml")}) {
      EXPECT_EQ(kind.isEad, c.isEad);
      EXPECT_EQ(kind.root, c.root);
      // An empty expected reason leaves the wording unchecked. "cut off" is such a case: isEad is
      // false, so the next check still demands some reason.
      if (!c.reason.empty()) EXPECT_EQ(kind.reason, c.reason);
      EXPECT_EQ(kind.reason.empty(), c.isEad);
    }
  }
}

TEST(FindingAidKind, APartlyBrokenFindingAidIsRefusedWithItsLine) {
  const auto kind = InspectFindingAidFile(testing::kOwnEad + "not_well_formed.xml");
  EXPECT_FALSE(kind.isEad);
  // ASSERT ends the test here, since dereferencing an empty optional below would be undefined.
  ASSERT_TRUE(kind.line.has_value());
  EXPECT_EQ(*kind.line, 43);
  EXPECT_NE(kind.reason.find("„not_well_formed.xml“ ist kein gültiges XML (Zeile 43)"), std::string::npos) << kind.reason;
}

TEST(FindingAidKind, RealFindingAidsAndAMetsFile) {
  for (const std::string& file : {testing::kPublicEad + "EAD_DDB_Findbuch_max_1.2.xml",
                                  testing::kOwnEad + "doctype_entities.xml", testing::kOwnEad + "layout_prefixed.xml"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(InspectFindingAidFile(file).isEad) << InspectFindingAidFile(file).reason;
  }
  // A full path goes in, but the message must show the bare file name.
  const auto mets = InspectFindingAidFile(std::string(::brevantis::testing::SourceDir()) + "/tests/fixtures/mets/dfg-viewer.xml");
  EXPECT_EQ(mets.reason, "Die Datei „dfg-viewer.xml“ ist XML, aber kein EAD-Findbuch (Wurzelelement mets).");
}

TEST(FindingAidKind, AMissingFileIsNamed) {
  TempDir dir;
  EXPECT_EQ(InspectFindingAidFile((dir.path() / "fehlt.xml").string()).reason,
            "Die Datei „fehlt.xml“ kann nicht gelesen werden.");
}

}  // namespace
}  // namespace brevantis
