// Makes the derivatives of one master in one pass over it: the presentation
// image, the preview made from that, and optionally the full-size JPEG.
#pragma once

#include <string>

#include "derivatives/image.hpp"

namespace brevantis::derivatives {

inline constexpr int kDefaultSize = 1500;
inline constexpr int kMinDefaultSize = 1000;
inline constexpr int kMaxDefaultSize = 3000;
inline constexpr int kThumbSize = 150;
inline constexpr int kDefaultQuality = 85;

struct Options {
  int defaultSize = kDefaultSize;  // longer side of the presentation image
  int thumbSize = kThumbSize;      // longer side of the preview
  bool max = false;                // also a full-size JPEG
  int quality = kDefaultQuality;   // JPEG quality, 1 to 100

  bool operator==(const Options&) const = default;
};

// Where one master's derivatives go; max is used only with Options::max.
struct Targets {
  std::string presentation;
  std::string thumb;
  std::string max;
};

// What was found in the master while making them.
struct Made {
  int width = 0;   // the master's size as stored
  int height = 0;
  int pages = 1;   // more than 1: only the first page was taken
  bool profileApplied = false;  // an embedded colour profile was converted to sRGB
  int orientation = 1;
};

// The target folders must exist. A master that does not decode answers a
// Corruption error naming it; nothing of its derivatives is left behind.
Result<Made> MakeDerivatives(const std::string& master, const Targets& targets, const Options& options);

}  // namespace brevantis::derivatives
