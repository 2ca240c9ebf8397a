// Windows' own file and folder dialogs for the window on Windows.
#pragma once

#include <string>

#include "core/front_door.hpp"
#include "core/result.hpp"

namespace brevantis::shell {

// Shows the system's dialog for one existing file (or, with folder, one
// existing folder), titled and starting as the options say. Answers the
// chosen absolute path, the empty text on cancel, or why no dialog opened.
Result<std::string> ShowSystemChooser(const front_door::ChooserOptions& options, bool folder);

}  // namespace brevantis::shell
