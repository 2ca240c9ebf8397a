#include "base/unicode.hpp"

#include <cstdlib>

#include <utf8proc.h>

namespace brevantis {
namespace {

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Outside the code-point range: what NextLower answers for a byte that is
// not valid UTF-8, so that it never equals a decoded character.
constexpr utf8proc_int32_t kRawByte = 0x110000;

// The code point at pos, lower-cased, and pos moved past it; a byte that is
// not valid UTF-8 stands for itself (kRawByte + byte).
utf8proc_int32_t NextLower(std::string_view text, size_t& pos) {
  utf8proc_int32_t cp = -1;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                  static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  if (n <= 0) return kRawByte + static_cast<unsigned char>(text[pos++]);
  pos += static_cast<size_t>(n);
  return utf8proc_tolower(cp);
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    utf8proc_int32_t cp = -1;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                    static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (n <= 0) return false;
    pos += static_cast<size_t>(n);
  }
  return true;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = AsciiLower(c);
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string FoldCase(std::string_view text) {
  if (IsAscii(text)) return AsciiLower(text);
  utf8proc_uint8_t* folded = nullptr;
  const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                   static_cast<utf8proc_ssize_t>(text.size()), &folded, UTF8PROC_CASEFOLD);
  if (length < 0) return AsciiLower(text);
  std::string out(reinterpret_cast<const char*>(folded), static_cast<size_t>(length));
  std::free(folded);
  return out;
}

std::string ToLowerUnicode(std::string_view text) {
  if (IsAscii(text)) return AsciiLower(text);
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const utf8proc_int32_t lower = NextLower(text, pos);
    if (lower >= kRawByte) return AsciiLower(text);
    utf8proc_uint8_t buffer[4];
    const auto written = utf8proc_encode_char(lower, buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(written));
  }
  return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // Equal bytes are equal in any case; texts of hundreds of megabytes (a
  // stored finding aid against its file) mostly are, and memcmp is far
  // cheaper than lowering every character.
  if (a == b) return true;
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size())
    if (NextLower(a, i) != NextLower(b, j)) return false;
  return i == a.size() && j == b.size();
}

}  // namespace brevantis
