// The desktop front door: one GTK window with a WebKitGTK view that shows
// the embedded user interface. Assets come from memory through the
// "brevantis" URI scheme, the page calls through a script message handler,
// and answers and events go back as script evaluated on the GTK main loop.
//
// Thread safety: Emit, Log and the choosers may be called from any thread;
// Run must be called on the thread that created the shell.
#pragma once

#include <functional>
#include <memory>
#include <string>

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
  // Evaluated once after the first page load (test builds only).
  std::string afterLoadScript;
};

class DesktopShell : public Shell {
 public:
  // Connects to the display; an error when there is none.
  static Result<std::shared_ptr<DesktopShell>> Create();
  ~DesktopShell() override;

  // Shows the window and runs the main loop until the window closes.
  Status Run(const WindowOptions& options);

  void Emit(const std::string& event, const nlohmann::ordered_json& argument) override;
  Result<std::string> OpenFile(const ChooserOptions& options) override;
  Result<std::string> OpenDirectory(const ChooserOptions& options) override;
  void Log(const std::string& text) override;

  struct Impl;

 private:
  DesktopShell();
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevantis::shell
