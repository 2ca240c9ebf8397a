/*
 * Encodes text byte by byte, with a predicate deciding which bytes stay. The public functions
 * share this one loop and differ in the predicate they pass. PercentEncodeSegments splits at "/"
 * first, so its separators never reach the predicate.
 */
#include "base/percent_encoding.hpp"

namespace brevantis {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool KeptInPath(unsigned char c) { return IsUnreserved(c) || c == '/'; }

bool KeptInSegment(unsigned char c) {
  return IsUnreserved(c) || c == '$' || c == '&' || c == '+' || c == '=' || c == ':' || c == '@';
}

// A list of what to encode, unlike the other two: control characters and bytes beyond ASCII stay.
bool KeptUnlessBreaking(unsigned char c) { return c != ' ' && c != '%' && c != '#' && c != '?' && c != '\\'; }

std::string PercentEncode(std::string_view text, bool (*kept)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Taken as unsigned char so that bytes from 0x80 up give a valid index into kHex: 0xC3 becomes
  // "%C3".
  for (const unsigned char c : text) {
    if (kept(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string PercentEncodePath(std::string_view path) { return PercentEncode(path, KeptInPath); }

std::string PercentEncodeSegment(std::string_view segment) { return PercentEncode(segment, KeptInSegment); }

std::string PercentEncodeSegments(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) {
      // Written only between segments that are kept, so "/a//b" gives "a/b".
      if (!out.empty()) out += '/';
      out += PercentEncode(path.substr(start, slash - start), KeptInSegment);
    }
    start = slash + 1;
  }
  return out;
}

std::string EscapeUrlPathChars(std::string_view text) { return PercentEncode(text, KeptUnlessBreaking); }

}  // namespace brevantis
