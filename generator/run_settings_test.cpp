#include "generator/run_settings.hpp"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

struct Case {
  const char* what;
  void (*change)(FileValues&, const std::string& existing);
  ErrorCode code;
  const char* setting;
  const char* notice;
};

TEST(CheckRunSettings, NamesTheFirstSettingARunCannotStartWithout) {
  testing::TempDir dir;
  const Case cases[] = {
      {"no finding aid", [](FileValues& s, const std::string&) { s.EAD.clear(); }, ErrorCode::kInvalidArgument, "ead",
       "Findbuch ist leer"},
      {"a finding aid file that gave no text",
       [](FileValues& s, const std::string&) {
         s.EAD.clear();
         s.EADPath = "/weg/findbuch.xml";
       },
       ErrorCode::kInvalidArgument, "eadpath", "Findbuch ist leer"},
      {"no image folder", [](FileValues& s, const std::string&) { s.ImageFolder.clear(); },
       ErrorCode::kInvalidArgument, "imagefolder", "Bilderverzeichnis ist leer"},
      {"an image folder that is gone",
       [](FileValues& s, const std::string& existing) { s.ImageFolder = existing + "/weg"; }, ErrorCode::kNotFound,
       "imagefolder", ""},
      {"no web folder", [](FileValues& s, const std::string&) { s.InternetDir.clear(); }, ErrorCode::kInvalidArgument,
       "internetdir", "InternetURL ist leer"},
      {"an unknown METS format", [](FileValues& s, const std::string&) { s.MetsFormat = "mods"; },
       ErrorCode::kInvalidArgument, "metsformat", "METS-Format „mods“ unbekannt (zulässig: dfg-viewer, legacy)"},
      // The order holds when several are wrong: the finding aid comes first.
      {"everything missing",
       [](FileValues& s, const std::string&) {
         s.EAD.clear();
         s.ImageFolder.clear();
         s.InternetDir.clear();
       },
       ErrorCode::kInvalidArgument, "ead", "Findbuch ist leer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileValues settings = InitFV();
    settings.EAD = "<ead/>";
    settings.ImageFolder = dir.path().string();
    settings.InternetDir = "https://example.org/bilder";
    c.change(settings, dir.path().string());
    RunSettingsProblem problem;
    const Status checked = CheckRunSettings(&settings, &problem);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.code(), c.code);
    EXPECT_EQ(checked.error_value().setting, c.setting);
    EXPECT_EQ(problem.notice, c.notice);
  }

  FileValues good = InitFV();
  good.EAD = "<ead/>";
  good.ImageFolder = dir.path().string();
  good.InternetDir = "https://example.org/bilder";
  EXPECT_TRUE(CheckRunSettings(&good).ok());
  EXPECT_TRUE(CheckRunSettings(nullptr).IsInvalidArgument());
}

}  // namespace
}  // namespace brevantis
