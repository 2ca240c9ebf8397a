// Operations of the application core itself.
#include "app/app.hpp"
#include "app/choosers.hpp"
#include "core/events.hpp"
#include "app/operations.hpp"

namespace brevantis {

void RegisterCoreOperations(Registry& registry) {
  registry.Add({"CheckForConfigs", {}, "yes/no",
                [](App& app, const front_door::Context&, const nlohmann::json&) -> Result<Json> { return Json(app.CheckForConfigs()); }});
  registry.Add({"OpenFileDialog", {}, "file path or empty text",
                [](App& app, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> { return Json(app.OpenFileDialog(ctx)); }});
  registry.Add({"OpenDirectoryDialog", {}, "folder path or empty text",
                [](App& app, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> { return Json(app.OpenDirectoryDialog(ctx)); }});
  // The choosers of a purpose: their own title, starting where the user last
  // chose for that purpose ("ead", "images", "export").
  for (const bool folder : {false, true}) {
    registry.Add({folder ? "OpenDirectoryDialogFor" : "OpenFileDialogFor", {"text"}, folder ? "folder path or empty text" : "file path or empty text",
                  [folder](App&, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                    auto chosen = ChooseFor(ctx, folder, args.at(0).get<std::string>());
                    if (!chosen) {
                      Notify(ctx, chosen.error(), Severity::Error);
                      return Json("");
                    }
                    return Json(*chosen);
                  }});
  }
  // For the Info dialog: "Brevantis v0.7.4 (stable <build date>)".
  registry.Add({"GetAppVersion", {}, "text",
                [](App&, const front_door::Context&, const nlohmann::json&) -> Result<Json> { return Json(VersionTitle()); }});
  registry.Add({"Quit", {}, "none", [](App& app, const front_door::Context&, const nlohmann::json&) -> Result<Json> { app.Quit(); }});
}

}  // namespace brevantis
