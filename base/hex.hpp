// Lower-case hexadecimal text of bytes: tokens, digests, identifiers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevantis {

std::string HexLower(const unsigned char* bytes, std::size_t size);
inline std::string HexLower(std::string_view bytes) {
  return HexLower(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace brevantis
