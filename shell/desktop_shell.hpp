// The desktop front door: one GTK window with a WebKitGTK view that shows
// the embedded user interface. Assets come from memory through the
// "brevantis" URI scheme, the page calls through a script message handler,
// and answers and events go back as script evaluated on the GTK main loop.
//
// GTK and WebKit live in a part of their own (shell/desktop/) that the
// executable carries and loads only when a window is opened: mapping those
// libraries costs every process some 45 MB, and the command line, web mode
// and batch runs never need them.
//
// Thread safety: Emit, Log and the choosers may be called from any thread;
// Run must be called on the thread that created the shell.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/web_shell.hpp"

namespace brevantis::shell {

struct WindowOptions {
  std::string title;
  int width = 1024;
  int height = 768;
  const Assets* assets = nullptr;
  Dispatcher dispatcher;
  // The menu "System"; each runs when its entry or accelerator is used.
  std::function<void()> updateVersion;
  std::function<void()> info;
  std::function<void()> quit;
  // Progress lines of the window itself (page loaded, events sent).
  std::function<void(std::string_view)> trace;
  // Evaluated once after the first page load (test builds only).
  std::string afterLoadScript;
};

class DesktopShell : public front_door::FrontDoor {
 public:
  // Loads the window's part and connects to the display; an error when
  // either cannot be done.
  static Result<std::shared_ptr<DesktopShell>> Create();

  // Shows the window and runs the main loop until the window closes.
  virtual Status Run(const WindowOptions& options) = 0;
};

// The one symbol the window's part exports: it connects to the display
// and answers the shell, or why there is none.
using OpenDesktopShellFunction = void (*)(Result<std::shared_ptr<DesktopShell>>* answer);
inline constexpr const char* kOpenDesktopShellSymbol = "brevantis_open_desktop_shell";

}  // namespace brevantis::shell
