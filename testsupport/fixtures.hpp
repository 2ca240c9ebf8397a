// Where the tests find their fixture files: the project's own and those in
// the shared folder beside the project.
#pragma once

#include <string>

namespace brevantis::testing {

// Finding aids, each folder path ending in "/".
inline const std::string kSharedEad = std::string(BREVANTIS_SHARED_DIR) + "/fixtures/ead/";
inline const std::string kOwnEad = std::string(BREVANTIS_SOURCE_DIR) + "/tests/fixtures/ead/";

}  // namespace brevantis::testing
