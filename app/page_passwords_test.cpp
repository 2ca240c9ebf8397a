// What the page (window or browser) sees of stored passwords, through the
// dispatch both front doors use, beside what `brevantis call` sees.
#include "app/page_passwords.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/registry.hpp"
#include "app/web_operations.hpp"
#include "testsupport/environment.hpp"
#include "testsupport/recording_shell.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Kind = shell::CallOutcome::Kind;

// Runs an App on a temporary home and reaches it by two routes: Page goes through Dispatch as the
// window and the browser do, Script through Call as the command line does. Comparing the two shows
// what is masked for the page alone.
class PagePasswords : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "home");
    app_ = std::make_unique<App>(dir_ / "home");
    app_->Startup(shell_);
    ASSERT_TRUE(app_->Storage());
  }

  // As the page calls.
  shell::CallOutcome Page(const std::string& op, const nlohmann::json& args) {
    return Dispatch(*app_, shell_, extra_, op, args);
  }
  // As `brevantis call` calls.
  Json Script(const std::string& op, const nlohmann::json& args) {
    // op must name a registered operation, since Find answers null for any other.
    auto result = Call(*app_, shell_, *Operations().Find(op), args);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : Json();
  }

  // The id stands beside "config", outside the FTPConn object that holds the password, so masking
  // has to carry it down two levels to name the right configuration.
  nlohmann::json NewConfig(const std::string& id, const std::string& password) {
    nlohmann::json settings = ToJson(InitFV());
    settings["FTPConn"]["ftphost"] = "ftp.example.org";
    settings["FTPConn"]["ftppass"] = password;
    settings["ead"] = "<ead/>";
    settings["imagefolder"] = "/daten/bilder";
    settings["internetdir"] = "https://digital.example.org/bilder";
    return {{"config", settings}, {"name", "Bestand " + id}, {"id", id}};
  }
  // Saves as the page does; true when stored.
  bool Save(const std::string& op, const nlohmann::json& config) {
    const auto saved = Page(op, nlohmann::json::array({config}));
    EXPECT_EQ(saved.kind, Kind::kResult) << saved.error;
    // An operation can answer false without an error, so the kind alone does not prove that the
    // configuration was stored.
    return saved.kind == Kind::kResult && saved.result == true;
  }
  std::string Stored(const std::string& id) {
    auto pass = app_->Configs(shell_).StoredPassword(id);
    EXPECT_TRUE(pass) << pass.error();
    return pass ? *pass : "";
  }

  // The order of these members matters. keyHome_ is built from keys_, and destruction runs
  // backwards, so the App goes before the shell, the key directory and its home.
  TempDir dir_;
  TempDir keys_;
  testing::ScopedConfigHome keyHome_{keys_.path()};
  std::shared_ptr<testing::RecordingShell> shell_ = std::make_shared<testing::RecordingShell>();
  std::unique_ptr<App> app_;
  Registry extra_;
};

TEST_F(PagePasswords, ThePageSeesAPlaceholderAndTheCommandLineTheStoredPassword) {
  ASSERT_TRUE(Save("NewConfig", NewConfig("id-a", "geheim-a")));
  // A second configuration without a password shows that an empty one is answered as empty, not as
  // a placeholder.
  ASSERT_TRUE(Save("NewConfig", NewConfig("id-b", "")));
  EXPECT_EQ(Stored("id-a"), "geheim-a");

  const auto list = Page("GetConfigs", nlohmann::json::array());
  ASSERT_EQ(list.kind, Kind::kResult);
  // Searches the whole answer as text, so the password would be noticed in any member, not only in
  // ftppass.
  EXPECT_EQ(list.result.dump().find("geheim-a"), std::string::npos);
  for (const auto& config : list.result) {
    const std::string expected = config["id"] == "id-a" ? StoredPasswordPlaceholder("id-a") : "";
    EXPECT_EQ(config["config"]["FTPConn"]["ftppass"], expected) << config["id"];
  }
  const auto one = Page("GetConfigWithoutEAD", {"id-a"});
  ASSERT_EQ(one.kind, Kind::kResult);
  EXPECT_EQ(one.result["config"]["FTPConn"]["ftppass"], StoredPasswordPlaceholder("id-a"));

  // Scripts rely on the clear answers.
  EXPECT_NE(Script("GetConfigs", nlohmann::json::array()).dump().find("\"geheim-a\""), std::string::npos);
  EXPECT_EQ(Script("GetConfigWithoutEAD", {"id-a"})["config"]["FTPConn"]["ftppass"], "geheim-a");
}

