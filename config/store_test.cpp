/*
 * Tests the configuration store from both sides: a test saves through the store, looks at or
 * overwrites the raw JSON in the bucket, and then reads through the store again. The store, its
 * database and the recording shell come from the fixture. The shell collects the user's notices,
 * so tests that count the messages of a later step clear it first. Passwords also depend on a key
 * file in the user's configuration folder, which two tests swap to make a stored value unreadable
 * or readable. The last test does without the fixture and gives the store no database.
 */
#include "config/store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "config/secret.hpp"
#include "config/user_dirs.hpp"
#include "testsupport/environment.hpp"
#include "testsupport/store_fixture.hpp"

namespace brevantis {
namespace {

using testing::RecordingShell;
using testing::ScopedConfigHome;
using testing::TempDir;

class StoreTest : public testing::StoreFixture {
 protected:
  // Reads the stored text past the store, so that a test sees what the database really holds. A
  // missing bucket and a missing key both answer nullopt; callers that dereference the result at
  // once rely on an earlier save.
  std::optional<std::string> Raw(const std::string& key) {
    std::optional<std::string> value;
    EXPECT_TRUE(storage->Db->View([&](kv::Tx& tx) -> Status {
      if (auto* b = tx.GetBucket(config::kConfigsBucket)) value = b->Get(key);
      return Status::Ok();
    }));
    return value;
  }
  // Writes a value past the store. The bucket must exist already, because the pointer to it is
  // used directly, and a failed assertion leaves only this helper, not the calling test.
  void PutRaw(const std::string& key, const std::string& value) {
    ASSERT_TRUE(storage->Db->Update(
        [&](kv::Tx& tx) -> Status { return tx.GetBucket(config::kConfigsBucket)->Put(key, value); }));
  }
  Config Make(const std::string& name, const std::string& password = "") {
    Config c = config::NewConfig(InitFV());
    c.Name = name;
    c.Settings->Connection->FTPPass = password;
    return c;
  }
  // An absent list counts as 0, and an element that could not be read still counts as one.
  size_t Listed() {
    auto list = store.GetConfigs();
    return list ? list->size() : 0;
  }
};

TEST_F(StoreTest, EmptyStoreListsAsAbsent) {
  EXPECT_FALSE(store.GetConfigs());
  EXPECT_TRUE(shell->Messages().empty());
}

TEST_F(StoreTest, StoredPasswordIsProtectedAndReadBackClear) {
  Config c = Make("Stadtarchiv", "geheim");
  ASSERT_TRUE(store.StoreConfig(c));
  const std::string raw = *Raw(c.Id);
  EXPECT_EQ(raw.find("geheim"), std::string::npos);
  const auto stored = nlohmann::ordered_json::parse(raw);
  EXPECT_TRUE(secret::IsProtected(stored["config"]["FTPConn"]["ftppass"].get<std::string>()));
  std::vector<std::string> keys;
  // ordered_json keeps the order of the text, so the comparison pins the order of the keys as well
  // as their names.
  for (const auto& item : stored.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"config", "name", "id", "Logger", "created_at"}));
  EXPECT_TRUE(stored["Logger"].is_null());

  auto back = store.GetConfigById(c.Id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Settings->Conn().FTPPass, "geheim");
  EXPECT_EQ(back->Name, "Stadtarchiv");
  EXPECT_TRUE(std::regex_match(back->CreatedAt, std::regex(R"(\d{2} [A-Z][a-z]{2} \d{2} \d{2}:\d{2} \S+)")))
      << back->CreatedAt;
  EXPECT_EQ(store.GetConfigs()->at(0)->Settings->Conn().FTPPass, "geheim");
  EXPECT_EQ(store.GetConfig(c)->Id, c.Id);
}

