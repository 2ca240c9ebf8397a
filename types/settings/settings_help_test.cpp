#include "types/settings/settings_help.hpp"

#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "types/settings/file_values.hpp"

namespace brevantis {
namespace {

// Every key the YAML form writes, nested ones included.
std::set<std::string> KeysOfYaml(const std::string& yaml) {
  std::set<std::string> keys;
  std::istringstream lines(yaml);
  std::string line;
  while (std::getline(lines, line)) {
    const auto indent = line.find_first_not_of(' ');
    const auto colon = line.find(':');
    if (indent == std::string::npos || line[indent] == '#' || colon == std::string::npos) continue;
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
  back.Owner = "geändert";
  ASSERT_EQ(ReadYamlInto(text, back), "");
  EXPECT_EQ(ToYaml(back), ToYaml(InitFV()));
}

TEST(SettingsTemplate, TheDocumentationListsEveryKey) {
  std::ifstream in(std::string(BREVANTIS_SOURCE_DIR) + "/docs/settings.md");
  std::stringstream docs;
  docs << in.rdbuf();
  for (const auto& [key, description] : SettingDescriptions())
    EXPECT_NE(docs.str().find("| `" + std::string(key) + "` |"), std::string::npos) << key;
}

}  // namespace
}  // namespace brevantis
