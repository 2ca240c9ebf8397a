/*
 * Runs MakeDerivatives on small masters painted by the fixtures writers and checks the files it
 * leaves. Each test gets its own MakeTest object with its folders, writes a master under masters,
 * and makes the derivatives into targets. The results are read back with fixtures::ReadJpeg and
 * compared by size or by single pixels, or, for damaged masters, looked for and expected to be
 * absent. Colours are compared with a tolerance because JPEG changes samples slightly. Tests that
 * loop over cases use the same targets in every round, so they also rely on earlier derivatives
 * being replaced.
 */
#include "derivatives/make.hpp"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "derivatives/test_images.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::derivatives {
namespace {

namespace fs = std::filesystem;
using fixtures::Flat;

struct Rgb {
  int r, g, b;
};

// Indexes into packed rows of three bytes per pixel, without padding. There is no range check, so
// the point must lie inside the picture. In a picture 64 pixels wide, (10, 10) starts at byte (10
// * 64 + 10) * 3 = 1950.
Rgb At(const Picture& picture, int x, int y) {
  const uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
  return {p[0], p[1], p[2]};
}

// The checks are non-fatal, so a wrong channel does not hide the other two. In a loop the caller's
// SCOPED_TRACE tells which case failed.
void ExpectNear(Rgb actual, Rgb expected, int tolerance) {
  EXPECT_NEAR(actual.r, expected.r, tolerance);
  EXPECT_NEAR(actual.g, expected.g, tolerance);
  EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// All folders must exist before a test body runs: the fixture writers open files without creating
// folders, and MakeDerivatives expects its target folders to be there. The presentation image goes
// straight into dir and needs no folder of its own.
class MakeTest : public ::testing::Test {
 protected:
  // Must stay declared before targets, whose initializer builds its paths from dir.
  brevantis::testing::TempDir dir;
  Targets targets{(dir / "p.jpg").string(), (dir / "thumbs" / "p.jpg").string(), (dir / "max" / "p.jpg").string()};
  void SetUp() override {
    fs::create_directories(dir / "thumbs");
    fs::create_directories(dir / "max");
  }
  std::string Master(const std::string& name) const { return (dir / "masters" / name).string(); }
  MakeTest() { fs::create_directories(dir / "masters"); }
};

struct SizeCase {
  int width, height;
  Options options;
  int presentationW, presentationH, thumbW, thumbH;
};

TEST_F(MakeTest, SizesFollowTheLongerSideAndNeverEnlarge) {
  // For 3200x2400 the scale is 1500 / 3200 = 0.46875, giving 1125 rows. The preview then takes a
  // tenth of 1500x1125, and 112.5 is rounded up to 113. For 1501x7 the 7 rows survive the first
  // step (6.995), and the second step's 0.7 rounds to 1.
  const SizeCase cases[] = {
      {3200, 2400, {}, 1500, 1125, 150, 113},              // landscape, shrunk while decoding
      {2400, 3200, {}, 1125, 1500, 113, 150},              // portrait
      {800, 600, {}, 800, 600, 150, 113},                  // smaller than asked: never enlarged
      {100, 60, {}, 100, 60, 100, 60},                     // even the preview keeps it
      {3200, 2400, {2000, 150, false, 85}, 2000, 1500, 150, 113},
      {1501, 7, {}, 1500, 7, 150, 1},                      // a sliver keeps one row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string master = Master("m.jpg");
    // The modulo keeps the samples within 0..255 at any picture size.
    ASSERT_TRUE(fixtures::WriteJpeg(master, c.width, c.height, [](int x, int y, int* s) {
      s[0] = x % 256, s[1] = y % 256, s[2] = 128;
    }));
    auto made = MakeDerivatives(master, targets, c.options);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->width, c.width);
    const Picture presentation = fixtures::ReadJpeg(targets.presentation);
    EXPECT_EQ(presentation.width, c.presentationW);
    EXPECT_EQ(presentation.height, c.presentationH);
    const Picture thumb = fixtures::ReadJpeg(targets.thumb);
    EXPECT_EQ(thumb.width, c.thumbW);
    EXPECT_EQ(thumb.height, c.thumbH);
  }
}

// Both runs use the same master and targets, so the first must show that no full-size file appears
// before the second asks for one. The presentation image stays limited to 1500 even when the
// full-size one is made.
TEST_F(MakeTest, FullSizeImageOnlyWhenAsked) {
  const std::string master = Master("m.tif");
  ASSERT_TRUE(fixtures::WriteTiff(master, 2100, 1700, Flat({10, 200, 30})));
  ASSERT_TRUE(MakeDerivatives(master, targets, {}));
  EXPECT_FALSE(fs::exists(targets.max));
  Options withMax;
  withMax.max = true;
  ASSERT_TRUE(MakeDerivatives(master, targets, withMax));
  const Picture max = fixtures::ReadJpeg(targets.max);
  EXPECT_EQ(max.width, 2100);
  EXPECT_EQ(max.height, 1700);
  ExpectNear(At(max, 1000, 800), {10, 200, 30}, 3);
  EXPECT_EQ(fixtures::ReadJpeg(targets.presentation).width, 1500);
}

// Adobe RGB to sRGB by the published matrices, independent of the library.
Rgb AdobeToSrgb(Rgb in) {
  // The exponent is the one AdobeRgbProfile builds its tone curve from. The two must stay equal,
  // or the expected colours no longer belong to the embedded profile.
  auto linear = [](int v) { return std::pow(v / 255.0, 563.0 / 256.0); };
  const double r = linear(in.r), g = linear(in.g), b = linear(in.b);
  // Linear Adobe RGB goes to XYZ first, and the next three lines take XYZ to linear sRGB.
  const double X = 0.5767309 * r + 0.1855540 * g + 0.1881852 * b;
  const double Y = 0.2973769 * r + 0.6273491 * g + 0.0752741 * b;
  const double Z = 0.0270343 * r + 0.0706872 * g + 0.9911085 * b;
  const double lr = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
  const double lg = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
  const double lb = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
  auto encode = [](double v) {
    // Adobe RGB holds colours that sRGB can't show, and their linear values leave 0..1. For {90,
    // 160, 110} linear red comes out at about -0.001 and becomes 0.
    v = std::clamp(v, 0.0, 1.0);
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(e * 255));
  };
  return {encode(lr), encode(lg), encode(lb)};
}