TEST_F(StoreTest, ClearPasswordOfAnOlderStoreStillLoads) {
  Config c = Make("alt");
  nlohmann::ordered_json old = ToJson(c);
  old["config"]["FTPConn"]["ftppass"] = "klartext";
  PutRaw(c.Id, old.dump());
  EXPECT_EQ(store.GetConfigById(c.Id)->Settings->Conn().FTPPass, "klartext");
  ASSERT_TRUE(store.StoreConfig(*store.GetConfigById(c.Id)));  // the next save protects it
  EXPECT_EQ(Raw(c.Id)->find("klartext"), std::string::npos);
  EXPECT_EQ(store.GetConfigById(c.Id)->Settings->Conn().FTPPass, "klartext");
}

TEST_F(StoreTest, UndecryptablePasswordLoadsEmptyWithNotice) {
  Config c = Make("kopiert", "geheim");
  ASSERT_TRUE(store.StoreConfig(c));
  // Only the configuration folder changes, not the database: the value is intact, but the key that
  // protected it is out of reach.
  TempDir otherAccount;
  ScopedConfigHome other(otherAccount.path());
  shell->Clear();
  auto back = store.GetConfigById(c.Id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Settings->Conn().FTPPass, "");
  EXPECT_EQ(back->Settings->Conn().FTPUser, c.Settings->Conn().FTPUser);
  ASSERT_EQ(shell->Messages().size(), 1u);
  EXPECT_EQ(shell->Messages()[0],
            "Das FTP-Passwort der Konfiguration \"kopiert\" kann nicht entschlüsselt werden und muss neu eingegeben "
            "werden.");
}

// A protected password copied into another configuration's value (by hand
// or by a tool that edits the file) is not accepted there: it loads empty,
// with the notice, while the original still reads.
TEST_F(StoreTest, AProtectedPasswordMovedIntoAnotherConfigurationDoesNotDecrypt) {
  Config a = Make("a", "geheim-a");
  Config b = Make("b", "geheim-b");
  ASSERT_TRUE(store.StoreConfig(a));
  ASSERT_TRUE(store.StoreConfig(b));
  auto rawA = nlohmann::ordered_json::parse(*Raw(a.Id));
  auto rawB = nlohmann::ordered_json::parse(*Raw(b.Id));
  // Both values were protected with the same user's key, and b keeps its own id, so a refusal can
  // come only from the password belonging to another configuration.
  rawB["config"]["FTPConn"]["ftppass"] = rawA["config"]["FTPConn"]["ftppass"];
  PutRaw(b.Id, rawB.dump());
  shell->Clear();
  EXPECT_EQ(store.GetConfigById(b.Id)->Settings->Conn().FTPPass, "");
  EXPECT_EQ(shell->Messages().size(), 1u);
  // Here the loss is an error, whereas the loaded configuration shows only an empty password,
  // which would also fit one never set.
  EXPECT_FALSE(store.StoredPassword(b.Id));
  EXPECT_EQ(store.GetConfigById(a.Id)->Settings->Conn().FTPPass, "geheim-a");
  EXPECT_EQ(*store.StoredPassword(a.Id), "geheim-a");
}

// The form written before passwords were bound to their configuration: it
// still reads, and the next save writes it bound.
TEST_F(StoreTest, AnUnboundProtectedPasswordStillLoadsAndIsBoundOnSave) {
  Config c = Make("alt", "x");
  ASSERT_TRUE(store.StoreConfig(c));  // makes the user's key
  std::string key;
  // The fixed value below is expected to read with this key, the 32 bytes 0 to 31, so it takes the
  // place of the key that the first save made.
  for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
  auto keyFile = *config::ProgramConfigDir() / "secret.key";
  std::filesystem::remove(keyFile);
  // The temporary stream closes at the end of this statement, so the key is written out before the
  // next load needs it.
  std::ofstream(keyFile, std::ios::binary) << key;
  nlohmann::ordered_json old = ToJson(c);
  old["config"]["FTPConn"]["ftppass"] =
      "protected:aes256gcm:BwcHBwcHBwcHBwcHbgbSORwvh5W17mTv8iXUWB2s/CDLCz8d80UCGaKUTV3y";
  PutRaw(c.Id, old.dump());
  EXPECT_EQ(store.GetConfigById(c.Id)->Settings->Conn().FTPPass, "altes Passwort ü");
  EXPECT_EQ(*store.StoredPassword(c.Id), "altes Passwort ü");
  ASSERT_TRUE(store.StoreConfig(*store.GetConfigById(c.Id)));
  const auto stored = nlohmann::json::parse(*Raw(c.Id))["config"]["FTPConn"]["ftppass"].get<std::string>();
  EXPECT_TRUE(stored.starts_with(secret::kProtectedMarker)) << stored;
  EXPECT_EQ(store.GetConfigById(c.Id)->Settings->Conn().FTPPass, "altes Passwort ü");
}

