// The window's part (shell/desktop/) as built, carried inside the program.
#pragma once

#include <string_view>

namespace brevantis::shell {

// The bytes of the loadable module that holds the GTK/WebKit window.
std::string_view DesktopModuleBytes();

}  // namespace brevantis::shell
