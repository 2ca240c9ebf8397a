/*
 * Checks creating, saving and importing configurations against the store, recording shell and
 * temporary folder of the fixture. Saves go through config::NewConfig and are judged by its
 * answer, by what the store then returns, and by the notices and progress messages the shell
 * recorded. Imports mostly call store.CheckFolder directly, since its report and error text are
 * lost in the plain bool of ImportConfigs. The shell keeps collecting messages within a test, so
 * tests that look at several saves or imports clear it in between.
 */
#include "config/creation.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "config/store.hpp"
#include "testsupport/environment.hpp"
#include "testsupport/files.hpp"
#include "testsupport/store_fixture.hpp"

namespace brevantis {
namespace {

using testing::RecordingShell;
using testing::ScopedConfigHome;
using testing::TempDir;

// Adds to the fixture a configuration that can be saved and a look at everything stored.
class CreationTest : public testing::StoreFixture {
 protected:
  // Fills exactly the three settings that NewConfig insists on; identifier and settings record
  // come from CreateNewConfig. Each call makes a new settings record, so a test may change one
  // without touching another. EADPath is not set here: tests that want the file comparison set it
  // themselves.
  Config Complete() {
    Config c = config::CreateNewConfig();
    c.Settings->EAD = "<ead>Findbuch</ead>";
    c.Settings->ImageFolder = "/bilder";
    c.Settings->InternetDir = "https://example.org/bilder";
    return c;
  }
  void Write(const std::filesystem::path& path, const std::string& text) { testing::WriteFile(path, text); }
  // A list that cannot be read comes back as an empty vector, the same as an empty store.
  std::vector<Config> All() {
    std::vector<Config> out;
    if (auto list = store.GetConfigs())
      for (auto& c : *list) out.push_back(*c);
    return out;
  }
};

// Two calls must give different identifiers, or saving the second configuration would hit the
// record of the first. CreatedAt is still empty because creating a configuration does not store
// it.
TEST_F(CreationTest, NewConfigurationsAreFreshAndUnstored) {
  Config a = config::CreateNewConfig();
  Config b = config::CreateNewConfig();
  EXPECT_NE(a.Id, b.Id);
  EXPECT_EQ(a.Name, "Neue Konfiguration");
  EXPECT_EQ(a.CreatedAt, "");
  EXPECT_EQ(ToJson(*a.Settings), ToJson(InitFV()));
  EXPECT_TRUE(All().empty());
}

// One breakage for each condition in NewConfig's opening check. The record that lacks its settings
// altogether also shows that the null test comes before the fields are read.
TEST_F(CreationTest, IncompleteConfigurationIsRefusedAndTheBusyViewCleared) {
  const std::vector<std::function<void(Config&)>> breakages = {
      [](Config& c) { c.Id.clear(); },
      [](Config& c) { c.Settings.reset(); },
      [](Config& c) { c.Settings->EAD.clear(); },
      [](Config& c) { c.Settings->ImageFolder.clear(); },
      [](Config& c) { c.Settings->InternetDir.clear(); },
  };
  // Every round starts from a complete configuration, so just one thing is missing each time and
  // no refusal can be owed to an earlier breakage.
  for (const auto& breakIt : breakages) {
    Config c = Complete();
    breakIt(c);
    shell->Clear();
    EXPECT_FALSE(config::NewConfig(store, c));
    // The start notice is sent before the check, so it appears even for a refused save, while
    // "Speichern beendet" does not. The empty progress message is the reset that uncovers the
    // pages.
    EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"Starte Speichervorgang"}));
    EXPECT_EQ(shell->ProgressMessages(), (std::vector<std::string>{"starte import", ""}));
  }
  EXPECT_TRUE(All().empty());
}

// Without an EADPath nothing is compared, so no warning stands between the two notices. The
// password must survive storing, although an export leaves it out.
TEST_F(CreationTest, SaveWithoutFindingAidFileStoresAsGiven) {
  Config c = Complete();
  c.Settings->Connection->FTPPass = "pw";
  ASSERT_TRUE(config::NewConfig(store, c));
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"Starte Speichervorgang", "Speichern beendet"}));
  EXPECT_EQ(shell->ProgressMessages(), (std::vector<std::string>{"starte import", ""}));
  auto stored = store.GetConfigById(c.Id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Settings->EAD, c.Settings->EAD);
  EXPECT_EQ(stored->Settings->Conn().FTPPass, "pw");
  // The store fills in the creation time; a fresh configuration has none.
  EXPECT_FALSE(stored->CreatedAt.empty());
}

