/*
 * Checks the file names, contents and failures of exported settings. The main tests go full
 * circle: a configuration is stored, exported into an empty folder and imported again with
 * store.CheckFolder, and the record that comes back is compared with the first. Since the import
 * picks its file from the folder, the export must be the only settings file there.
 */
#include "config/export.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "config/creation.hpp"
#include "testsupport/files.hpp"
#include "testsupport/store_fixture.hpp"

namespace brevantis {
namespace {

using testing::TempDir;

// Unwanted characters are replaced one for one, so the four at the end of "<du>|*:" give four
// underscores. Umlauts stay whole because bytes above 0x7f are kept.
TEST(SettingsFileStem, KeepsWhatFileNamesTakeAndReplacesTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Stadtarchiv Musterstadt", "Stadtarchiv Musterstadt"},
      {"Bestand A/B\\C", "Bestand A_B_C"},
      {"Wer? \"Ich\" <du>|*:", "Wer_ _Ich_ _du____"},
      {"Zeile\neins\tzwei", "Zeile_eins_zwei"},
      {"Überlieferung Köln", "Überlieferung Köln"},
      {"..", "Konfiguration"},
      {" . versteckt. ", "versteckt"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"", "Konfiguration"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(config::SettingsFileStem(name), stem) << name;
}

class ExportTest : public testing::StoreFixture {
 protected:
  // A stored configuration with a password and a finding aid over lines.
  Config Stored(const std::string& name) {
    // The values are chosen to be awkward in YAML: a text over several lines with a final line
    // break, and a divider with blanks at both ends, which an unquoted value would lose.
    Config c = config::CreateNewConfig();
    c.Name = name;
    c.Settings->EAD = "<ead>\n  <eadheader/>\n</ead>\n";
    c.Settings->ImageFolder = "/bilder";
    c.Settings->InternetDir = "https://example.org/bilder";
    c.Settings->Owner = "Stadtarchiv";
    c.Settings->QUVDivider = " - ";
    c.Settings->Connection->FTPHost = "ftp.example.org";
    c.Settings->Connection->FTPPass = "geheim";
    EXPECT_TRUE(store.StoreConfig(c));
    return c;
  }
  // Separate from the fixture's own folder, so that it holds nothing but what the test and the
  // export put there.
  TempDir out;
};

TEST_F(ExportTest, WritesTheSettingsWithoutPasswordAndTheImportReadsThemBack) {
  const Config c = Stored("Stadtarchiv: Urkunden");
  auto path = config::ExportConfig(store, c.Id, out.path().string());
  ASSERT_TRUE(path) << path.error();
  // The colon of the name has become an underscore, while the blank after it stays.
  EXPECT_EQ(*path, (out.path() / "Stadtarchiv_ Urkunden.yaml").string());
  const std::string text = testing::ReadFile(*path);
  EXPECT_EQ(text.find("geheim"), std::string::npos);
  EXPECT_EQ(shell->Messages().back(), "Konfiguration exportiert: " + *path);

  config::ImportReport report;
  ASSERT_TRUE(store.CheckFolder(out.path().string(), &report));
  auto imported = store.GetConfigById(report.id);
  ASSERT_TRUE(imported);
  // A plain copy would share the Connection with c, and clearing the password would change c as
  // well. It is cleared because the import cannot bring back what the file leaves out.
  FileValues expected = DeepCopy(*c.Settings);
  expected.Connection->FTPPass.clear();
  EXPECT_EQ(ToJson(*imported->Settings), ToJson(expected));
}

TEST_F(ExportTest, WithoutTheFindingAidTheImportReadsItFromEadpath) {
  TempDir files;
  const std::string findingAid = "<ead>\n  <eadheader/>\n</ead>\n";
  testing::WriteFile(files.path() / "findbuch.xml", findingAid);
  Config c = Stored("Klein");
  c.Settings->EADPath = (files.path() / "findbuch.xml").string();
  // Stored has already saved the record without a path; storing it again under the same identifier
  // adds the path, which the export reads from the store and not from c.
  ASSERT_TRUE(store.StoreConfig(c));
  auto path = config::ExportConfig(store, c.Id, out.path().string(), false);
  ASSERT_TRUE(path) << path.error();
  const std::string text = testing::ReadFile(*path);
  // The tag name stands for the whole text: had the finding aid been written, it would be found
  // here.
  EXPECT_EQ(text.find("eadheader"), std::string::npos) << text;
#ifndef _WIN32  // a Windows path's backslashes are escaped in the file; the import below reads them back
  EXPECT_NE(text.find(c.Settings->EADPath), std::string::npos);
#endif

  config::ImportReport report;
  ASSERT_TRUE(store.CheckFolder(out.path().string(), &report));
  auto imported = store.GetConfigById(report.id);
  ASSERT_TRUE(imported);
  // The text can only have come from findbuch.xml, since the exported file lacks it.
  EXPECT_EQ(imported->Settings->EAD, findingAid);
  EXPECT_EQ(imported->Settings->EADPath, c.Settings->EADPath);
}

// Both "Archiv.yaml" and "Archiv_2.yaml" are taken, so the third attempt succeeds. Their contents
// are read afterwards to show that the failed attempts did not empty them.
TEST_F(ExportTest, AnExistingFileIsNeverReplaced) {
  const Config c = Stored("Archiv");
  testing::WriteFile(out.path() / "Archiv.yaml", "von Hand\n");
  testing::WriteFile(out.path() / "Archiv_2.yaml", "auch von Hand\n");
  auto path = config::ExportConfig(store, c.Id, out.path().string());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (out.path() / "Archiv_3.yaml").string());
  EXPECT_EQ(testing::ReadFile(out.path() / "Archiv.yaml"), "von Hand\n");
  EXPECT_EQ(testing::ReadFile(out.path() / "Archiv_2.yaml"), "auch von Hand\n");
}

// Three different failures: an unknown identifier, a folder that does not exist, and a folder that
// refuses new files.
TEST_F(ExportTest, FailuresWriteNothingAndTellTheUser) {
  const Config c = Stored("Archiv");
  auto missing = config::ExportConfig(store, "33333333-3333-4333-8333-333333333333", out.path().string());
  EXPECT_TRUE(missing.IsNotFound());
  auto noFolder = config::ExportConfig(store, c.Id, (out.path() / "fehlt").string());
  EXPECT_TRUE(noFolder.IsNotFound());
  EXPECT_EQ(shell->Messages().back(), "Konfiguration konnte nicht exportiert werden: " + noFolder.error());
#ifndef _WIN32  // a folder closed for writing is an ACL on Windows, which Wine does not enforce
  if (::geteuid() != 0) {  // root writes into any folder
    // The folder can still be read and entered, so it passes the directory check and the failure
    // comes from creating the file: an IOError, not NotFound. The rights are given back
    // afterwards, so that the folder can be emptied again.
    ASSERT_EQ(::chmod(out.path().c_str(), 0555), 0);
    auto readOnly = config::ExportConfig(store, c.Id, out.path().string());
    EXPECT_TRUE(readOnly.IsIOError());
    ::chmod(out.path().c_str(), 0755);
  }
#endif
  // Holds for all the failures together: none of them left a file behind, not even a partial one.
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
}  // namespace brevantis
