/*
 * Holds the settings template to three other sources: the keys that ToYaml writes for the
 * defaults, the descriptions from SettingDescriptions, and the table in docs/settings.md.
 * KeysOfYaml reduces a YAML text to its set of keys, so a key added in one place and forgotten in
 * another fails a test. One test also fixes the order of the template's sections.
 */
#include "types/settings/settings_help.hpp"

#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "types/settings/file_values.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis {
namespace {

// Every key the YAML form writes, nested ones included.
std::set<std::string> KeysOfYaml(const std::string& yaml) {
  // A set drops order and repeats, so these comparisons show missing or extra keys but not a key
  // written twice.
  std::set<std::string> keys;
  std::istringstream lines(yaml);
  std::string line;
  while (std::getline(lines, line)) {
    const auto indent = line.find_first_not_of(' ');
    const auto colon = line.find(':');
    if (indent == std::string::npos || line[indent] == '#' || colon == std::string::npos) continue;
    // For "  host: x" the indent is 2 and the colon at 6, so substr(2, 4) yields "host".
    keys.insert(line.substr(indent, colon - indent));
  }
  return keys;
}

TEST(SettingsTemplate, DescribesEveryKeyAndReadsBackAsTheDefaults) {
  const std::string text = SettingsTemplate();
  std::set<std::string> described;
  for (const auto& [key, description] : SettingDescriptions()) {
    EXPECT_FALSE(description.empty()) << key;
    described.insert(std::string(key));
  }
  EXPECT_EQ(described, KeysOfYaml(ToYaml(InitFV())));
  EXPECT_EQ(KeysOfYaml(text), described);

  FileValues back = InitFV();
  // Owner is moved off its default first, so the final comparison passes only if reading the
  // template really sets it back.
  back.Owner = "geändert";
  ASSERT_EQ(ReadYamlInto(text, back), "");
  EXPECT_EQ(ToYaml(back), ToYaml(InitFV()));
}

TEST(SettingsTemplate, KeysThatMatterComeFirstStoredOnlyKeysLastUnderOneHeading) {
  const std::string text = SettingsTemplate();
  const auto at = [&](const std::string& key) {
    // The leading newline matches unindented keys alone; keys nested in ftpconn have blanks before
    // them and are not found.
    const auto pos = text.find("\n" + key + ":");
    EXPECT_NE(pos, std::string::npos) << key;
    return pos;
  };
  const std::vector<std::string> leading = {"eadpath", "imagefolder", "internetdir", "quvstructure", "owner",
                                            "ownerlogo", "license", "ftpconn"};
  for (size_t i = 1; i < leading.size(); ++i) EXPECT_LT(at(leading[i - 1]), at(leading[i])) << leading[i];
  const auto heading = text.find("nur gespeichert und weitergegeben; sie steuern nichts");
  ASSERT_NE(heading, std::string::npos);
  EXPECT_EQ(text.find("nur gespeichert und weitergegeben; sie steuern nichts", heading + 1), std::string::npos);
  for (const auto& [key, description] : SettingDescriptions()) {
    const std::string k(key);
    if (text.find("\n" + k + ":") == std::string::npos) continue;  // a key inside ftpconn
    const bool storedOnly = description.find("steuert nichts") != std::string_view::npos;
    // The descriptions decide the side of the heading: those containing "steuert nichts" must
    // stand below it, all others above.
    EXPECT_EQ(at(k) > heading, storedOnly) << k;
  }
}

TEST(SettingsTemplate, TheDocumentationListsEveryKey) {
  // The path starts at the source folder, so the test does not depend on the working directory.
  std::ifstream in(std::string(::brevantis::testing::SourceDir()) + "/docs/settings.md");
  std::stringstream docs;
  docs << in.rdbuf();
  for (const auto& [key, description] : SettingDescriptions())
    EXPECT_NE(docs.str().find("| `" + std::string(key) + "` |"), std::string::npos) << key;
}

}  // namespace
}  // namespace brevantis
