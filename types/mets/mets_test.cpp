#include "types/mets/mets.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::TempDir;

Mets Fresh() {
  Mets doc;
  doc.Init();
  return doc;
}

TEST(Mets, InitSerializesTheSkeletonByteForByte) {
  const std::string expected = ReadFile(fs::path(BREVANTIS_SOURCE_DIR) / "tests/fixtures/mets/init.xml");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Fresh().Serialize(), expected);
}

TEST(Mets, InitForgetsEverythingAddedBefore) {
  Mets doc = Fresh();
  doc.AddFile(1, "5", "http://x/a.jpg", "DEFAULT");
  doc.AddStructLink("LOG", "ID_0000000001");
  doc.AddArchivist("A");
  doc.Init();
  EXPECT_EQ(doc.Serialize(), Fresh().Serialize());
}

TEST(Mets, PadNumberWithZero) {
  const std::pair<int, std::string> cases[] = {
      {0, "0000000000"},          {7, "0000000007"},         {12, "0000000012"},
      {1234567890, "1234567890"}, {2147483647, "2147483647"}, {-5, "-000000005"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(PadNumberWithZero(n), text) << n;
}

TEST(Mets, AddFileChoosesIdentifierByUseAndGroupByExactUse) {
  Mets doc = Fresh();
  doc.AddFile(12, "100", "http://h/p.jpg", "DEFAULT");
  doc.AddFile(12, "100", "http://h/p.jpg", "DOWNLOAD");
  doc.AddFile(3, "9", "http://h/q.jpg", "default");  // no group has this USE
  const auto& groups = doc.FileSec.FileGrps;
  ASSERT_EQ(groups.size(), 5u);
  ASSERT_EQ(groups[0].Files.size(), 1u);
  EXPECT_EQ(groups[0].Files[0].ID, "FID_0000000012_DEF");
  ASSERT_EQ(groups[4].Files.size(), 1u);
  EXPECT_EQ(groups[4].Files[0].ID, "FID_0000000012_DLT");
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(groups[i].Files.empty());

  const std::string xml = doc.Serialize();
  EXPECT_NE(xml.find("\n    <mets:fileGrp ID=\"mets-fgrp-def\" USE=\"DEFAULT\">\n"
                     "      <mets:file ID=\"FID_0000000012_DEF\" MIMETYPE=\"image/jpeg\" SIZE=\"100\">\n"
                     "        <mets:FLocat LOCTYPE=\"URL\" xlink:href=\"http://h/p.jpg\"></mets:FLocat>\n"
                     "      </mets:file>\n"
                     "    </mets:fileGrp>\n"
                     "    <mets:fileGrp ID=\"mets-fgrp-max\" USE=\"MAX\"></mets:fileGrp>\n"),
            std::string::npos)
      << xml;
}

TEST(Mets, PagesSectionsAndLinks) {
  Mets doc = Fresh();
  doc.AddMonograph("LOG", "Akte & Co", "1");
  doc.AddSection("Teil 1", "1");
  doc.AddDivSub(12, 12, {"def", "dlt"});
  doc.AddStructLink("Teil 1", PageID(12));
  const std::string xml = doc.Serialize();
  EXPECT_NE(xml.find("\n    <mets:div TYPE=\"monograph\" ID=\"LOG\" ADMID=\"mets-amd-00001\" "
                     "DMDID=\"mets-dmd-00001\" LABEL=\"Akte &amp; Co\" ORDER=\"1\">\n"
                     "      <mets:div ID=\"Teil 1\" TYPE=\"section\" LABEL=\"Teil 1\" ORDER=\"1\"></mets:div>\n"
                     "    </mets:div>\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("\n    <mets:div TYPE=\"physSequence\" ID=\"\" ADMID=\"\" DMDID=\"\" LABEL=\"\" ORDER=\"\">\n"
                     "      <mets:div ID=\"ID_0000000012\" TYPE=\"page\" LABEL=\"\" ORDER=\"12\">\n"
                     "        <mets:fptr FILEID=\"FID_0000000012_DEF\"></mets:fptr>\n"
                     "        <mets:fptr FILEID=\"FID_0000000012_DLT\"></mets:fptr>\n"
                     "      </mets:div>\n"
                     "    </mets:div>\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("\n  <mets:structLink>\n"
                     "    <mets:smLink xlink:from=\"Teil 1\" xlink:to=\"ID_0000000012\"></mets:smLink>\n"
                     "  </mets:structLink>\n</mets:mets>"),
            std::string::npos)
      << xml;
  // A new monograph replaces the logical division with its sections.
  doc.AddMonograph("LOG", "x", "2");
  EXPECT_TRUE(doc.StructMaps[0].Div.Divs.empty());
}

TEST(Mets, HeaderRightsAndAccessCondition) {
  Mets doc = Fresh();
  doc.AddArchivist("Erika");
  doc.AddCreator("Max");
  doc.AddOwner("Archiv A & B");
  doc.AddOwnerContact("mailto:a@b");
  doc.AddOwnerLogo("http://l/logo.png");
  doc.AddOwnerSiteURL("http://l/");
  doc.AddAccessCondition("CC-BY");
  doc.SetTitle("Akte \"7\"");
  const std::string xml = doc.Serialize();
  for (const char* line : {
           "\n      <mets:name>Erika</mets:name>\n",
           "\n      <mets:name>Max</mets:name>\n",
           "\n          <mods:accessCondition type=\"\" displayLabel=\"CC-BY-Lizenz\">CC-BY</mods:accessCondition>\n",
           "\n            <mods:title>Akte &#34;7&#34;</mods:title>\n",
           "\n            <dv:owner>Archiv A &amp; B</dv:owner>\n"
           "            <dv:ownerContact>mailto:a@b</dv:ownerContact>\n"
           "            <dv:ownerLogo>http://l/logo.png</dv:ownerLogo>\n"
           "            <dv:ownerSiteURL>http://l/</dv:ownerSiteURL>\n",
       })
    EXPECT_NE(xml.find(line), std::string::npos) << line;
  // The rights go only into the administrative section.
  EXPECT_EQ(xml.find("<dv:owner>Archiv"), xml.rfind("<dv:owner>Archiv"));
  EXPECT_GT(xml.find("<dv:owner>Archiv"), xml.find("<mets:amdSec"));
}

TEST(Mets, EscapingTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
      {"\"'", "&#34;&#39;"},
      {"\t\n\r", "&#x9;&#xA;&#xD;"},
      {"Grüße €𝄞", "Grüße €𝄞"},
      {std::string("a\x01" "b\x1f", 4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"x\xC3", "x\xEF\xBF\xBD"},                                      // truncated sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                        // overlong slash
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},        // surrogate
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},                                // U+FFFE is not allowed in XML
      {std::string("\0", 1), "\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) {
    std::string escaped;
    AppendEscapedXml(escaped, in);
    EXPECT_EQ(escaped, out) << in;
  }
}

TEST(Mets, MarschalXMLWritesAndReplacesTheFile) {
  TempDir dir;
  Mets doc = Fresh();
  ASSERT_TRUE(doc.MarschalXML(dir.path().string()));
  EXPECT_EQ(ReadFile(dir.path() / "mets.xml"), doc.Serialize());
  doc.AddStructLink("LOG", "ID_0000000001");
  ASSERT_TRUE(doc.MarschalXML(dir.path().string()));
  EXPECT_EQ(ReadFile(dir.path() / "mets.xml"), doc.Serialize());
  // Nothing but the file itself is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Mets, MarschalXMLIntoMissingFolderAnswersTheOpenError) {
  TempDir dir;
  const fs::path missing = dir.path() / "nicht da";
  auto status = Fresh().MarschalXML(missing.string());
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("open " + (missing / "mets.xml").string()), std::string::npos) << status.error();
  EXPECT_FALSE(fs::exists(missing));
}

TEST(Mets, MarschalXMLFailureLeavesNoTemporaryFile) {
  TempDir dir;
  fs::create_directories(dir.path() / "mets.xml" / "occupied");
  EXPECT_FALSE(Fresh().MarschalXML(dir.path().string()));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace brevantis
