// The actions of the window menu "System" (and of the same entries in the
// page's header in web mode).
#pragma once

#include "app/app.hpp"
#include "app/operations_update.hpp"

namespace brevantis {

// "Update Version": MenuUpdateVersion of the update operations.

// "Info": asks the page to open its information dialog.
void MenuInfo(const front_door::Context& ctx);

}  // namespace brevantis
