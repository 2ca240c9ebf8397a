// Letter case: ASCII-only upper- and lower-casing for names the program
// itself compares (extensions, encodings), and Unicode lower-casing and case
// folding (utf8proc) for texts people write (folder names, signatures,
// finding aids).
#pragma once

#include <string>
#include <string_view>

namespace brevantis {

// "A".."Z" made "a".."z"; every other byte stays.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string AsciiLower(std::string_view text);
// "a".."z" made "A".."Z"; every other byte stays.
std::string AsciiUpper(std::string_view text);

// True when text is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

// Full Unicode case folding (for case-insensitive equality). Text that is
// not valid UTF-8 is folded in its ASCII letters only.
std::string FoldCase(std::string_view text);

// Unicode lower-casing, code point by code point. Text that is not valid
// UTF-8 is lower-cased in its ASCII letters only.
std::string ToLowerUnicode(std::string_view text);

// Equal after Unicode lower-casing of both texts, code point by code point;
// a byte that is not valid UTF-8 equals only the same byte.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace brevantis