TEST_F(StoreTest, ACloneKeepsItsPasswordUnderItsOwnIdentifier) {
  Config c = Make("Original", "geheim");
  c.Settings->EAD = "<ead>unverändert</ead>";
  ASSERT_TRUE(store.StoreConfig(c));
  const auto cloneId = store.CloneConfigById(c.Id);
  ASSERT_TRUE(cloneId) << cloneId.error();
  auto clone = store.GetConfigById(*cloneId);
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->Settings->Conn().FTPPass, "geheim");
  EXPECT_EQ(clone->Settings->EAD, "<ead>unverändert</ead>");
  EXPECT_EQ(*store.StoredPassword(*cloneId), "geheim");
  const auto rawClone = nlohmann::json::parse(*Raw(*cloneId));
  const auto rawOriginal = nlohmann::json::parse(*Raw(c.Id));
  // A protected password reads only under the configuration it was written for, so a clone with a
  // copied value would load empty; it has to be protected afresh, which gives a different text.
  EXPECT_NE(rawClone["config"]["FTPConn"]["ftppass"], rawOriginal["config"]["FTPConn"]["ftppass"]);
}

TEST_F(StoreTest, StoredPasswordNamesAMissingConfiguration) {
  Config c = Make("leer");
  ASSERT_TRUE(store.StoreConfig(c));
  EXPECT_EQ(*store.StoredPassword(c.Id), "");
  auto missing = store.StoredPassword("no-such-id");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.IsNotFound());
}

TEST_F(StoreTest, StoringAgainReplacesAndRestamps) {
  Config c = Make("eins");
  ASSERT_TRUE(store.StoreConfig(c));
  // The stamp counts whole minutes, so two saves within one test would usually carry the same one.
  // Setting the stored stamp back to an old date makes the new stamp of the second save visible.
  // The lambda runs at once and leaves the other fields as they are.
  PutRaw(c.Id, [&] {
    auto j = nlohmann::json::parse(*Raw(c.Id));
    j["created_at"] = "01 Jan 20 00:00 UTC";
    return j.dump();
  }());
  c.Name = "zwei";
  ASSERT_TRUE(store.StoreConfig(c));
  EXPECT_EQ(Listed(), 1u);
  auto back = store.GetConfigById(c.Id);
  EXPECT_EQ(back->Name, "zwei");
  EXPECT_NE(back->CreatedAt, "01 Jan 20 00:00 UTC");
}

TEST_F(StoreTest, ZeroIdIsHiddenFromTheListButReadable) {
  Config zero = Make("null");
  zero.Id = std::string(config::kZeroId);
  ASSERT_TRUE(store.StoreConfig(zero));
  ASSERT_TRUE(store.StoreConfig(Make("sichtbar")));
  auto list = store.GetConfigs();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]->Name, "sichtbar");
  EXPECT_EQ(store.GetConfigById(config::kZeroId)->Name, "null");
}

TEST_F(StoreTest, BrokenValueListsAsEmptyElementBetweenTheOthers) {
  Config a = Make("a");
  // Fixed ids put the broken entry "2" between the two good ones, since the list follows the order
  // of the keys.
  a.Id = "1";
  Config c = Make("c");
  c.Id = "3";
  ASSERT_TRUE(store.StoreConfig(a));
  ASSERT_TRUE(store.StoreConfig(c));
  PutRaw("2", "{kaputt");
  auto list = store.GetConfigs();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0]->Name, "a");
  // The unreadable entry keeps its place as a null element, so whoever walks the list must test
  // each element before using it.
  EXPECT_FALSE((*list)[1]);
  EXPECT_EQ((*list)[2]->Name, "c");
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"fehler beim Lesen der Konfiguration"}));
  shell->Clear();
  EXPECT_FALSE(store.GetConfigById("2"));
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"fehler beim Lesen der Konfiguration"}));
}