TEST_F(MakeTest, EmbeddedProfileIsConvertedToSrgb) {
  const Rgb adobe{90, 160, 110};
  const Rgb expected = AdobeToSrgb(adobe);
  // Without a clear difference the test would also pass if the profile were ignored. Here red
  // alone falls from 90 to 0, far beyond the tolerance of 3 used below.
  ASSERT_GT(std::abs(expected.r - adobe.r) + std::abs(expected.g - adobe.g), 20);  // the fixture shows a difference
  // The two containers carry the profile differently, a JPEG in markers and a TIFF in a tag, so
  // each is tried.
  for (const bool tiff : {false, true}) {
    SCOPED_TRACE(tiff ? "TIFF" : "JPEG");
    const std::string master = Master(tiff ? "adobe.tif" : "adobe.jpg");
    const std::string icc = fixtures::AdobeRgbProfile();
    if (tiff) {
      fixtures::TiffForm form;
      form.icc = icc;
      ASSERT_TRUE(fixtures::WriteTiff(master, 64, 48, Flat({adobe.r, adobe.g, adobe.b}), form));
    } else {
      ASSERT_TRUE(fixtures::WriteJpeg(master, 64, 48, Flat({adobe.r, adobe.g, adobe.b}), icc));
    }
    auto made = MakeDerivatives(master, targets, {});
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(made->profileApplied);
    ExpectNear(At(fixtures::ReadJpeg(targets.presentation), 32, 24), expected, 3);
    // A 64x48 master is smaller than both limits, so the preview keeps that size and (10, 10) lies
    // inside it.
    ExpectNear(At(fixtures::ReadJpeg(targets.thumb), 10, 10), expected, 3);
  }
}

