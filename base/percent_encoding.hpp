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

// A relative path, each "/"-separated segment encoded as PercentEncodeSegment
// does and the segments joined with "/" again; empty segments (a doubled or
// a leading or trailing "/") are dropped. "B_2/x y" gives "B_2/x%20y".
std::string PercentEncodeSegments(std::string_view path);

// Only the characters that break a URL path are encoded: blank, "%", "#",
// "?" and backslash. All else stays, bytes beyond ASCII included.
std::string EscapeUrlPathChars(std::string_view text);

}  // namespace brevantis