// Runs both outcomes of the comparison on one configuration, saved twice under the same
// identifier.
TEST_F(CreationTest, FindingAidFileWinsUnlessItDiffersOnlyInCase) {
  const auto file = dir / "findbuch.xml";
  Config c = Complete();
  c.Settings->EADPath = file.string();

  // Differs from the text in Complete only in letter case, which counts as equal: the stored text
  // keeps its own spelling and there are just two notices, no warning.
  Write(file, "<EAD>findbuch</EAD>");
  ASSERT_TRUE(config::NewConfig(store, c));
  EXPECT_EQ(store.GetConfigById(c.Id)->Settings->EAD, "<ead>Findbuch</ead>");
  EXPECT_EQ(shell->Messages().size(), 2u);

  shell->Clear();
  Write(file, "<ead>Neues Findbuch</ead>");
  // c still holds the old text, since NewConfig works on its own copy. The comparison therefore
  // finds a real difference, warns, and stores the file's text.
  ASSERT_TRUE(config::NewConfig(store, c));
  EXPECT_EQ(store.GetConfigById(c.Id)->Settings->EAD, "<ead>Neues Findbuch</ead>");
  EXPECT_EQ(c.Settings->EAD, "<ead>Findbuch</ead>");  // the caller's record is left alone
  EXPECT_EQ(shell->Messages(),
            (std::vector<std::string>{"Starte Speichervorgang",
                                      "EAD-Datei stimmt nicht mit der in der Konfiguration überein. Neue EAD wird in "
                                      "die Konfiguration übernommen.",
                                      "Speichern beendet"}));
}

// The same word in two encodings: ü is the single byte fc in ISO-8859-1 and the two bytes c3 bc in
// UTF-8. Compared as bytes they would differ, and the save would warn without cause.
TEST_F(CreationTest, AFindingAidFileInIso88591IsComparedAndTakenAsItsCharacters) {
  const auto file = dir / "latin1.xml";
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  Config c = Complete();
  c.Settings->EADPath = file.string();
  c.Settings->EAD = declaration + "<ead>M\xc3\xbcnchen</ead>";
  Write(file, declaration + "<ead>M\xfcnchen</ead>");
  ASSERT_TRUE(config::NewConfig(store, c));
  EXPECT_EQ(store.GetConfigById(c.Id)->Settings->EAD, c.Settings->EAD);
  // No warning between the notices is the proof that the texts counted as equal; the stored text
  // alone could not show it, as both sides hold the same characters.
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"Starte Speichervorgang", "Speichern beendet"}));

  // A changed file is taken as its characters too, never as its bytes.
  Write(file, declaration + "<ead>M\xfcnchen, neu</ead>");
  ASSERT_TRUE(config::NewConfig(store, c));
  // The text is now UTF-8, yet its declaration still names ISO-8859-1: only the characters are
  // converted, the declaration is taken over as written.
  EXPECT_EQ(store.GetConfigById(c.Id)->Settings->EAD, declaration + "<ead>M\xc3\xbcnchen, neu</ead>");
}

// The file does not exist, so a save that tried to read it would be refused, as the next test
// shows. Success means that AlreadyRead skips the file entirely.
TEST_F(CreationTest, ATextJustReadFromItsFileIsNotComparedAgain) {
  Config c = Complete();
  c.Settings->EADPath = (dir / "fehlt.xml").string();
  ASSERT_TRUE(config::NewConfig(store, c, config::EadPathCheck::AlreadyRead));
  EXPECT_EQ(store.GetConfigById(c.Id)->Settings->EAD, "<ead>Findbuch</ead>");
}

TEST_F(CreationTest, UnreadableFindingAidFileRefusesTheSave) {
  // A folder in the file's place is unreadable too, never an empty finding aid.
  std::filesystem::create_directory(dir / "ordner.xml");
  for (const std::string name : {"fehlt.xml", "ordner.xml"}) {
    shell->Clear();
    Config c = Complete();
    c.Settings->EADPath = (dir / name).string();
    EXPECT_FALSE(config::NewConfig(store, c));
    // The start notice and the read error, which must name the file so that the user knows which
    // path to correct. The final empty progress message shows that the view is released on this
    // way out too.
    ASSERT_EQ(shell->Messages().size(), 2u);
    EXPECT_NE(shell->Messages()[1].find(name), std::string::npos);
    EXPECT_EQ(shell->ProgressMessages().back(), "");
  }
  EXPECT_TRUE(All().empty());
}

