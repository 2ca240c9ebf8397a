/*
 * Brings rows of grey, RGB or CMYK samples, 8 or 16 bits each, to 8-bit RGB. The constructor
 * settles the way once: an embedded profile whose colour space matches the samples yields an lcms2
 * transform, to which Convert hands each row. Otherwise transform_ stays null and Convert uses
 * plain arithmetic.
 */
#include "derivatives/colour.hpp"

#include <lcms2.h>

namespace brevantis::derivatives {

int Channels(Samples samples) {
  switch (samples) {
    case Samples::Gray:
      return 1;
    case Samples::Rgb:
      return 3;
    default:
      return 4;
  }
}

namespace {

cmsUInt32Number InputFormat(const SourceInfo& info) {
  const bool wide = info.bits == 16;
  switch (info.samples) {
    case Samples::Gray:
      return wide ? TYPE_GRAY_16 : TYPE_GRAY_8;
    case Samples::Rgb:
      return wide ? TYPE_RGB_16 : TYPE_RGB_8;
    case Samples::Cmyk:
      return wide ? TYPE_CMYK_16 : TYPE_CMYK_8;
    // The _REV formats make lcms2 flip the ink values itself, so Convert passes such rows on
    // untouched.
    case Samples::CmykInverted:
      return wide ? TYPE_CMYK_16_REV : TYPE_CMYK_8_REV;
  }
  return TYPE_RGB_8;
}

// A profile for another colour space would not match the channels in the row. The default covers
// both CMYK kinds.
bool Fits(cmsHPROFILE profile, Samples samples) {
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
  switch (samples) {
    case Samples::Gray:
      return space == cmsSigGrayData;
    case Samples::Rgb:
      return space == cmsSigRgbData;
    default:
      return space == cmsSigCmykData;
  }
}

// Rounds to the nearest value: 65535 gives 255 and 32768 gives 128. The product stays within 32
// bits.
inline uint8_t Narrow(uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }

}  // namespace

ColourConverter::ColourConverter(const SourceInfo& info) : info_(info) {
  if (info.icc.empty()) return;
  // Each converter has its own context: conversions run on several threads.
  cmsContext context = nullptr;
  cmsHPROFILE input = cmsOpenProfileFromMemTHR(context, info.icc.data(), static_cast<cmsUInt32Number>(info.icc.size()));
  if (!input) return;  // a damaged profile: the samples are taken as they are
  if (Fits(input, info.samples)) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
    // A failed creation answers null, which leaves Convert on plain arithmetic.
    transform_ = cmsCreateTransformTHR(context, input, InputFormat(info), srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(srgb);
  }
  // The transform does not need the open profiles once it is made.
  cmsCloseProfile(input);
}

ColourConverter::~ColourConverter() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void ColourConverter::Convert(const uint8_t* in, uint8_t* rgb, int width) const {
  if (transform_) {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, rgb, static_cast<cmsUInt32Number>(width));
    return;
  }
  const bool wide = info_.bits == 16;
  const auto* in16 = reinterpret_cast<const uint16_t*>(in);
  // The index counts samples, not bytes, so the loops below serve both depths.
  auto sample = [&](size_t i) -> uint8_t { return wide ? Narrow(in16[i]) : in[i]; };
  const size_t n = static_cast<size_t>(width);
  switch (info_.samples) {
    case Samples::Gray:
      for (size_t x = 0; x < n; ++x) rgb[x * 3] = rgb[x * 3 + 1] = rgb[x * 3 + 2] = sample(x);
      return;
    case Samples::Rgb:
      for (size_t i = 0; i < n * 3; ++i) rgb[i] = sample(i);
      return;
    case Samples::Cmyk:
    case Samples::CmykInverted: {
      const bool inverted = info_.samples == Samples::CmykInverted;
      for (size_t x = 0; x < n; ++x) {
        unsigned c = sample(x * 4), m = sample(x * 4 + 1), y = sample(x * 4 + 2), k = sample(x * 4 + 3);
        if (inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        // Black limits how much light is left, and each ink takes its share of that. With c 0, m
        // 255, y 128 and k 55, white is 200 and the pixel becomes 200, 0, 99, fractions being cut
        // off.
        const unsigned white = 255 - k;
        rgb[x * 3] = static_cast<uint8_t>((255 - c) * white / 255);
        rgb[x * 3 + 1] = static_cast<uint8_t>((255 - m) * white / 255);
        rgb[x * 3 + 2] = static_cast<uint8_t>((255 - y) * white / 255);
      }
      return;
    }
  }
}

}  // namespace brevantis::derivatives
