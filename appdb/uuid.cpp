/*
 * Draws sixteen random bytes, stamps the version and variant bits over them and formats the result
 * as dashed lower-case hex.
 */
#include "appdb/uuid.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>

#include "base/hex.hpp"

namespace brevantis {

std::string NewUUID() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The system's generator is still unpredictable enough for identifiers.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  // Only the high half of the byte is replaced: 0xA7 becomes 0x47, so the third group starts with
  // 4.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex = HexLower(bytes.data(), bytes.size());
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20);
}

}  // namespace brevantis
