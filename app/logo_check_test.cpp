#include "app/logo_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "derivatives/test_images.hpp"
#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

using ::testing::HasSubstr;
namespace fixtures = derivatives::fixtures;

TEST(LogoWarning, NamesTheRealSizeOfALocalLogo) {
  testing::TempDir dir;
  const std::string fits = (dir / "fits.png").string(), wide = (dir / "wide.png").string();
  ASSERT_TRUE(fixtures::WritePng(fits, 108, 50, fixtures::Flat({1, 2, 3})));
  ASSERT_TRUE(fixtures::WritePng(wide, 300, 60, fixtures::Flat({1, 2, 3})));
  EXPECT_EQ(LogoWarning(fits), "");
  EXPECT_EQ(LogoWarning("file://" + fits), "");
  EXPECT_THAT(LogoWarning(wide), HasSubstr("ist 300 × 60 Pixel groß; der DFG-Viewer erwartet 108 × 50 Pixel"));
  // Nothing that can be checked: no file, no raster image, no address, an
  // address relative to a web page, or one the download refuses (plain http
  // off this machine) or cannot reach.
  testing::WriteFile(dir / "logo.svg", "<svg/>");
  for (const std::string& address : std::vector<std::string>{(dir / "missing.png").string(), (dir / "logo.svg").string(), std::string(),
                                    std::string("logo.png"), std::string("http://archiv.example/logo.png")})
    EXPECT_EQ(LogoWarning(address), "") << address;
}

}  // namespace
}  // namespace brevantis
