// Whitespace and trimming it off the ends of a text. Two sets are in use:
// the C library's (what isspace accepts in the "C" locale) for texts typed
// by people, and XML's own four characters for text inside XML documents.
#pragma once

#include <string_view>

namespace brevantis {

// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";
// Blank, tab, line feed, carriage return: the white space of XML.
inline constexpr std::string_view kXmlSpace = " \t\n\r";

constexpr bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// text without the characters of spaces at its start and its end.
std::string_view Trim(std::string_view text, std::string_view spaces = kAsciiSpace);

}  // namespace brevantis
