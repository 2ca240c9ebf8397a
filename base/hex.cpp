/*
 * Writes each byte as two digits, high half first, so n bytes give exactly 2n characters.
 */
#include "base/hex.hpp"

namespace brevantis {

std::string HexLower(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace brevantis
