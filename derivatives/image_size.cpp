/*
 * Tells PNG, GIF and JPEG apart by their first bytes and reads the size from the header. PNG and
 * GIF keep it at fixed offsets, while Jpeg has to hop from segment to segment until it meets a
 * frame header. All three pass their numbers through Checked, which turns zero or more than
 * 1000000 into no result.
 */
#include "derivatives/image_size.hpp"

#include <cstdint>

namespace brevantis::derivatives {

namespace {

uint32_t Byte(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }
uint32_t Big16(std::string_view b, size_t i) { return Byte(b, i) << 8 | Byte(b, i + 1); }
uint32_t Big32(std::string_view b, size_t i) { return Big16(b, i) << 16 | Big16(b, i + 2); }
uint32_t Little16(std::string_view b, size_t i) { return Byte(b, i) | Byte(b, i + 1) << 8; }

std::optional<PixelSize> Checked(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > 1000000 || height > 1000000) return std::nullopt;
  return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<PixelSize> Jpeg(std::string_view b) {
  size_t i = 2;
  while (i + 4 <= b.size()) {
    if (Byte(b, i) != 0xFF) return std::nullopt;
    const uint32_t marker = Byte(b, i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // These markers stand alone, with no length field to skip by.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += 2;
      continue;
    }
    const uint32_t length = Big16(b, i + 2);
    if (length < 2) return std::nullopt;
    // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (i + 9 > b.size()) return std::nullopt;
      // After the marker, length and a precision byte the height comes first, then the width.
      return Checked(Big16(b, i + 7), Big16(b, i + 5));
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 is
    // followed by one at 20.
    i += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PixelSize> ImageSize(std::string_view b) {
  if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) && b.substr(12, 4) == "IHDR")
    return Checked(Big32(b, 16), Big32(b, 20));
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a"))
    return Checked(Little16(b, 6), Little16(b, 8));
  if (b.size() >= 4 && Byte(b, 0) == 0xFF && Byte(b, 1) == 0xD8) return Jpeg(b);
  return std::nullopt;
}

}  // namespace brevantis::derivatives
