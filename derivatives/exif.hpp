// The orientation a camera or scanner recorded in an Exif block.
#pragma once

#include <string_view>

namespace brevantis::derivatives {

// The Orientation tag (1 to 8) of an Exif APP1 payload ("Exif\0\0" and a
// TIFF structure); 1 when there is none or the block is damaged.
int ExifOrientation(std::string_view app1);

}  // namespace brevantis::derivatives
