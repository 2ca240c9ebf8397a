// Turns the decoded rows of any master into 8-bit sRGB, the only colour a
// browser shows reliably.
#pragma once

#include <cstdint>
#include <memory>

#include "derivatives/image.hpp"

namespace brevantis::derivatives {

class ColourConverter {
 public:
  // With an embedded profile that fits the samples, through it to sRGB
  // (perceptual); without one, RGB is taken as sRGB already and CMYK by
  // the plain formula.
  explicit ColourConverter(const SourceInfo& info);
  ~ColourConverter();
  ColourConverter(const ColourConverter&) = delete;
  ColourConverter& operator=(const ColourConverter&) = delete;

  // One row of width pixels into width * 3 bytes of sRGB.
  void Convert(const uint8_t* in, uint8_t* rgb, int width) const;
  // Whether an embedded profile is applied.
  bool UsesProfile() const { return transform_ != nullptr; }

 private:
  SourceInfo info_;
  void* transform_ = nullptr;  // cmsHTRANSFORM
};

}  // namespace brevantis::derivatives
