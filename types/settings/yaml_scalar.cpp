#include "types/settings/yaml_scalar.hpp"

#include <cstdio>

namespace brevantis::yaml {
namespace {

bool IsPlainSafe(std::string_view s) {
  if (s.empty() || s.back() == ' ') return false;
  const unsigned char first = static_cast<unsigned char>(s.front());
  if (!(std::isalnum(first) || first == '/' || first >= 0x80)) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) continue;
    if (std::isalnum(c)) continue;
    switch (c) {
      case ' ':
        if (i + 1 < s.size() && s[i + 1] == '#') return false;
        continue;
      case ':':
        if (i + 1 == s.size() || s[i + 1] == ' ') return false;
        continue;
      case '.': case '/': case '_': case '-': case '+': case '@': case '(': case ')':
      case '=': case '&': case ';': case '!': case '$': case '%':
        continue;
      default:
        return false;
    }
  }
  // Keep the null and boolean words quoted so other readers see text too.
  static constexpr std::string_view kWords[] = {"null", "Null", "NULL", "true", "True", "TRUE",
                                                "false", "False", "FALSE", "yes", "Yes", "YES",
                                                "no", "No", "NO", "on", "On", "ON", "off", "Off",
                                                "OFF", "y", "Y", "n", "N"};
  for (auto w : kWords)
    if (s == w) return false;
  return true;
}

// A literal block keeps the text exactly only when every character is
// printable and no carriage return or trailing blank would be folded away.
bool IsLiteralSafe(std::string_view s) {
  if (s.find('\n') == std::string_view::npos) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n' || c == '\t') continue;
    if (c < 0x20 || c == 0x7f) return false;
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
        static_cast<unsigned char>(s[i + 2]) == 0xBF)
      return false;  // a byte-order mark inside a scalar is not allowed
  }
  // Lines made of blanks only before the first content line would set the
  // block's indentation; the explicit indicator below avoids that, but a
  // text that is only whitespace is clearer quoted.
  return s.find_first_not_of(" \n\t") != std::string_view::npos;
}

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendLiteral(std::string& out, std::string_view s, int indent) {
  const int content = indent + 4;
  out += '|';
  if (s.front() == ' ' || s.front() == '\n') out += '4';
  size_t trailing = 0;
  while (trailing < s.size() && s[s.size() - 1 - trailing] == '\n') ++trailing;
  if (trailing == 0) out += '-';
  if (trailing > 1) out += '+';
  out += '\n';
  const std::string pad(content, ' ');
  std::string_view body = s.substr(0, s.size() - (trailing > 0 ? 1 : 0));
  size_t start = 0;
  while (true) {
    size_t end = body.find('\n', start);
    std::string_view line = body.substr(start, end == std::string_view::npos ? body.size() - start : end - start);
    if (!line.empty()) out += pad;
    out += line;
    out += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  out.pop_back();  // the caller ends the line
}

}  // namespace

std::string Inline(std::string_view text) {
  if (IsPlainSafe(text)) return std::string(text);
  std::string out;
  AppendQuoted(out, text);
  return out;
}

void AppendValue(std::string& out, std::string_view text, int indent) {
  out += ' ';
  if (IsLiteralSafe(text)) {
    AppendLiteral(out, text, indent);
  } else {
    out += Inline(text);
  }
}

}  // namespace brevantis::yaml