// Nothing to remove or copy is no failure: the calls succeed and answer false or an empty id, and
// the notice tells the user. A caller must therefore look at the value, not just at success.
TEST_F(StoreTest, MissingEntriesAndBucket) {
  EXPECT_FALSE(store.GetConfigById("nope"));
  const auto removed = store.RemoveConfigById("nope");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(*removed);
  const auto copy = store.CloneConfigById("nope");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, "");
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"eintrag im Bucket nicht vorhanden",
                                                         "eintrag im Bucket nicht vorhanden",
                                                         "Eintrag im Bucket nicht vorhanden"}));
  // With the bucket gone, removing and cloning still succeed, as for a missing entry, while
  // storing fails, having nowhere to write. The five calls leave four notices, so the list below
  // is not one line per call.
  ASSERT_TRUE(storage->Db->Update([](kv::Tx& tx) { return tx.DeleteBucket(config::kConfigsBucket); }));
  shell->Clear();
  EXPECT_FALSE(store.GetConfigs());
  EXPECT_FALSE(store.GetConfigById("nope"));
  EXPECT_TRUE(store.RemoveConfigById("nope"));
  EXPECT_TRUE(store.CloneConfigById("nope"));
  EXPECT_FALSE(store.StoreConfig(Make("ohne Bucket")));
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"bucket nicht vorhanden", "bucket nicht vorhanden",
                                                         "bucket nicht vorhanden", "Bucket nicht vorhanden"}));
}

// A failure keeps its reason and code for the caller, beside the notice.
TEST_F(StoreTest, FailuresAnswerTheirReason) {
  const Status renamed = store.RenameConfigById("nope", "neu");
  EXPECT_TRUE(renamed.IsNotFound()) << renamed.error();
  const config::Store closed(nullptr, shell);
  for (const Status& failed : {closed.RenameConfigById("x", "y"), Status(closed.RemoveConfigById("x").error_value()),
                               Status(closed.CloneConfigById("x").error_value())}) {
    EXPECT_TRUE(failed.IsIOError());
    EXPECT_EQ(failed.error(), kDbNotOpenMessage);
  }
  // A damaged database: the read's code reaches the caller.
  Config c = Make("beschädigt");
  ASSERT_TRUE(store.StoreConfig(c));
  // Renaming must read the entry before it can write the new name, so an entry that is there but
  // unreadable gives Corruption, not NotFound.
  PutRaw(c.Id, "kein JSON");
  const Status damaged = store.RenameConfigById(c.Id, "neu");
  EXPECT_TRUE(damaged.IsCorruption()) << damaged.error();
}

TEST_F(StoreTest, RemoveDeletesTheRequestedEntry) {
  Config keep = Make("bleibt");
  Config gone = Make("weg");
  ASSERT_TRUE(store.StoreConfig(keep));
  ASSERT_TRUE(store.StoreConfig(gone));
  // A value whose id names another entry: only the requested key goes.
  Config mislabelled = Make("falsch");
  const std::string key = "fremder-schluessel";
  // The value lies under one key but names another entry's id. A removal that went by the id in
  // the value would delete the entry to be kept. StoreConfig could not set this up, as it files a
  // configuration under its own id.
  mislabelled.Id = keep.Id;
  PutRaw(key, *config::EncodeStored(mislabelled));
  for (const std::string& id : {gone.Id, key}) {
    const auto removed = store.RemoveConfigById(id);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_TRUE(*removed) << id;
  }
  EXPECT_FALSE(Raw(gone.Id));
  EXPECT_FALSE(Raw(key));
  EXPECT_TRUE(Raw(keep.Id));
}

