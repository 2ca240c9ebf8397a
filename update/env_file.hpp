// The env-file format of the settings built into the executable: one
// KEY = "value" pair a line, blank lines and # comments allowed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brevantis::update {

// The pairs of text, or an error naming the first line that is not a pair.
Result<std::map<std::string, std::string>> ParseEnvFile(std::string_view text);

// True for the 36-character text form of a UUID (8-4-4-4-12 hex digits).
bool IsUuid(std::string_view text);

}  // namespace brevantis::update