TEST_F(PagePasswords, SavingWithThePlaceholderKeepsTheStoredPasswordAndATypedOneReplacesIt) {
  ASSERT_TRUE(Save("NewConfig", NewConfig("id-a", "geheim-a")));
  // From here edited carries the placeholder as its password, as a page does that loads a
  // configuration and saves it with nothing typed.
  nlohmann::json edited = Page("GetConfigWithoutEAD", {"id-a"}).result;
  edited.erase("eadstored");
  edited["name"] = "umbenannt";
  ASSERT_TRUE(Save("NewConfigWithStoredEAD", edited));
  EXPECT_EQ(Stored("id-a"), "geheim-a");
  // NewConfig is given the EAD text in the call, so both ways of saving are tried with the same
  // placeholder.
  edited["config"]["ead"] = "<ead/>";
  ASSERT_TRUE(Save("NewConfig", edited));
  EXPECT_EQ(Stored("id-a"), "geheim-a");

  // Text without the placeholder's prefix is not resolved and reaches the store as typed.
  edited["config"]["FTPConn"]["ftppass"] = "neu getippt";
  ASSERT_TRUE(Save("NewConfig", edited));
  EXPECT_EQ(Stored("id-a"), "neu getippt");
}

TEST_F(PagePasswords, AnEchoKeepsWhatThePageSentAndNeverTheStoredPassword) {
  ASSERT_TRUE(Save("NewConfig", NewConfig("id-a", "geheim-a")));
  // In the first case the handler works with the stored password, yet the answer must be masked
  // again: what was resolved on the backend does not count as sent by the page. A typed password
  // comes back unchanged, and an empty one stays empty although "geheim-a" is stored for the same
  // id.
  struct Case {
    const char* what;
    std::string sent, answered;
  };
  const std::vector<Case> cases = {
      {"the placeholder", StoredPasswordPlaceholder("id-a"), StoredPasswordPlaceholder("id-a")},
      {"a typed password", "getippt", "getippt"},
      {"none", "", ""},
  };
  for (const auto& c : cases) {
    const auto echoed = Page("GetAssertions", nlohmann::json::array({NewConfig("id-a", c.sent)}));
    ASSERT_EQ(echoed.kind, Kind::kResult) << c.what << ": " << echoed.error;
    EXPECT_EQ(echoed.result["config"]["FTPConn"]["ftppass"], c.answered) << c.what;
  }
}

TEST_F(PagePasswords, APlaceholderOfAConfigurationThatIsGoneStoresNothing) {
  ASSERT_TRUE(Save("NewConfig", NewConfig("id-a", "geheim-a")));
  ASSERT_EQ(Page("RemoveConfigByID", {"id-a"}).kind, Kind::kResult);
  // One placeholder names the removed configuration, the other no configuration at all; both must
  // end in the same request to type the password again.
  for (const std::string& placeholder : {StoredPasswordPlaceholder("id-a"), StoredPasswordPlaceholder("")}) {
    const auto saved = Page("NewConfig", nlohmann::json::array({NewConfig("id-c", placeholder)}));
    EXPECT_EQ(saved.kind, Kind::kError) << placeholder;
    EXPECT_NE(saved.error.find("Passwort neu eingeben"), std::string::npos) << saved.error;
  }
  // The error has to come before anything is written, so no entry for id-c may exist afterwards.
  EXPECT_FALSE(app_->Configs(shell_).StoredPassword("id-c"));
}

}  // namespace
}  // namespace brevantis
