// Slash-separated paths taken as text, without asking the file system: the
// cleaned form of a path and its last element. Used for local paths and for
// paths on a remote server alike.
#pragma once

#include <string>
#include <string_view>

namespace brevantis {

// Lexical cleaning of a path: repeated "/" become one, "." elements go, ".."
// removes the element before it (kept at the start of a relative path,
// dropped after a leading "/"), no trailing "/", "" -> ".".
std::string CleanPath(std::string_view path);

// The last element of a path ("a/b/" -> "b"; "" -> "."; "///" -> "/").
std::string BaseName(std::string_view path);

// All but the last element, as written ("a/b" -> "a"; "b" -> "."; "/b" -> "/").
std::string DirName(std::string_view path);

}  // namespace brevantis
