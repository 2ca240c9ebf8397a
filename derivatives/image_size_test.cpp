/*
 * Checks ImageSize on files written by the fixtures and on short byte strings built by hand, once
 * for sizes it must find and once for input it must refuse.
 */
#include "derivatives/image_size.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "derivatives/test_images.hpp"
#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::derivatives {
namespace {

TEST(ImageSize, ReadsTheHeaderOfPngGifAndJpeg) {
  brevantis::testing::TempDir dir;
  const std::string png = (dir / "logo.png").string(), jpeg = (dir / "logo.jpg").string();
  ASSERT_TRUE(fixtures::WritePng(png, 108, 50, fixtures::Flat({1, 2, 3})));
  ASSERT_TRUE(fixtures::WriteJpeg(jpeg, 120, 45, fixtures::Flat({1, 2, 3}), {}, 6));  // Exif ahead of the frame
  // The sizes are little-endian: 6c 00 is 108 and 32 00 is 50.
  const std::string gif("GIF89a\x6c\x00\x32\x00\x00\x00\x00", 13);
  struct Case {
    std::string bytes;
    int width, height;
  };
  const Case cases[] = {{brevantis::testing::ReadFile(png), 108, 50},
                        {brevantis::testing::ReadFile(jpeg), 120, 45},
                        {gif, 108, 50}};
  for (const auto& c : cases) {
    const auto size = ImageSize(c.bytes);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
  }
}

TEST(ImageSize, NoneForOtherOrDamagedBytes) {
  // The JPEG ends before its first segment's length is complete. The PNG is just long enough to be
  // recognised, so it gets as far as Checked and fails on its zero width.
  for (const std::string& bytes : std::vector<std::string>{std::string(), std::string("<svg/>"), std::string("\xFF\xD8\xFF\xE0\x00", 5),
                                  std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\0\0\0\0\0", 24)})
    EXPECT_FALSE(ImageSize(bytes)) << bytes.size();
}

}  // namespace
}  // namespace brevantis::derivatives
