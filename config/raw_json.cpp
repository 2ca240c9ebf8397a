/*
 * Splits the text of a JSON object into keys and raw value texts in one forward pass, and
 * unescapes single string literals. RawMembers drives a cursor through brace, key, colon, value
 * and separator; keys are decoded by nlohmann::json, while values are cut out as views into the
 * caller's text, which must therefore outlive the members. FindMember searches that list, and
 * UnescapeString decodes a string value on demand.
 */
#include "config/raw_json.hpp"

#include <cstring>

#include <nlohmann/json.hpp>

namespace brevantis::config {
namespace {

// A cursor that moves only forward and stays within the text. Slice cuts from a remembered Pos up
// to the cursor, so a caller takes Pos first, then skips, then slices.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The end reads as '\0', and so does a NUL byte in the text; SkipValue asks AtEnd to tell them
  // apart.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Take(char c) {
    SkipBlanks();
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  std::size_t Pos() const { return pos_; }
  std::string_view Slice(std::size_t from) const { return text_.substr(from, pos_ - from); }

  // Past the closing quote of the string that starts here. A quote ends the
  // string unless an odd number of backslashes stands before it; memchr
  // keeps this at memory speed over a value of hundreds of megabytes.
  bool SkipString() {
    if (Peek() != '"') return false;
    std::size_t at = pos_ + 1;
    while (true) {
      const void* hit = at < text_.size() ? std::memchr(text_.data() + at, '"', text_.size() - at) : nullptr;
      if (!hit) return false;
      const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
      // Counting back stops at the string's first character. In "x\\" two backslashes precede the
      // last quote, so it closes the string; in "x\" one does, and the search goes on behind it.
      std::size_t backslashes = 0;
      while (quote - backslashes > pos_ + 1 && text_[quote - backslashes - 1] == '\\') ++backslashes;
      at = quote + 1;
      if (backslashes % 2 == 0) break;
    }
    // Set only on success: an unclosed string leaves the cursor at its opening quote.
    pos_ = at;
    return true;
  }

  // Past one value of any kind; nested objects and arrays are matched.
  bool SkipValue() {
    SkipBlanks();
    const char c = Peek();
    if (c == '"') return SkipString();
    if (c == '{' || c == '[') {
      // A stack of open brackets instead of recursion, so deep nesting does not use up the call
      // stack.
      std::vector<char> open{c};
      ++pos_;
      while (!open.empty()) {
        SkipBlanks();
        const char d = Peek();
        if (AtEnd()) return false;
        if (d == '"') {
          if (!SkipString()) return false;
        } else if (d == '{' || d == '[') {
          open.push_back(d);
          ++pos_;
        } else if (d == '}' || d == ']') {
          // [1} fails here: d is '}' but the innermost open bracket is '['.
          if ((d == '}') != (open.back() == '{')) return false;
          open.pop_back();
          ++pos_;
        } else {
          ++pos_;
        }
      }
      return true;
    }
    // A number or a literal: up to the next separator.
    const std::size_t from = pos_;
    while (!AtEnd() && !std::strchr(",}] \t\n\r", Peek())) ++pos_;
    // In {"a":} the loop stops at the brace at once; no progress means no value.
    return pos_ > from;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

Error Malformed() { return Error::Corruption("Der gespeicherte Wert ist kein gültiges JSON-Objekt"); }

}  // namespace

Result<std::vector<RawMember>> RawMembers(std::string_view object) {
  Scanner in(object);
  if (!in.Take('{')) return Malformed();
  std::vector<RawMember> members;
  // The empty object is settled here because the loop demands a key at each turn, which is also
  // why {"a":1,} fails.
  if (in.Take('}')) {
    in.SkipBlanks();
    return in.AtEnd() ? Result<std::vector<RawMember>>(std::move(members)) : Malformed();
  }
  while (true) {
    in.SkipBlanks();
    const std::size_t keyStart = in.Pos();
    if (!in.SkipString()) return Malformed();
    RawMember member;
    // The slice includes the quotes, as the parser needs a whole literal. With exceptions off, a
    // bad escape gives a discarded value, which is no string.
    const auto key = nlohmann::json::parse(in.Slice(keyStart), nullptr, false);
    if (!key.is_string()) return Malformed();
    member.key = key.get<std::string>();
    if (!in.Take(':')) return Malformed();
    in.SkipBlanks();
    const std::size_t valueStart = in.Pos();
    if (!in.SkipValue()) return Malformed();
    member.value = in.Slice(valueStart);
    members.push_back(std::move(member));
    if (in.Take(',')) continue;
    if (!in.Take('}')) return Malformed();
    in.SkipBlanks();
    if (!in.AtEnd()) return Malformed();
    return members;
  }
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at text[at], or -1.
long Hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Expects a code point that is no surrogate; UnescapeString joins pairs and refuses lone halves
// first. U+20AC takes three bytes: 0xE0|2, 0x80|2 and 0x80|0x2C give E2 82 AC.
void AppendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

Result<std::string> UnescapeString(std::string_view literal) {
  const Error bad = Error::Corruption("Der gespeicherte Text ist keine gültige JSON-Zeichenkette");
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return bad;
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string out;
  out.reserve(body.size());
  std::size_t at = 0;
  while (at < body.size()) {
    const void* hit = std::memchr(body.data() + at, '\\', body.size() - at);
    const std::size_t escape = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - body.data()) : body.size();
    const std::string_view run = body.substr(at, escape - at);
    // Control characters and quotes stand only escaped in a string.
    for (const char c : run)
      if (static_cast<unsigned char>(c) < 0x20 || c == '"') return bad;
    out.append(run);
    if (escape == body.size()) break;
    // A backslash at the end of the body escapes the closing quote, so the literal is not closed.
    if (escape + 1 >= body.size()) return bad;
    const char kind = body[escape + 1];
    at = escape + 2;
    switch (kind) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        long code = Hex4(body, at);
        if (code < 0) return bad;
        at += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {
          // A high surrogate needs its low one.
          if (at + 6 > body.size() || body[at] != '\\' || body[at + 1] != 'u') return bad;
          const long low = Hex4(body, at + 2);
          // Hex4's -1 for bad digits lies below the range and fails here too.
          if (low < 0xDC00 || low > 0xDFFF) return bad;
          at += 6;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
          return bad;
        }
        AppendUtf8(out, static_cast<unsigned long>(code));
        break;
      }
      default:
        return bad;
    }
  }
  return out;
}

// The pointer leads into members and holds only while that vector lives unchanged.
const RawMember* FindMember(const std::vector<RawMember>& members, std::string_view key) {
  // The last one wins, as when the whole text is decoded.
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->key == key) return &*it;
  return nullptr;
}

}  // namespace brevantis::config
