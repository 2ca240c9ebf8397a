// Percent-encoding of text that goes into a URL: each byte to be encoded
// becomes "%" and two upper-case hexadecimal digits. Which bytes stay as
// they are depends on where the text goes; each place has its function.
#pragma once

#include <string>
#include <string_view>

namespace brevantis {

// A path on a server: unreserved characters (letters, digits, "-._~") and
// "/" stay; every other byte is encoded.
std::string PercentEncodePath(std::string_view path);

// One segment of a path (a folder name in a link): unreserved characters and
// "$&+=:@" stay; every other byte, "/" among them, is encoded.
std::string PercentEncodeSegment(std::string_view segment);

// Only the characters that break a URL path are encoded: blank, "%", "#",
// "?" and backslash. All else stays, bytes beyond ASCII included.
std::string EscapeUrlPathChars(std::string_view text);

}  // namespace brevantis
