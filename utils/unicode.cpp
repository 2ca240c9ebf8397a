/*
 * Changes case through utf8proc, with a shortcut for pure ASCII text, which needs no decoding.
 */
#include "utils/unicode.hpp"

#include <cctype>
#include <cstdlib>

#include <utf8proc.h>

namespace brevantis {
namespace {

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string FoldCase(std::string_view text) {
  if (IsAscii(text)) return AsciiLower(text);
  utf8proc_uint8_t* folded = nullptr;
  // The length is passed explicitly, so the text needs no terminating zero. On success utf8proc
  // allocates the result, which has to be released with free; its length can differ from the
  // input's.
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
  auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(p, left, &cp);
    // Drops what was converted so far and starts again with the whole text, so the result never
    // mixes both ways of lower-casing.
    if (n <= 0) return AsciiLower(text);
    // Four bytes hold the longest UTF-8 sequence. The lower-case letter may take a different
    // number of bytes than the original, hence written beside n.
    utf8proc_uint8_t buffer[4];
    const auto written = utf8proc_encode_char(utf8proc_tolower(cp), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(written));
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace brevantis
