// The one generator object: job settings, finding-aid accessor and the
// run's session log together.
#pragma once

#include "types/ead.hpp"
#include "types/file_values.hpp"

namespace brevantis {

struct MetsGenerator {
  ::brevantis::FileValues Config = InitFV();
  ::brevantis::Ead Ead;
};

}  // namespace brevantis
