// What the backend uses of the front door it runs behind: events to the
// page, the native choosers and a log. The command line, the loopback web
// bridge and the desktop window (all in shell/) each implement it; it lives
// here, below every layer that uses it, so that only the executable links
// the front doors themselves.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace brevantis::front_door {

struct ChooserOptions {
  std::string startFolder;
  std::string title;
  bool showHidden = true;
  bool canCreateFolders = false;
};

class FrontDoor {
 public:
  virtual ~FrontDoor() = default;

  // Delivers one event with one argument to every listener of that name.
  // Must be safe to call from any thread at once.
  virtual void Emit(const std::string& event, const nlohmann::ordered_json& argument) = 0;

  // Delivers one "message" event with its severity ("info", "success",
  // "warning", "error"). The severity travels beside the text, never in it,
  // so that listeners which know only the text keep working; a front door
  // that cannot tell severities apart hands on the text alone.
  virtual void EmitNotice(const std::string& text, const std::string& level) {
    (void)level;
    Emit("message", text);
  }

  // Answer the chosen absolute path, the empty text on cancel, or an error.
  virtual Result<std::string> OpenFile(const ChooserOptions& options) = 0;
  virtual Result<std::string> OpenDirectory(const ChooserOptions& options) = 0;
  // Whether the page answers the choosers itself with its list of the
  // server's folders (a browser) rather than the system's dialogs.
  virtual bool PageChooses() const { return false; }

  // One information line in the front door's log.
  virtual void Log(const std::string& text) = 0;
};

// The application context handed to the backend at start-up. It may be
// empty (tests, tools): events then only reach the console.
using Context = std::shared_ptr<FrontDoor>;

}  // namespace brevantis::front_door
