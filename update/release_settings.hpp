// The settings file built into the executable (update/release.env): the
// identifiers of this program at its release host.
#pragma once

#include <optional>
#include <string_view>

namespace brevantis::update {

// Its text; empty when the build carries none.
std::optional<std::string_view> BuiltInReleaseSettings();

}  // namespace brevantis::update
