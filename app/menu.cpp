/*
 * Passes the menu's Info click on as an "InfoModal" event.
 */
#include "app/menu.hpp"

#include "core/events.hpp"

namespace brevantis {

void MenuInfo(const front_door::Context& ctx) { EmitInfo(ctx, "InfoModal"); }

}  // namespace brevantis
