/*
 * Hands out two paths from macros that the build must define.
 */
#include "testsupport/source_paths.hpp"

namespace brevantis::testing {

const char* SourceDir() { return BREVANTIS_SOURCE_DIR; }
const char* BoltcheckExe() { return BOLTCHECK_EXE; }

}  // namespace brevantis::testing
