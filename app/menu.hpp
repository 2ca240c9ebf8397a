// The actions of the window menu "System" (and of the same entries in the
// page's header in web mode).
#pragma once

#include "app/app.hpp"

namespace brevantis {

// "Update Version": the update check with kind 1, then the details of a
// newer release when one is known (the answer is not used). This is the
// hook for the signed release check: it runs the bound operations
// CheckForUpdates and UpgradeInfos once they are registered, and until then
// tells the user that this build has no update check.
void MenuUpdateVersion(App& app, const shell::Context& ctx);

// "Info": asks the page to open its information dialog.
void MenuInfo(const shell::Context& ctx);

}  // namespace brevantis
