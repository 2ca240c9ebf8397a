// Listing and editing stored configurations without their finding-aid text.
#include <gtest/gtest.h>

#include "testsupport/store_fixture.hpp"

namespace brevantis {
namespace {

// A finding-aid text with everything its JSON form escapes.
const std::string kText = "<ead a=\"1\">\\\"\\\\ \xc3\xa4\t\n</ead>\\";

// Make stores through the public interface, so its values are encoded as usual. PutRaw writes
// bytes straight into the bucket, which lets a test plant a value the store cannot decode.
class StoreSummaryTest : public testing::StoreFixture {
 protected:
  // The password is never empty, so reading one of these back also exercises decryption. The
  // returned configuration lacks the new created_at, because StoreConfig stamps its own by-value
  // copy.
  Config Make(const std::string& id, const std::string& name, const std::string& text) {
    Config c = config::NewConfig(InitFV());
    c.Id = id;
    c.Name = name;
    c.Settings->EAD = text;
    c.Settings->EADPath = "/akten/fb.xml";
    c.Settings->Connection->FTPPass = "geheim";
    EXPECT_TRUE(store.StoreConfig(c));
    return c;
  }
  // The bucket must exist already, since the lookup is dereferenced at once. A failed assertion
  // leaves only this helper, not the calling test.
  void PutRaw(const std::string& key, const std::string& value) {
    ASSERT_TRUE(storage->Db->Update(
        [&](kv::Tx& tx) -> Status { return tx.GetBucket(config::kConfigsBucket)->Put(key, value); }));
  }
};

TEST_F(StoreSummaryTest, SummariesListWhatTheFullListListsLeavingOutWhatCannotBeRead) {
  EXPECT_TRUE(store.GetConfigSummaries()->empty());
  // "b" goes in before "a" so that key order and insertion order differ.
  Make("b", "Zweite", kText);
  Make("a", "Erste", "");
  Make(std::string(config::kZeroId), "versteckt", "");
  PutRaw("c", "{\"config\":{\"ead\":\"offen");
  // Drops earlier messages so that the check at the end counts only those of the two listings.
  shell->Clear();
  auto summaries = store.GetConfigSummaries();
  ASSERT_TRUE(summaries);
  auto full = store.GetConfigs();
  // Four values are stored: the zero identifier is hidden and "c" is unreadable, which leaves "a"
  // and "b".
  ASSERT_EQ(summaries->size(), 2u);
  // The full list keeps an empty element for "c". It sorts last, so indexes 0 and 1 match in both
  // lists and the loop stops before it.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ((*summaries)[i].Id, (*full)[i]->Id);
    EXPECT_EQ((*summaries)[i].Name, (*full)[i]->Name);
    EXPECT_EQ((*summaries)[i].CreatedAt, (*full)[i]->CreatedAt);
  }
  EXPECT_EQ((*summaries)[0].Name, "Erste");
  // One message from each listing, both caused by "c".
  EXPECT_EQ(shell->Messages(), (std::vector<std::string>{"fehler beim Lesen der Konfiguration",
                                                         "fehler beim Lesen der Konfiguration"}));
}

TEST_F(StoreSummaryTest, AConfigurationComesWithoutItsTextAndTheTextOnItsOwn) {
  for (const std::string& text : {kText, std::string()}) {
    SCOPED_TRACE(text);
    Config made = Make("id-1", "Bestand", text);
    bool hasText = !text.empty();
    auto without = store.GetConfigWithoutText("id-1", &hasText);
    ASSERT_TRUE(without) << without.error();
    EXPECT_EQ(hasText, !text.empty());
    auto full = store.GetConfigById("id-1");
    // With the text removed, the JSON comparison covers every other serialized field.
    full->Settings->EAD.clear();
    EXPECT_EQ(ToJson(*without), ToJson(*full));
    EXPECT_EQ(without->Settings->Conn().FTPPass, "geheim");
    EXPECT_EQ(*store.GetStoredText("id-1"), text);
  }
}

TEST_F(StoreSummaryTest, AnUnknownOrBrokenConfigurationIsAnErrorInGerman) {
  // Starts true, so the false expected below proves that a failed lookup still writes it.
  bool hasText = true;
  auto missing = store.GetConfigWithoutText("gibt-es-nicht", &hasText);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.IsNotFound());
  EXPECT_EQ(missing.error(), "Keine Konfiguration mit der ID „gibt-es-nicht“");
  EXPECT_FALSE(hasText);
  EXPECT_EQ(store.GetStoredText("gibt-es-nicht").error(), "Keine Konfiguration mit der ID „gibt-es-nicht“");
  PutRaw("kaputt", "{\"config\":{\"ead\":\"offen");
  EXPECT_EQ(store.GetConfigWithoutText("kaputt", &hasText).error(),
            "fehler beim Lesen der Konfiguration: Der gespeicherte Wert ist kein gültiges JSON-Objekt");
  EXPECT_FALSE(store.GetStoredText("kaputt"));
  config::Store closed(nullptr, shell);
  EXPECT_EQ(closed.GetStoredText("x").error(), kDbNotOpenMessage);
  // Without a database the result is absent, unlike the empty list an empty bucket gives.
  EXPECT_FALSE(closed.GetConfigSummaries());
}

TEST_F(StoreSummaryTest, ACloneIsTheStoredValueUnderANewNameAndIdentifier) {
  Config made = Make("id-1", "Bestand", kText);
  auto cloned = store.CloneConfigById("id-1");
  ASSERT_TRUE(cloned) << cloned.error();
  std::string cloneId = *cloned;
  auto original = store.GetConfigById("id-1");
  auto clone = store.GetConfigById(cloneId);
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->Name, "Bestand_clone");
  EXPECT_EQ(clone->Id, cloneId);
  // Evens out the two fields that must differ, so the comparison covers the rest.
  clone->Name = original->Name;
  clone->Id = original->Id;
  EXPECT_EQ(ToJson(*clone), ToJson(*original));  // text, password and time stamp included
  EXPECT_TRUE(shell->Messages().empty());

  // A password this account cannot reveal is cloned empty, with the notice.
  testing::TempDir otherAccount;
  // Declared after the directory it points to, so it is destroyed first.
  testing::ScopedConfigHome other(otherAccount.path());
  cloned = store.CloneConfigById("id-1");
  ASSERT_TRUE(cloned) << cloned.error();
  cloneId = *cloned;
  EXPECT_EQ(store.GetConfigById(cloneId)->Settings->Conn().FTPPass, "");
  EXPECT_EQ(*store.GetStoredText(cloneId), kText);
  // The notice names the source, "Bestand", not the clone.
  EXPECT_EQ(shell->Messages().front(),
            "Das FTP-Passwort der Konfiguration \"Bestand\" kann nicht entschlüsselt werden und muss neu eingegeben "
            "werden.");
}

}  // namespace
}  // namespace brevantis
