// Unicode case handling for comparing folder names with signatures.
#pragma once

#include <string>
#include <string_view>

namespace brevantis {

// Full Unicode case folding (for case-insensitive equality). Text that is
// not valid UTF-8 is folded in its ASCII letters only.
std::string FoldCase(std::string_view text);

// Unicode lower-casing, code point by code point. Text that is not valid
// UTF-8 is lower-cased in its ASCII letters only.
std::string ToLowerUnicode(std::string_view text);

}  // namespace brevantis
