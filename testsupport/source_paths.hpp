// Where the tests find the project's files (fixtures, schemas, docs) and the
// reference tool of the database format.
#pragma once

namespace brevantis::testing {

// The project's source folder, and the reference tool (.tools/boltcheck).
// Functions rather than compile definitions: an absolute path among every
// test's flags would differ from clone to clone and keep the compiler cache
// from sharing the tests' objects.
const char* SourceDir();
const char* BoltcheckExe();

}  // namespace brevantis::testing
