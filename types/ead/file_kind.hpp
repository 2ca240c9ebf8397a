// What a file chosen as a finding aid turns out to be, told before anything
// is done with it: an archivist who picks a METS file, a CSV export or a
// broken file learns that at once, in German, with the file's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevantis {

struct FindingAidKind {
  bool isEad = false;
  // The local name of the root element ("ead", "mets"); empty when none was read.
  std::string root;
  // Why the file is refused, a German sentence naming the file; empty when it is EAD.
  std::string reason;
  // The line of a parse error, when the reason is one.
  std::optional<long> line;
};

// Reads the file as a stream (a finding aid of a hundred megabytes is never
// held): its root element must be "ead" in any namespace form or prefix, and
// the whole file must be well-formed. Nothing outside the file is loaded.
FindingAidKind InspectFindingAidFile(const std::string& path);

// The same for a text the page has read; name stands for the file in the reason.
FindingAidKind InspectFindingAidText(std::string_view text, const std::string& name);

// A German sentence for the common messages of the XML parser, with the
// original in parentheses; the original alone when none is known.
std::string GermanParserMessage(std::string_view original);

}  // namespace brevantis
