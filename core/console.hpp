// Diagnostic console lines. They are never part of a command's result: they
// go to standard error, and only when the user asked for them (--verbose).
#pragma once

#include <string_view>

namespace brevantis::console {

void SetVerbose(bool verbose);
bool Verbose();

// Writes one diagnostic line; safe to call from any thread.
void Line(std::string_view text);

// Writes a line that the user must see whatever the verbosity (fatal ends).
void Always(std::string_view text);

}  // namespace brevantis::console
