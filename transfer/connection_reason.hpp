// Connection errors come from the system and from libcurl/libssh2 in
// English. An archivist gets a German sentence first and the original in
// parentheses, so that the administrator can still search for it.
#pragma once

#include <string>
#include <string_view>

namespace brevantis::transfer {

// German sentence + " (" + original + ")" for the known causes; the original
// unchanged when no cause is known or it is German already.
std::string GermanConnectionReason(std::string_view original);

}  // namespace brevantis::transfer
