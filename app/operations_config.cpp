// Bound operations of the configuration store, creation and import.
#include "app/logo_check.hpp"
#include "app/app.hpp"
#include "app/operations.hpp"
#include "app/operations_ead.hpp"
#include "core/events.hpp"
#include "config/creation.hpp"
#include "config/export.hpp"
#include "config/store.hpp"

namespace brevantis {

namespace {

std::string LogoOf(const Config& config) { return config.Settings ? config.Settings->OwnerLogo : std::string(); }

// The logo is checked when a configuration is saved, so that a wrong size
// is heard of before the first run; saving goes ahead either way.
void NotifyLogoWarning(const front_door::Context& ctx, const std::string& logo) {
  if (const std::string warning = LogoWarning(logo); !warning.empty()) Notify(ctx, warning, Severity::Warning);
}

}  // namespace

void RegisterConfigOperations(Registry& registry) {
  registry.Add({"GetConfigs", {}, "list of Config", [](App& app, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> {
                  auto list = app.Configs(ctx).GetConfigs();
                  if (!list) return Json(nullptr);
                  Json out = Json::array();
                  for (const auto& entry : *list) out.push_back(entry ? ToJson(*entry) : Json(nullptr));
                  return out;
                }});
  // What the list page shows: identifier, name and time of each stored
  // configuration. Unlike GetConfigs it carries no settings, so a stored
  // finding aid of a hundred megabytes is neither decoded nor sent.
  registry.Add({"GetConfigSummaries", {}, "list of {id, name, created_at}",
                [](App& app, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> {
                  auto list = app.Configs(ctx).GetConfigSummaries();
                  if (!list) return Json(nullptr);
                  Json out = Json::array();
                  for (const auto& entry : *list)
                    out.push_back(Json{{"id", entry.Id}, {"name", entry.Name}, {"created_at", entry.CreatedAt}});
                  return out;
                }});
  // One stored configuration for the editor, with its finding-aid text left
  // out ("ead" empty); "eadstored" tells whether it holds one. The editor
  // then works on that text through the operations below by identifier.
  registry.Add({"GetConfigWithoutEAD", {"text"}, "Config with eadstored",
                [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  bool hasText = false;
                  auto config = app.Configs(ctx).GetConfigWithoutText(args[0].get<std::string>(), &hasText);
                  if (!config) return config.error_value();
                  Json out = ToJson(*config);
                  out["eadstored"] = hasText;
                  return out;
                }});
  registry.Add({"RemoveConfigByID", {"text"}, "yes/no", [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return Json(app.Configs(ctx).RemoveConfigById(args[0].get<std::string>()).ok());
                }});
  registry.Add({"CloneConfigByID", {"text"}, "yes/no", [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return Json(app.Configs(ctx).CloneConfigById(args[0].get<std::string>()).ok());
                }});
  // Kept for the interface: it answers the same text whatever it is given
  // and reads nothing.
  registry.Add({"GetConfig", {"text"}, "text", [](App&, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  (void)args[0].get<std::string>();
                  return Json("Config1");
                }});
  registry.Add({"CreateNewConfig", {}, "Config", [](App&, const front_door::Context&, const nlohmann::json&) -> Result<Json> {
                  return ToJson(config::CreateNewConfig());
                }});
  registry.Add({"NewConfig", {"Config"}, "yes/no", [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  Config config = ConfigFromJson(args[0]);
                  const std::string logo = LogoOf(config);
                  const bool saved = config::NewConfig(app.Configs(ctx), std::move(config));
                  if (saved) NotifyLogoWarning(ctx, logo);
                  return Json(saved);
                }});
  // Stores the configuration with the finding aid read from its file into
  // the "ead" setting, so the page need not hold and send its text. A file
  // that cannot be read stores nothing: the notice says why.
  registry.Add({"NewConfigWithEADFile", {"Config", "text"}, "yes/no",
                [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  Config config = ConfigFromJson(args[0]);
                  auto text = ReadFindingAidText(args[1].get<std::string>());
                  if (!text) {
                    Notify(ctx, text.error(), Severity::Error);
                    return Json(false);
                  }
                  config.Settings = std::make_shared<FileValues>(config.Settings ? *config.Settings : FileValues{});
                  config.Settings->EAD = std::move(*text);
                  const std::string logo = LogoOf(config);
                  const bool saved =
                      config::NewConfig(app.Configs(ctx), std::move(config), config::EadPathCheck::AlreadyRead);
                  if (saved) NotifyLogoWarning(ctx, logo);
                  return Json(saved);
                }});
  // Stores a configuration edited without its finding-aid text: the text is
  // taken from the stored configuration with the same identifier, so it
  // never passes through the page. A text that comes along is kept instead.
  registry.Add({"NewConfigWithStoredEAD", {"Config"}, "yes/no",
                [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  Config config = ConfigFromJson(args[0]);
                  config.Settings = std::make_shared<FileValues>(config.Settings ? *config.Settings : FileValues{});
                  const config::Store store = app.Configs(ctx);
                  if (config.Settings->EAD.empty()) {
                    auto text = store.GetStoredText(config.Id);
                    if (!text) {
                      Notify(ctx, text.error(), Severity::Error);
                      return Json(false);
                    }
                    config.Settings->EAD = std::move(*text);
                  }
                  const std::string logo = LogoOf(config);
                  const bool saved = config::NewConfig(store, std::move(config));
                  if (saved) NotifyLogoWarning(ctx, logo);
                  return Json(saved);
                }});
  // Answers the path of the settings file written, or the empty text when
  // nothing was written (the notice says why).
  registry.Add({"ExportConfig", {"text", "text"}, "text", [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  auto path = config::ExportConfig(app.Configs(ctx), args[0].get<std::string>(), args[1].get<std::string>());
                  return Json(path ? *path : std::string());
                }});
  // The same without the finding aid's text: a small file whose import
  // reads the finding aid at its eadpath.
  registry.Add({"ExportConfigWithoutEAD", {"text", "text"}, "text",
                [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  auto path = config::ExportConfig(app.Configs(ctx), args[0].get<std::string>(),
                                                   args[1].get<std::string>(), false);
                  return Json(path ? *path : std::string());
                }});
  registry.Add({"ImportConfigs", {"text"}, "yes/no", [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return Json(config::ImportConfigs(app.Configs(ctx), args[0].get<std::string>()));
                }});
}

}  // namespace brevantis
