// Bound operations of the configuration store, creation and import.
#include "app/app.hpp"
#include "app/operations.hpp"
#include "app/operations_ead.hpp"
#include "functions/events.hpp"
#include "config/creation.hpp"
#include "config/export.hpp"
#include "config/store.hpp"

namespace brevantis {

void RegisterConfigOperations(Registry& registry) {
  registry.Add({"GetConfigs", {}, "list of Config", [](App& app, const shell::Context& ctx, const nlohmann::json&) -> Result<Json> {
                  auto list = app.Configs(ctx).GetConfigs();
                  if (!list) return Json(nullptr);
                  Json out = Json::array();
                  for (const auto& entry : *list) out.push_back(entry ? ToJson(*entry) : Json(nullptr));
                  return out;
                }});
  registry.Add({"RemoveConfigByID", {"text"}, "yes/no", [](App& app, const shell::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return Json(app.Configs(ctx).RemoveConfigById(args[0].get<std::string>()));
                }});
  registry.Add({"CloneConfigByID", {"text"}, "yes/no", [](App& app, const shell::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return Json(app.Configs(ctx).CloneConfigById(args[0].get<std::string>()));
                }});
  // Kept for the interface: it answers the same text whatever it is given
  // and reads nothing.
  registry.Add({"GetConfig", {"text"}, "text", [](App&, const shell::Context&, const nlohmann::json& args) -> Result<Json> {
                  (void)args[0].get<std::string>();
                  return Json("Config1");
                }});
  registry.Add({"CreateNewConfig", {}, "Config", [](App&, const shell::Context&, const nlohmann::json&) -> Result<Json> {
                  return ToJson(config::CreateNewConfig());
                }});
  registry.Add({"NewConfig", {"Config"}, "yes/no", [](App& app, const shell::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return Json(config::NewConfig(app.Configs(ctx), ConfigFromJson(args[0])));
                }});
  // Stores the configuration with the finding aid read from its file into
  // the "ead" setting, so the page need not hold and send its text. A file
  // that cannot be read stores nothing: the notice says why.
  registry.Add({"NewConfigWithEADFile", {"Config", "text"}, "yes/no",
                [](App& app, const shell::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  Config config = ConfigFromJson(args[0]);
                  auto text = ReadFindingAidText(args[1].get<std::string>());
                  if (!text) {
                    Notify(ctx, text.error());
                    return Json(false);
                  }
                  config.Settings = std::make_shared<FileValues>(config.Settings ? *config.Settings : FileValues{});
                  config.Settings->EAD = std::move(*text);
                  return Json(config::NewConfig(app.Configs(ctx), std::move(config)));
                }});
  // Answers the path of the settings file written, or the empty text when
  // nothing was written (the notice says why).
  registry.Add({"ExportConfig", {"text", "text"}, "text", [](App& app, const shell::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  auto path = config::ExportConfig(app.Configs(ctx), args[0].get<std::string>(), args[1].get<std::string>());
                  return Json(path ? *path : std::string());
                }});
  registry.Add({"ImportConfigs", {"text"}, "yes/no", [](App& app, const shell::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return Json(config::ImportConfigs(app.Configs(ctx), args[0].get<std::string>()));
                }});
}

}  // namespace brevantis
