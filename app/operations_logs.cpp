// Bound operations of the session logs: listing, export and database dump.
#include <filesystem>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "logger/logs.hpp"

namespace brevantis {

void RegisterLogOperations(Registry& registry) {
  registry.Add({"GetAllLogs", {}, "list of SessionLog", [](App& app, const shell::Context& ctx, const nlohmann::json&) -> Result<Json> {
                  auto logs = GetAllLogs(ctx, app.Storage());
                  if (!logs) return Json(nullptr);
                  Json out = Json::array();
                  for (const auto& log : *logs) out.push_back(ToJson(log));
                  return out;
                }});
  registry.Add({"ExportLogs", {"SessionLog"}, "yes/no", [](App& app, const shell::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return Json(ExportLogs(ctx, app.Home(), SessionLogFromJson(args[0])));
                }});
  registry.Add({"DumpDB", {}, "error", [](App& app, const shell::Context& ctx, const nlohmann::json&) -> Result<Json> {
                  std::error_code ec;
                  std::filesystem::path folder = std::filesystem::current_path(ec);
                  if (ec) return Error{ec.message()};
                  if (Status dumped = DumpDB(ctx, app.Storage(), folder); !dumped) return dumped.error_value();
                  return Json(nullptr);
                }});
}

}  // namespace brevantis
