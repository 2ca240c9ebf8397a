// XML documents as bytes and as text: the XML declaration at their start,
// and the Unicode text of a document stored in the encoding it declares.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevantis {

// A pseudo-attribute of the XML declaration, as written in the source.
using PseudoAttribute = std::pair<std::string, std::string>;

// Reads the pseudo-attributes of an XML declaration at the start of text
// (after a UTF-8 byte-order mark); false when there is none.
bool ReadDeclaration(std::string_view text, std::vector<PseudoAttribute>& out);
// Reads pseudo-attributes (name="value" or name='value' separated by
// blanks); false when the text is not made of them alone.
bool ReadPseudoAttributes(std::string_view text, std::vector<PseudoAttribute>& out);

// The document's characters as UTF-8: bytes in the encoding that a UTF-16
// byte-order mark or the XML declaration names are converted; UTF-8, a
// document without declaration, an encoding this system does not know and
// bytes that are not valid in their encoding come back unchanged, so that a
// parser still reports them. The declaration itself is left as written:
// whoever parses the result must read it as UTF-8.
std::string XmlTextAsUtf8(std::string bytes);

}  // namespace brevantis
