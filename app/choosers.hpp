// What a file or folder chooser shows for its purpose: its own title, and
// the folder last used for the same purpose (else the user's home folder),
// kept across sessions in the program's per-user folder.
#pragma once

#include <string>

#include "core/front_door.hpp"
#include "core/result.hpp"

namespace brevantis {

// Purposes: "ead" (a finding aid), "images" (the image folder), "export"
// (where a configuration is exported to); any other name has the general title.
front_door::ChooserOptions ChooserOptionsForPurpose(bool folder, const std::string& purpose);

// Keeps the folder of a chosen path (the path itself for a folder chooser)
// as the next start folder for the purpose. An empty path keeps nothing.
void RememberChosen(bool folder, const std::string& purpose, const std::string& path);

// The native chooser of the front door for the purpose; the chosen path, or
// the empty text when the user cancels.
Result<std::string> ChooseFor(const front_door::Context& ctx, bool folder, const std::string& purpose);

}  // namespace brevantis
