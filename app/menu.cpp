#include "app/menu.hpp"

#include "functions/events.hpp"

namespace brevantis {

void MenuInfo(const shell::Context& ctx) { EmitInfo(ctx, "InfoModal"); }

}  // namespace brevantis
