// Base64 with the standard alphabet ("A-Z a-z 0-9 + /"), as one line
// without line breaks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevantis {

enum class Base64Padding {
  Keep,  // "=" fill the last group of four
  Drop,  // no "=" (as in SSH key fingerprints)
};

std::string Base64Encode(std::string_view bytes, Base64Padding padding = Base64Padding::Keep);

// The bytes of padded base64 text; nothing for any other text: a length
// that is not a multiple of four, a character outside the alphabet (line
// breaks and blanks too), or "=" anywhere but in the last two places. The
// empty text is the empty string.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace brevantis