TEST_F(StoreTest, CloneTwiceAndCloneOfAClone) {
  Config original = Make("Vorlage", "pw");
  ASSERT_TRUE(store.StoreConfig(original));
  const std::string stamp = store.GetConfigById(original.Id)->CreatedAt;
  // Turns a failed clone into a recorded failure and empty text; the assertions below stop the
  // test when the first or third id is empty.
  auto cloned = [&](const std::string& id) {
    auto copy = store.CloneConfigById(id);
    EXPECT_TRUE(copy) << copy.error();
    return copy ? *copy : std::string();
  };
  const std::string first = cloned(original.Id), second = cloned(original.Id), third = cloned(first);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(third.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(Listed(), 4u);
  for (const auto& id : {first, second}) {
    auto clone = store.GetConfigById(id);
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->Name, "Vorlage_clone");
    EXPECT_EQ(clone->Id, id);
    // Cloning keeps the source's stamp, unlike StoreConfig, which sets a new one.
    EXPECT_EQ(clone->CreatedAt, stamp);
    EXPECT_EQ(clone->Settings->Conn().FTPPass, "pw");
    // The quotes matter: the two letters alone could turn up by chance in the protected text, but
    // with quotes only a whole JSON string matches.
    EXPECT_EQ(Raw(id)->find("\"pw\""), std::string::npos);
  }
  EXPECT_EQ(store.GetConfigById(third)->Name, "Vorlage_clone_clone");
  EXPECT_TRUE(shell->Messages().empty());
}

TEST_F(StoreTest, ResolvingANameListsEveryMatchInKeyOrder) {
  Config a = Make("Doppelt");
  // Names and ids are crossed and "b" is saved first, so the expected order a, b can come only
  // from the keys, not from the order of saving.
  a.Id = "b";
  Config b = Make("Doppelt");
  b.Id = "a";
  ASSERT_TRUE(store.StoreConfig(a));
  ASSERT_TRUE(store.StoreConfig(b));
  ASSERT_TRUE(store.StoreConfig(Make("anders")));
  auto both = store.ResolveId("Doppelt");
  ASSERT_TRUE(both.IsInvalidArgument());
  EXPECT_NE(both.error().find("\n  a  Doppelt\n  b  Doppelt"), std::string::npos) << both.error();
  EXPECT_TRUE(store.ResolveId("doppelt").IsNotFound());  // names compare exactly
  auto other = store.ResolveId("anders");
  ASSERT_TRUE(other);
  EXPECT_EQ(store.GetConfigById(*other)->Name, "anders");
}

TEST_F(StoreTest, NewConfigFromBytesRejectsWhatIsNoConfig) {
  // In turn: empty text, cut-off JSON, an array instead of an object, a number as name and a text
  // for batch. Input that parses as JSON is still refused when a type does not fit.
  for (const char* bad : {"", "{", "[]", R"({"name":5})", R"({"config":{"batch":"ja"}})"})
    EXPECT_FALSE(store.NewConfigFromBytes(bad)) << bad;
  auto ok = store.NewConfigFromBytes(R"({"name":"n","extra":1})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Name, "n");
  // Unknown keys are ignored, and without "config" the settings stay unset, so they must be tested
  // before use.
  EXPECT_FALSE(ok->Settings);
}

TEST(StoreWithoutDatabase, EveryOperationFailsWithANotice) {
  auto shell = std::make_shared<RecordingShell>();
  const config::Store store(nullptr, shell);
  EXPECT_FALSE(store.GetConfigs());
  EXPECT_FALSE(store.GetConfigById("x"));
  EXPECT_FALSE(store.RemoveConfigById("x"));
  EXPECT_FALSE(store.CloneConfigById("x"));
  EXPECT_FALSE(store.StoreConfig(config::NewConfig(InitFV())));
  EXPECT_EQ(shell->Messages(), std::vector<std::string>(4, kDbNotOpenMessage));
}

}  // namespace
}  // namespace brevantis
