// Scalar styles for the YAML we write: plain where nothing can be misread,
// a literal block for multi-line text, double quotes for everything else.
// yaml-cpp's own emitter writes literal blocks without chomping or
// indentation indicators, which changes texts on the way back.
#pragma once

#include <string>
#include <string_view>

namespace brevantis::yaml {

// Appends the scalar that follows "key:" (including the separating blank),
// for a key at the given indentation. Literal block lines are indented by
// indent + 4.
void AppendValue(std::string& out, std::string_view text, int indent);

// A scalar on one line (plain or double-quoted), e.g. for keys.
std::string Inline(std::string_view text);

}  // namespace brevantis::yaml
