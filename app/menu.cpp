#include "app/menu.hpp"

#include "app/registry.hpp"
#include "functions/events.hpp"

namespace brevantis {

void MenuUpdateVersion(App& app, const shell::Context& ctx) {
  const Operation* check = Operations().Find("CheckForUpdates");
  if (!check) {
    Notify(ctx, "Die Suche nach einer neuen Version ist in diesem Build nicht enthalten.");
    return;
  }
  if (auto checked = Call(app, ctx, *check, nlohmann::json::array({1})); !checked) {
    Notify(ctx, checked.error());
    return;
  }
  if (const Operation* infos = Operations().Find("UpgradeInfos")) (void)Call(app, ctx, *infos, nlohmann::json::array());
}

void MenuInfo(const shell::Context& ctx) { EmitInfo(ctx, "InfoModal"); }

}  // namespace brevantis
