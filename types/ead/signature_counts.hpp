// How many units of a finding aid carry each signature type: the editor
// shows the type that will be matched with the number of units behind it.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "types/ead/ead.hpp"

namespace brevantis {

// "Signatur": the file-level units with any signature (every run matches
// those); each type: the units carrying a signature of that type. A unit
// with several signatures counts once per type.
std::map<std::string, std::size_t> CountSignatureTypes(const Ead& ead);

}  // namespace brevantis
