// A finding aid replaced with its copies kept: the state before this change
// as "<file>.bak", and the state before the first change as
// "<file>.original" (written once, never replaced).
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brevantis {

// Replaces the file at path by text, whole or not at all. When the file
// exists, its current bytes are first on the disk as path + ".bak" and,
// if there is none yet, as path + ".original"; when a copy cannot be
// written the file stays as it is and the error says why. original (when
// given) receives the .original path if this call wrote it.
Status ReplaceKeepingBackups(const std::string& path, std::string_view text, std::string* original = nullptr);

}  // namespace brevantis
