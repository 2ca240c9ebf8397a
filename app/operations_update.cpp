/*
 * Finds a newer release, keeps it in the App and later installs it over the running executable.
 * CheckForUpdates stores what it finds with SetLastRelease; UpgradeInfos and UpgradeApp work from
 * that kept release alone, so a check has to come first: without one, the former answers empty
 * texts and the latter fails with NotFound. The menu entry, the start-up thread and the registered
 * operation share CheckForUpdates and differ in the front door and the kind they pass. The client
 * settings are built afresh for each check and each installation.
 */
#include "app/operations_update.hpp"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "app/operations.hpp"
#include "build_info.hpp"
#include "config/user_dirs.hpp"
#include "core/console.hpp"
#include "core/platform.hpp"
#include "core/events.hpp"
#include "update/env_file.hpp"
#include "update/release_settings.hpp"

namespace brevantis {
namespace {

// A fatal end of a broken build: the line with date and time on standard
// error, exit status 1.
[[noreturn]] void Fatal(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = platform::LocalTime(now);
  char stamp[32];
  // The stamp takes 20 characters and a terminator, which fit the 32 bytes; its trailing blank
  // separates it from the text.
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  console::Always(stamp + text);
  std::exit(1);
}

}  // namespace

Result<update::ClientSettings> BuiltInClientSettings() {
  auto text = update::BuiltInReleaseSettings();
  if (!text) Fatal("Error loading .env file");
  auto values = update::ParseEnvFile(*text);
  if (!values) Fatal("Error reading .env file");
  update::ClientSettings settings;
  // A failure here goes back to the caller as an error, while the two above end the process.
  if (Status ok = update::TakeIdentifiers(*values, settings); !ok) return ok.error_value();
  const char* url = std::getenv(update::kReleaseUrlEnv);
  // A variable set to the empty string counts as unset, so the built-in address is used.
  settings.baseUrl = url && *url ? url : build::kReleaseUrl;
  settings.platform = update::BuiltPlatform(build::kChannel);
  settings.currentVersion = build::kVersion;
  settings.publicKey = build::kReleasePublicKey;
  // Without a configuration directory seenVersionFile keeps its default and the settings are still
  // returned.
  if (auto dir = config::ProgramConfigDir()) settings.seenVersionFile = *dir / "release_seen";
  return settings;
}

Result<std::string> RunningExecutable() {
  auto found = platform::ExecutablePath();
  if (!found) return Error::IOError("Die laufende Programmdatei ist nicht zu finden: " + found.error_value().message);
  std::string exe = std::move(*found);
  // After an installation the name points at the new file; the kernel marks
  // the replaced one as deleted.
  constexpr std::string_view kDeleted = " (deleted)";
  // The suffix has ten characters: "/opt/brevantis (deleted)" becomes "/opt/brevantis". A path
  // that is nothing but the suffix stays as it is, since cutting it would leave an empty name.
  if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  return exe;
}

Result<CheckOutcome> CheckForUpdates(App& app, const front_door::Context& ctx, int kind) {
  auto settings = BuiltInClientSettings();
  // Failed settings are wrapped in the check's own result type, so both kinds of failure take the
  // one path below.
  auto found = settings ? update::CheckForRelease(*settings) : Result<std::optional<update::Release>>(settings.error_value());
  if (!found) {
    console::Line("Upgrade check failed!");
    return found.error_value();
  }
  if (!found->has_value()) {
    console::Line("No upgrade available, already at the latest version!");
    Notify(ctx, "Kein Update verfügbar. Bereits auf dem neuesten Stand!", Severity::Info);
    return CheckOutcome::kNone;
  }
  // The first star opens the Result, the second the optional; both were checked above. Shared
  // ownership of a const release lets a reader go on using it while a later check keeps another.
  auto release = std::make_shared<const update::Release>(std::move(**found));
  // A menu check matches neither branch: it keeps the release without a notice, and
  // MenuUpdateVersion prints the version through UpgradeInfos.
  if (kind == kCheckOnRequest) {
    Notify(ctx, "Update verfügbar! Bitte Update durchführen!", Severity::Info);
  } else if (kind == kCheckAtStartup) {
    console::Line("Upgrade available: " + release->manifest.version);
  }
  // The move empties the local pointer, so the version has to be printed before it.
  app.SetLastRelease(std::move(release));
  console::Line("Release hinterlegt");
  return CheckOutcome::kNewer;
}

nlohmann::ordered_json ToJson(const VersionType& version) {
  return {{"Version", version.Version}, {"Channel", version.Channel}, {"Created", version.Created}};
}

VersionType UpgradeInfos(App& app) {
  console::Line("UpgradeInfos");
  const auto release = app.LastRelease();
  if (!release) return {};
  console::Line("Upgrade available from SysInfo: " + release->manifest.version);
  return {release->manifest.version, release->manifest.channel, update::FormatLocal(release->manifest.created)};
}

Status UpgradeApp(App& app, const front_door::Context& ctx) {
  EmitProgress(ctx, 0, 0, 0, 0, "Starte Upgrade");
  // The lambda gathers the early returns in one Status. Returning from UpgradeApp directly would
  // skip the notice and the progress reset below.
  Status installed = [&app]() -> Status {
    const auto release = app.LastRelease();
    if (!release) return Error::NotFound("Es wurde keine neuere Version gefunden");
    auto settings = BuiltInClientSettings();
    if (!settings) return settings.error_value();
    auto exe = RunningExecutable();
    if (!exe) return exe.error_value();
    // The local pointer holds the release for the whole installation, even if a check replaces the
    // kept one meanwhile.
    return update::InstallRelease(*settings, *release, *exe);
  }();
  if (!installed) {
    console::Line(installed.error());
    Notify(ctx, "Upgrade Installation fehlgeschlagen!", Severity::Error);
  } else {
    Notify(ctx, "Upgrade vollständig! Bitte Anwendung neu starten", Severity::Success);
  }
  // Runs after success and failure alike, as the progress begun above would otherwise stay on
  // display.
  EmitProgressReset(ctx);
  return installed;
}

void StartBackgroundUpdateCheck(App& app) {
  // A start whose database failed to open ends before the update check.
  if (!app.Storage()) return;
  std::thread([&app] { (void)CheckForUpdates(app, app.FrontDoor(), kCheckAtStartup); }).detach();
}

void MenuUpdateVersion(App& app, const front_door::Context& ctx) {
  (void)CheckForUpdates(app, ctx, kCheckFromMenu);
  // Asks for the kept release, not for this check's answer: one found earlier still gives its
  // console lines when this check fails or finds nothing.
  if (app.LastRelease()) (void)UpgradeInfos(app);
}

void RegisterUpdateOperations(Registry& registry) {
  registry.Add({"CheckForUpdates", {"kind (integer)"}, "none",
                [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  // Call has already made sure that there is exactly one argument. Without this
                  // test get<int> would accept 2.5 and cut it to 2.
                  if (!args[0].is_number_integer()) return Error::InvalidArgument("kind must be a whole number");
                  (void)CheckForUpdates(app, ctx, args[0].get<int>());
                  return Json(nullptr);
                }});
  registry.Add({"UpgradeInfos", {}, "VersionType",
                [](App& app, const front_door::Context&, const nlohmann::json&) -> Result<Json> {
                  return ToJson(UpgradeInfos(app));
                }});
  registry.Add({"UpgradeApp", {}, "none", [](App& app, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> {
                  (void)UpgradeApp(app, ctx);
                  // The page gets null whether or not the installation worked; it learns the
                  // outcome from the notice UpgradeApp raises.
                  return Json(nullptr);
                }});
}

}  // namespace brevantis
