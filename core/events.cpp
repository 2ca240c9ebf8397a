/*
 * Passes notices, progress reports and info texts on as events to the front door and then as
 * console lines. With an empty context the event is left out, but the line still goes to the
 * console, which shows it only when verbose. The calls answer nothing and keep no state here.
 */
#include "core/events.hpp"

#include "core/console.hpp"

namespace brevantis {

nlohmann::ordered_json ToJson(const Progresstype& progress) {
  return {{"Total", progress.Total},
          {"Current", progress.Current},
          {"Percent", progress.Percent},
          {"ERT", progress.ERT},
          {"Message", progress.Message}};
}

const char* SeverityName(Severity severity) {
  // Info leaves the switch and shares the last return, which also answers "info" for a value
  // outside the enumeration.
  switch (severity) {
    case Severity::Success: return "success";
    case Severity::Warning: return "warning";
    case Severity::Error: return "error";
    case Severity::Info: break;
  }
  return "info";
}

void Notify(const front_door::Context& ctx, const std::string& message, Severity severity) {
  if (ctx) ctx->EmitNotice(message, SeverityName(severity));
  console::Line(message);
}

void EmitProgress(const front_door::Context& ctx, int64_t total, int64_t current, int64_t percent,
                  int64_t ert, const std::string& message) {
  const Progresstype progress{total, current, percent, ert, message};
  if (ctx) ctx->Emit("progress", ToJson(progress));
  // A reset (nothing to show) says nothing on the console either.
  if (total == 0 && current == 0 && percent == 0 && ert == 0 && message.empty()) return;
  // For example 5, 2, 40, 0 and "x y" give "{5 2 40 0 x y}".
  console::Line("{" + std::to_string(total) + " " + std::to_string(current) + " " +
                std::to_string(percent) + " " + std::to_string(ert) + " " + message + "}");
}

void EmitProgressReset(const front_door::Context& ctx) { EmitProgress(ctx, 0, 0, 0, 0, ""); }

void EmitInfo(const front_door::Context& ctx, const std::string& text) {
  if (ctx) ctx->Emit("infoscreen", text);
  console::Line(text);
}

}  // namespace brevantis