TEST_F(MakeTest, SixteenBitAndCmykAndGreyMastersBecomeSrgb) {
  // The samples are written as 8-bit values in every case, and WriteTiff widens them when the form
  // asks for 16 bits. In CMYK 255 is full ink, so a black of 128 alone leaves 255 - 128 = 127 in
  // each channel.
  struct Case {
    const char* name;
    fixtures::TiffForm form;
    std::vector<int> samples;
    Rgb expected;
  };
  fixtures::TiffForm rgb16;
  rgb16.bits = 16;
  fixtures::TiffForm cmyk;
  cmyk.samples = 4;
  fixtures::TiffForm cmyk16 = cmyk;
  cmyk16.bits = 16;
  fixtures::TiffForm grey16;
  grey16.samples = 1;
  grey16.bits = 16;
  const Case cases[] = {
      {"rgb16.tif", rgb16, {200, 100, 50}, {200, 100, 50}},
      {"cmyk.tif", cmyk, {255, 0, 0, 0}, {0, 255, 255}},        // full cyan
      {"cmyk-k.tif", cmyk, {0, 0, 0, 128}, {127, 127, 127}},   // half black
      {"cmyk16.tif", cmyk16, {0, 255, 255, 0}, {255, 0, 0}},  // magenta and yellow: red
      {"grey16.tif", grey16, {77}, {77, 77, 77}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string master = Master(c.name);
    ASSERT_TRUE(fixtures::WriteTiff(master, 40, 30, Flat(c.samples), c.form));
    auto made = MakeDerivatives(master, targets, {});
    ASSERT_TRUE(made) << made.error();
    ExpectNear(At(fixtures::ReadJpeg(targets.presentation), 20, 15), c.expected, 4);
  }
}

// The last argument of WritePng asks for 16 bits per sample. Reduced to 8 bits, the samples must
// give the original values again.
TEST_F(MakeTest, SixteenBitPngIsTaken) {
  const std::string master = Master("p16.png");
  ASSERT_TRUE(fixtures::WritePng(master, 50, 40, Flat({30, 60, 240}), true));
  ASSERT_TRUE(MakeDerivatives(master, targets, {}));
  ExpectNear(At(fixtures::ReadJpeg(targets.presentation), 25, 20), {30, 60, 240}, 4);
}

// Left half red, right half blue, stored turned as the orientation says.
TEST_F(MakeTest, OrientationTurnsTheDerivatives) {
  struct Case {
    int orientation;
    int width, height;      // as seen
    Rgb topLeft, bottomRight;
  };
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  const Case cases[] = {
      {1, 80, 40, red, blue},
      {3, 80, 40, blue, red},   // upside down
      {6, 40, 80, red, blue},   // turned a quarter clockwise: red on top
      {8, 40, 80, blue, red},
      {2, 80, 40, blue, red},   // mirrored
  };
  // The split follows the stored columns, and the stored picture is 80x40 in every case. Only the
  // orientation tag changes, so any difference in the result comes from turning.
  const auto halves = [&](int x, int, int* s) {
    const Rgb c = x < 40 ? red : blue;
    s[0] = c.r, s[1] = c.g, s[2] = c.b;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string master = Master("turned.jpg");
    ASSERT_TRUE(fixtures::WriteJpeg(master, 80, 40, halves, {}, c.orientation));
    auto made = MakeDerivatives(master, targets, {});
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->orientation, c.orientation);
    const Picture p = fixtures::ReadJpeg(targets.presentation);
    ASSERT_EQ(p.width, c.width);
    ASSERT_EQ(p.height, c.height);
    // Both points lie three pixels in from opposite corners, away from the edge between the
    // halves. A tolerance of 40 still separates red from blue, which differ by 255 in two
    // channels.
    ExpectNear(At(p, 3, 3), c.topLeft, 40);
    ExpectNear(At(p, p.width - 4, p.height - 4), c.bottomRight, 40);
  }
  // A TIFF's own orientation tag counts the same.
  fixtures::TiffForm form;
  form.orientation = 6;
  const std::string tiff = Master("turned.tif");
  ASSERT_TRUE(fixtures::WriteTiff(tiff, 80, 40, halves, form));
  Options withMax;
  withMax.max = true;
  ASSERT_TRUE(MakeDerivatives(tiff, targets, withMax));
  // The full-size image has to be turned as well, not just the shrunk one: 80x40 stored becomes 40
  // wide.
  for (const auto& path : {targets.presentation, targets.max}) {
    const Picture p = fixtures::ReadJpeg(path);
    EXPECT_EQ(p.width, 40);
    ExpectNear(At(p, 3, 3), red, 40);
  }
}

TEST_F(MakeTest, MultiPageTiffTakesTheFirstPage) {
  const std::string master = Master("pages.tif");
  fixtures::TiffForm form;
  // WriteTiff writes one directory per page, and made->pages must report all three although a
  // single set of derivatives is made.
  form.pages = 3;
  ASSERT_TRUE(fixtures::WriteTiff(master, 30, 20, Flat({0, 128, 0}), form));
  auto made = MakeDerivatives(master, targets, {});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->pages, 3);
  ExpectNear(At(fixtures::ReadJpeg(targets.presentation), 15, 10), {0, 128, 0}, 4);
}

// The same plain text is stored under three extensions, so each format's path has to refuse it.
TEST_F(MakeTest, DamagedMasterIsReportedAndLeavesNothing) {
  for (const char* name : {"broken.jpg", "broken.tif", "broken.png"}) {
    SCOPED_TRACE(name);
    const std::string master = Master(name);
    {
      std::FILE* f = std::fopen(master.c_str(), "wb");
      std::fputs("not an image at all", f);
      std::fclose(f);
    }
    auto made = MakeDerivatives(master, targets, {});
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.IsCorruption()) << made.error();
    // The message must contain the master's path, so that a failure can be traced to its file.
    EXPECT_NE(made.error().find(master), std::string::npos);
    EXPECT_FALSE(fs::exists(targets.presentation));
    EXPECT_FALSE(fs::exists(targets.thumb));
  }
  // Nothing half-written is left beside the targets either.
  size_t entries = 0;
  // The listing does not descend, so the broken masters in their own subfolder are not counted.
  // Any regular file found here would lie beside the presentation image.
  for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 0u);
}

}  // namespace
}  // namespace brevantis::derivatives
