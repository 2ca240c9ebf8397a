// The pixel size of an image from its first bytes, without decoding it.
#pragma once

#include <optional>
#include <string_view>

namespace brevantis::derivatives {

struct PixelSize {
  int width = 0;
  int height = 0;
};

// PNG, GIF and JPEG; none for anything else or a damaged header.
std::optional<PixelSize> ImageSize(std::string_view bytes);

}  // namespace brevantis::derivatives
