// Reading a whole file into memory, with a message that names the file and
// the system's reason when it cannot be read.
#pragma once

#include <string>

#include "core/result.hpp"

namespace brevantis {

// The file's bytes, exactly as stored. Fails with "open PATH: reason" when
// the file cannot be opened and "read PATH: reason" when reading it fails
// (a folder, for one, opens but cannot be read).
Result<std::string> ReadWholeFile(const std::string& path);

// Why the file at path cannot be read, in German, for messages that name
// the file first ("existiert nicht", "ist ein Ordner, keine Datei", ...);
// empty when it can be opened for reading.
std::string FileReadProblem(const std::string& path);

}  // namespace brevantis
