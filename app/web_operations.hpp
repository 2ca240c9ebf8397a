// Bound operations that only the web front door offers: a browser cannot
// open a native chooser of the server, so the page lists the server's
// folders itself.
#pragma once

#include "app/registry.hpp"
#include "shell/web_shell.hpp"

namespace brevantis {

// ListFolder(kind, path): kind "file" or "folder"; the empty path means the
// chooser's start folder. Answers {"title", "path", "parent", "entries":
// [{"name", "folder"}]}, folders first, hidden entries included.
void RegisterWebOperations(Registry& registry);

// Operations that exist only in a build made for tests (RaiseEvent).
void RegisterTestOperations(Registry& registry);

// Looks name up in extra, then in the program's registry, and runs it for
// the front door ctx, which serves the page (the window or web mode): stored
// passwords in the answer become placeholders, and placeholders in the
// arguments become the stored passwords (app/page_passwords.hpp).
shell::CallOutcome Dispatch(App& app, const front_door::Context& ctx, const Registry& extra, const std::string& name,
                            const nlohmann::json& args);

}  // namespace brevantis
