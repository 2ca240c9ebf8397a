// Release updates: the check for a newer signed release, its details for
// the settings page and its installation over the running executable.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/result.hpp"
#include "core/front_door.hpp"
#include "update/client.hpp"

namespace brevantis {

// Who asks; the kind decides which notices a found release gives.
inline constexpr int kCheckFromMenu = 1;
inline constexpr int kCheckOnRequest = 2;  // by the page or `brevantis update check`
inline constexpr int kCheckAtStartup = 3;

// The check's answer to a caller that needs more than the notices: a newer
// release (kept in App), none, or the reason it failed.
enum class CheckOutcome { kNewer, kNone };

// Asks the release host and keeps a newer release in app.LastRelease().
// Notices and console lines as the three kinds require; a failure changes
// nothing and is only the console line "Upgrade check failed!".
Result<CheckOutcome> CheckForUpdates(App& app, const front_door::Context& ctx, int kind);

// The kept release for the page; three empty texts while none is kept.
struct VersionType {
  std::string Version, Channel, Created;
};
nlohmann::ordered_json ToJson(const VersionType& version);
VersionType UpgradeInfos(App& app);

// Installs the kept release over the running executable, with the busy view
// and the notice of its outcome. The program runs on with the old code.
Status UpgradeApp(App& app, const front_door::Context& ctx);

// For the window and web mode, after App::Startup and only there (never in
// command-line commands): the check with kind 3 on a thread of its own. It
// returns at once; the thread is detached and uses app, which lives for the
// whole process. Its notices go to app.FrontDoor(). Does nothing when
// start-up could not open the database.
void StartBackgroundUpdateCheck(App& app);

// The menu entry "Update Version": the check with kind 1 and, when a release
// is then kept, UpgradeInfos for its console lines. Notices go to ctx, the
// front door whose menu was used. Runs on the caller's thread.
void MenuUpdateVersion(App& app, const front_door::Context& ctx);

// The client settings of this build: identifiers from the built-in settings
// file, base address (the environment's BREVANTIS_RELEASE_URL before the
// built-in one), version, channel, platform and release key. Ends the
// process when the built-in settings file is missing or not an env file.
Result<update::ClientSettings> BuiltInClientSettings();

// The file of the running executable, which an installation replaces.
Result<std::string> RunningExecutable();

}  // namespace brevantis
