// 64-bit FNV-1a: a fast, stable hash of bytes for checksums and content
// tags (not for anything an attacker may choose to collide).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brevantis {

inline std::uint64_t Fnv1a64(const char* data, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 0x100000001b3ULL;
  }
  return h;
}
inline std::uint64_t Fnv1a64(std::string_view bytes) { return Fnv1a64(bytes.data(), bytes.size()); }

}  // namespace brevantis
