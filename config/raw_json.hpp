// The members of a JSON object text, each as the raw text of its value, so
// that a caller can decode the few members it needs and step over the rest:
// a stored configuration carries its finding aid (up to hundreds of
// megabytes) in one member, and listing or editing it must not decode that.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace brevantis::config {

struct RawMember {
  std::string key;         // decoded
  std::string_view value;  // the value's JSON text, as it stands in the object text
};

// The members of the object in order. Values are only checked for their
// structure (strings closed, brackets matched), not decoded; a text that is
// no object fails.
Result<std::vector<RawMember>> RawMembers(std::string_view object);

// The text of a JSON string literal (with its quotes), unescaped; fails on
// what is no string literal. Bytes are taken as they stand, like the
// parser takes them; a text of hundreds of megabytes is copied in runs
// between its escapes rather than character by character.
Result<std::string> UnescapeString(std::string_view literal);

// The member named key, or nullptr.
const RawMember* FindMember(const std::vector<RawMember>& members, std::string_view key);

}  // namespace brevantis::config
