// Operations of the application core itself.
#include "app/app.hpp"
#include "app/operations.hpp"

namespace brevantis {

void RegisterCoreOperations(Registry& registry) {
  registry.Add({"CheckForConfigs", {}, "yes/no",
                [](App& app, const front_door::Context&, const nlohmann::json&) -> Result<Json> { return Json(app.CheckForConfigs()); }});
  registry.Add({"OpenFileDialog", {}, "file path or empty text",
                [](App& app, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> { return Json(app.OpenFileDialog(ctx)); }});
  registry.Add({"OpenDirectoryDialog", {}, "folder path or empty text",
                [](App& app, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> { return Json(app.OpenDirectoryDialog(ctx)); }});
  registry.Add({"Quit", {}, "none", [](App& app, const front_door::Context&, const nlohmann::json&) -> Result<Json> { app.Quit(); }});
}

}  // namespace brevantis
