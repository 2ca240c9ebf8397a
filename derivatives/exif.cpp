/*
 * Walks the first directory of the TIFF structure inside an Exif block and returns the value of
 * tag 0x0112, checking offsets against the block's size before following them.
 */
#include "derivatives/exif.hpp"

#include <cstdint>

namespace brevantis::derivatives {

int ExifOrientation(std::string_view app1) {
  if (app1.size() < 14 || app1.substr(0, 6) != std::string_view("Exif\0\0", 6)) return 1;
  const std::string_view tiff = app1.substr(6);
  bool little;
  if (tiff.substr(0, 2) == "II")
    little = true;
  else if (tiff.substr(0, 2) == "MM")
    little = false;
  else
    return 1;
  auto u16 = [&](size_t at) -> uint32_t {
    const auto a = static_cast<uint8_t>(tiff[at]), b = static_cast<uint8_t>(tiff[at + 1]);
    return little ? a | (b << 8) : (a << 8) | b;
  };
  auto u32 = [&](size_t at) -> uint32_t { return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2); };
  if (tiff.size() < 8) return 1;
  const uint32_t ifd = u32(4);
  // Subtracting instead of adding keeps a huge offset from wrapping around.
  if (ifd > tiff.size() || tiff.size() - ifd < 2) return 1;
  const uint32_t entries = u16(ifd);
  for (uint32_t i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow a 2-byte count: with the directory at 8, they start at 10, 22,
    // 34.
    const size_t at = ifd + 2 + size_t{i} * 12;
    if (at + 12 > tiff.size()) return 1;
    if (u16(at) != 0x0112) continue;
    const uint32_t value = u16(at + 8);  // a SHORT sits left-justified in the value field
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace brevantis::derivatives
