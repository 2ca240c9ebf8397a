// brevantis with no command: the desktop window, when there is a display.
#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/commands.hpp"
#include "app/frontend_assets.hpp"
#include "app/menu.hpp"
#include "app/web_operations.hpp"
#include "core/console.hpp"
#include "shell/desktop_shell.hpp"

namespace brevantis {

int RunWindow(CliEnv& env) {
  auto window = shell::DesktopShell::Create();
  if (!window) {
    PrintError(window.error() + " Ohne Desktop zeigt `brevantis serve` die Oberfläche im Browser.");
    return kExitFailed;
  }
  std::shared_ptr<shell::DesktopShell> desktop = *window;
  front_door::Context ctx = desktop;
  // Start-up runs once, before the page exists and so before any call.
  App& app = env.StartWith(ctx);
  StartBackgroundUpdateCheck(app);

  static Registry extra;  // lives as long as the window's call threads
  RegisterTestOperations(extra);
#ifdef _WIN32
  // The window on Windows is a browser's: its choosers list folders as in web mode.
  RegisterWebOperations(extra);
#endif

  shell::WindowOptions options;
  options.title = VersionTitle();
  options.assets = &FrontendAssets();
  options.dispatcher = [&app, ctx](const std::string& name, const nlohmann::json& args) {
    return Dispatch(app, ctx, extra, name, args);
  };
  // Menu clicks run beside the main loop, so that a slow update check never
  // freezes the window; Quit ends the process from the main loop.
  options.updateVersion = [&app, ctx] { std::thread([&app, ctx] { MenuUpdateVersion(app, ctx); }).detach(); };
  options.info = [ctx] { MenuInfo(ctx); };
  options.quit = [&app] { app.Quit(); };
  options.trace = [](std::string_view line) { console::Line(line); };
#ifdef BREVANTIS_TEST_OPERATIONS
  if (const char* script = std::getenv("BREVANTIS_SMOKE_SCRIPT")) options.afterLoadScript = script;
#endif
  if (Status ran = desktop->Run(options); !ran) {
    PrintError("Das Fenster ist fehlgeschlagen: " + ran.error());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace brevantis
