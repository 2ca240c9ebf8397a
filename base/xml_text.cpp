/*
 * Finds the encoding of an XML document from its first bytes and has the platform convert the rest
 * to UTF-8. The declaration is cut out first, and its inside goes to a scanner of name and value
 * pairs.
 */
#include "base/xml_text.hpp"

#include "base/trim.hpp"
#include "base/unicode.hpp"
#include "core/platform.hpp"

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
    // A name without "=" fails here, also at the end of the text; pairs read before the fault stay
    // in out.
    if (name.empty() || i >= text.size() || text[i] != '=') return false;
    ++i;
    while (i < text.size() && IsXmlSpace(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
    // The value ends at the same kind of quote that opened it, so the other kind may stand inside.
    const char quote = text[i++];
    size_t end = text.find(quote, i);
    if (end == std::string_view::npos) return false;
    out.emplace_back(std::move(name), std::string(text.substr(i, end - i)));
    i = end + 1;
  }
}

bool ReadDeclaration(std::string_view text, std::vector<PseudoAttribute>& out) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The white space after "<?xml" is required, or "<?xml-stylesheet" would pass for a declaration.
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
  // The length is given because the literal holds zero bytes; as a plain C string it would end
  // after "<". Without a byte-order mark, the bytewise search for "<?xml" would miss such a
  // document.
  if (bytes.starts_with(std::string_view("<\0?\0", 4))) return "UTF-16LE";
  if (bytes.starts_with(std::string_view("\0<\0?", 4))) return "UTF-16BE";
  std::vector<PseudoAttribute> declaration;
  if (!ReadDeclaration(bytes, declaration)) return {};
  for (const auto& [name, value] : declaration)
    if (name == "encoding") return value;
  return {};
}

}  // namespace

std::string XmlTextAsUtf8(std::string bytes) {
  const std::string encoding = NamedEncoding(bytes);
  const std::string lower = AsciiLower(encoding);
  if (lower.empty() || lower == "utf-8" || lower == "utf8") return bytes;
  std::string text;
  if (!platform::ConvertToUtf8(encoding, bytes, text)) return bytes;
  // A byte-order mark kept by the conversion from UTF-16 is these three bytes in UTF-8 and is no
  // part of the text.
  if (text.starts_with("\xEF\xBB\xBF") && encoding.starts_with("UTF-16")) text.erase(0, 3);
  return text;
}

}  // namespace brevantis
