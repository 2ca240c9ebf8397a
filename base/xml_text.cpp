#include "base/xml_text.hpp"

#include <iconv.h>

#include <cerrno>

#include "base/trim.hpp"
#include "base/unicode.hpp"

namespace brevantis {

bool ReadPseudoAttributes(std::string_view text, std::vector<PseudoAttribute>& out) {
  size_t i = 0;
  out.clear();
  while (true) {
    while (i < text.size() && IsXmlSpace(text[i])) ++i;
    if (i >= text.size()) return true;
    size_t nameStart = i;
    while (i < text.size() && !IsXmlSpace(text[i]) && text[i] != '=') ++i;
    std::string name(text.substr(nameStart, i - nameStart));
    while (i < text.size() && IsXmlSpace(text[i])) ++i;
    if (name.empty() || i >= text.size() || text[i] != '=') return false;
    ++i;
    while (i < text.size() && IsXmlSpace(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
    const char quote = text[i++];
    size_t end = text.find(quote, i);
    if (end == std::string_view::npos) return false;
    out.emplace_back(std::move(name), std::string(text.substr(i, end - i)));
    i = end + 1;
  }
}

bool ReadDeclaration(std::string_view text, std::vector<PseudoAttribute>& out) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.size() < 6 || text.substr(0, 5) != "<?xml" || !IsXmlSpace(text[5])) return false;
  size_t end = text.find("?>");
  if (end == std::string_view::npos) return false;
  return ReadPseudoAttributes(text.substr(5, end - 5), out);
}

namespace {

// The encoding a document's first bytes name: a UTF-16 byte-order mark or
// the first characters of a UTF-16 declaration, else the declaration's
// encoding pseudo-attribute; empty when nothing is named.
std::string NamedEncoding(std::string_view bytes) {
  if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE")) return "UTF-16";
  if (bytes.starts_with(std::string_view("<\0?\0", 4))) return "UTF-16LE";
  if (bytes.starts_with(std::string_view("\0<\0?", 4))) return "UTF-16BE";
  std::vector<PseudoAttribute> declaration;
  if (!ReadDeclaration(bytes, declaration)) return {};
  for (const auto& [name, value] : declaration)
    if (name == "encoding") return value;
  return {};
}

// bytes converted from encoding to UTF-8; false when the encoding is unknown
// or the bytes are not valid in it.
bool ConvertToUtf8(const std::string& encoding, const std::string& bytes, std::string& out) {
  iconv_t cd = ::iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(bytes.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  size_t done = 0;
  bool ok = true;
  while (inLeft > 0) {
    char* to = out.data() + done;
    size_t toLeft = out.size() - done;
    const size_t result = ::iconv(cd, &in, &inLeft, &to, &toLeft);
    done = out.size() - toLeft;
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    ok = false;  // EILSEQ, EINVAL: not text in that encoding
    break;
  }
  ::iconv_close(cd);
  out.resize(done);
  return ok;
}

}  // namespace

std::string XmlTextAsUtf8(std::string bytes) {
  const std::string encoding = NamedEncoding(bytes);
  const std::string lower = AsciiLower(encoding);
  if (lower.empty() || lower == "utf-8" || lower == "utf8") return bytes;
  std::string text;
  if (!ConvertToUtf8(encoding, bytes, text)) return bytes;
  if (text.starts_with("\xEF\xBB\xBF") && encoding.starts_with("UTF-16")) text.erase(0, 3);
  return text;
}

}  // namespace brevantis