TEST_F(CreationTest, ImportTakesTheFirstSettingsFileByName) {
  TempDir folder;
  Write(folder / "b.yaml", "owner: zweite\n");
  Write(folder / "a.yml", "owner: erste\nbatch: false\nftpconn:\n  ftpport: 2222\n");
  Write(folder / "0.txt", "owner: keine\n");
  config::ImportReport report;
  ASSERT_TRUE(store.CheckFolder(folder.path().string(), &report));
  EXPECT_EQ(report.file, (folder / "a.yml").string());
  auto all = All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Id, report.id);
  // An import does not take the default name that CreateNewConfig gives.
  EXPECT_EQ(all[0].Name, "");
  const FileValues& v = *all[0].Settings;
  EXPECT_EQ(v.Owner, "erste");
  EXPECT_FALSE(v.Batch);
  EXPECT_TRUE(v.Debug);  // defaults of a fresh record stay
  // The port is a number in the YAML but a text in the record.
  EXPECT_EQ(v.Conn().FTPPort, "2222");
  EXPECT_EQ(shell->Messages(),
            (std::vector<std::string>{"eintrag im Bucket nicht vorhanden", "ingest Konfiguration erfolgreich"}));
}

// The settings file has no finding-aid text of its own, so it is taken from the file at eadpath.
// The misspelt key leads to a warning with a suggestion and does not stop the import.
TEST_F(CreationTest, ImportReadsTheFindingAidFromEadpathAndWarnsOfUnknownKeys) {
  TempDir folder;
  Write(folder / "findbuch.xml", "<ead>Text</ead>");
  Write(folder / "a.yaml", "ownr: x\neadpath: " + (folder / "findbuch.xml").string() + "\n");
  config::ImportReport report;
  ASSERT_TRUE(store.CheckFolder(folder.path().string(), &report));
  auto all = All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Settings->EAD, "<ead>Text</ead>");
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"Unbekannter Schlüssel „ownr“ – gemeint: „owner“?",
                                                         "eintrag im Bucket nicht vorhanden",
                                                         "ingest Konfiguration erfolgreich"}));
}

// Finding nothing to import is no error: the answer is true, and just the report tells, with an
// empty id and a reason. Each folder is imported twice, through ImportConfigs and through
// CheckFolder, and neither may send a notice or store anything.
TEST_F(CreationTest, ImportsThatTakeNothing) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
  };
  // In the first case b.yaml would be usable, but after the first match by name no further file is
  // tried.
  const std::vector<Case> cases = {
      {{{"a.xml", "<x/>"}, {"b.yaml", "owner: x\n"}}},  // the first match is XML, which has no reader
      {{{"A.YAML", "owner: x\n"}}},                     // extensions compare with case
      {{{"a.yaml", "owner: [unclosed\n"}}},             // not YAML
      {{{"a.yaml", "ftpconn: text\n"}}},                // a text where a mapping belongs
      {{{"a.yaml", ""}}},                               // empty: no settings to import
      {{}},
  };
  for (const auto& c : cases) {
    TempDir folder;
    for (const auto& [name, text] : c.files) Write(folder / name, text);
    shell->Clear();
    config::ImportReport report;
    EXPECT_TRUE(config::ImportConfigs(store, folder.path().string()));
    EXPECT_TRUE(store.CheckFolder(folder.path().string(), &report));
    EXPECT_TRUE(report.id.empty());
    EXPECT_FALSE(report.reason.empty());
    EXPECT_TRUE(shell->Messages().empty());
  }
  EXPECT_TRUE(All().empty());
}

// Real failures, unlike the cases above, answer an error and show the same text to the user.
TEST_F(CreationTest, ImportFailuresAreErrors) {
  auto missing = store.CheckFolder((dir / "gibt-es-nicht").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{missing.error()}));
  EXPECT_FALSE(config::ImportConfigs(store, (dir / "gibt-es-nicht").string()));

  // Storing fails: no success notice, an error instead.
  TempDir folder;
  Write(folder / "a.yaml", "owner: x\n");
  // Removing the bucket makes the store refuse the record although the settings file itself is
  // good. It stands at the end because nothing can be stored in this test afterwards.
  ASSERT_TRUE(storage->Db->Update([](kv::Tx& tx) { return tx.DeleteBucket(config::kConfigsBucket); }));
  shell->Clear();
  auto failed = store.CheckFolder(folder.path().string());
  ASSERT_FALSE(failed);
  const auto messages = shell->Messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "ingest Konfiguration erfolgreich"), 0);
  EXPECT_EQ(messages.back(), failed.error());
}

}  // namespace
}  // namespace brevantis
