#include "app/app.hpp"

#include <cstdlib>
#include <thread>

#include "build_info.hpp"
#include "config/user_dirs.hpp"
#include "config/store.hpp"
#include "functions/console.hpp"
#include "functions/events.hpp"
#include "transfer/upload.hpp"

namespace brevantis {

App::App(std::filesystem::path home) : home_(std::move(home)) {}

void App::Startup(shell::Context context) {
  ctx = std::move(context);
  mets = MetsGenerator{};
  mets.Ead.Init();

  auto storage = OpenDBStorage(home_ / "config.db");
  if (!storage) {
    // Degraded: no configuration store, no log lines, no update check.
    EmitError(ctx, storage.error());
    console::Line("Error preparing db: " + storage.error());
    // The store only learns the context, so that its operations can tell the
    // user that the database is missing.
    config::Init(ctx, nullptr);
    return;
  }
  dbhandler = std::move(*storage);
  config::Init(ctx, dbhandler);

  if (ctx) {
    ctx->Log("App started");
    ctx->Log(std::string("App Version: ") + build::kVersion + " Channel: " + build::kChannel +
             " Date: " + build::kDate);
  }
}

namespace {
std::string Choose(App& app, bool folder) {
  auto start = config::UserConfigDir();
  if (!start) {
    EmitError(app.ctx, start.error());
    console::Line("Error getting user config dir: " + start.error());
    return {};
  }
  if (!app.ctx) return {};
  shell::ChooserOptions options;
  options.startFolder = start->string();
  options.title = folder ? "Order für die Bilderdateien öffnen" : "Order für die EAD-Datei öffnen";
  options.showHidden = true;
  options.canCreateFolders = false;
  auto chosen = folder ? app.ctx->OpenDirectory(options) : app.ctx->OpenFile(options);
  if (!chosen) {
    EmitError(app.ctx, chosen.error());
    console::Line((folder ? "Error getting image dir: " : "Error getting file dir: ") + chosen.error());
    return {};
  }
  return *chosen;
}
}  // namespace

std::string App::OpenFileDialog() { return Choose(*this, false); }

std::string App::OpenDirectoryDialog() { return Choose(*this, true); }

void App::Quit() {
  console::Line("Quitting");
  // A running upload stops before its next file, before the database closes.
  transfer::RaiseUploadCancel();

  std::thread([this] {
    if (Status written = WriteDB(logger); !written) {
      EmitError(ctx, written.error());
      console::Line("Error writing db: " + written.error());
    }
    if (dbhandler) {
      if (Status closed = CloseDBStorage(*dbhandler); !closed) {
        EmitError(ctx, closed.error());
        console::Line("Error closing db: " + closed.error());
      }
    }
  }).join();
  std::exit(0);
}

std::string VersionTitle() {
  return std::string("Brevantis v") + build::kVersion + " (" + build::kChannel + " " + build::kDate + ")";
}

}  // namespace brevantis
