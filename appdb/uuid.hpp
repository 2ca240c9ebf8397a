// Identifiers of configurations and session logs: random version-4 UUIDs in
// canonical lower-case text. They are also the database keys.
#pragma once

#include <string>

namespace brevantis {

// 36 characters, e.g. "3f2b9c1e-8d4a-4f6b-9a2c-1e5d7f9b3c4a".
std::string NewUUID();

}  // namespace brevantis
