#include "app/app.hpp"
#include "app/choosers.hpp"

#include <cstdlib>
#include <thread>

#include "build_info.hpp"
#include "config/user_dirs.hpp"
#include "config/store.hpp"
#include "core/console.hpp"
#include "core/events.hpp"

namespace brevantis {

App::App(std::filesystem::path home) : home_(std::move(home)) {}

void App::Startup(front_door::Context frontDoor) {
  frontDoor_ = std::move(frontDoor);
  const front_door::Context& ctx = frontDoor_;

  auto storage = OpenDBStorage(home_ / "config.db", kDbLockWait, &databaseDamaged_);
  if (!storage) {
    // Degraded: no configuration store, no log lines, no update check; the
    // store's operations tell the user that the database is missing. A
    // damaged one is named at once, with the commands that check and rescue it.
    databaseError_ = storage.error_value();
    Notify(ctx, storage.error(), Severity::Error);
    return;
  }
  storage_ = std::move(*storage);
  Configs(ctx).Prepare();

  if (ctx) {
    ctx->Log("App started");
    ctx->Log(std::string("App Version: ") + build::kVersion + " Channel: " + build::kChannel +
             " Date: " + build::kDate);
  }
}

Result<front_door::ChooserOptions> ChooserOptionsFor(bool folder) {
  // The older choosers serve the editor's two purposes.
  return ChooserOptionsForPurpose(folder, folder ? "images" : "ead");
}

namespace {
std::string Choose(const front_door::Context& ctx, bool folder) {
  auto options = ChooserOptionsFor(folder);
  if (!options) {
    Notify(ctx, options.error(), Severity::Error);
    return {};
  }
  if (!ctx) return {};
  auto chosen = folder ? ctx->OpenDirectory(*options) : ctx->OpenFile(*options);
  if (!chosen) {
    Notify(ctx, chosen.error(), Severity::Error);
    return {};
  }
  return *chosen;
}
}  // namespace

std::string App::OpenFileDialog(const front_door::Context& ctx) { return Choose(ctx, false); }

std::string App::OpenDirectoryDialog(const front_door::Context& ctx) { return Choose(ctx, true); }

void App::Quit() {
  console::Line("Quitting");
  // A running upload stops before its next file, before the database closes.
  upload_.Cancel();

  std::thread([this] {
    if (Status written = WriteDB(CurrentLog()); !written) {
      Notify(frontDoor_, written.error(), Severity::Error);
    }
    if (storage_) {
      if (Status closed = CloseDBStorage(*storage_); !closed) {
        Notify(frontDoor_, closed.error(), Severity::Error);
      }
    }
  }).join();
  std::exit(0);
}

std::string VersionTitle() {
  return std::string("Brevantis v") + build::kVersion + " (" + build::kChannel + " " + build::kDate + ")";
}

}  // namespace brevantis
