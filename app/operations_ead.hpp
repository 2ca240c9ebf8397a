// What the finding-aid operations share with the operations of other areas.
#pragma once

#include <string>

#include "core/result.hpp"

namespace brevantis {

// The finding aid at path as the text its "ead" setting holds: its
// characters in UTF-8, whatever encoding the file stores them in. Fails when
// the file cannot be read or is not well-formed XML.
Result<std::string> ReadFindingAidText(const std::string& path);

}  // namespace brevantis
