// Where the tests find their fixture files, all inside the project: its own
// and the public example finding aids.
#pragma once

#include <string>

#include "testsupport/source_paths.hpp"

namespace brevantis::testing {

// Finding aids, each folder path ending in "/".
inline const std::string kPublicEad = std::string(SourceDir()) + "/tests/fixtures/ead/public/";
inline const std::string kOwnEad = std::string(SourceDir()) + "/tests/fixtures/ead/";

}  // namespace brevantis::testing
