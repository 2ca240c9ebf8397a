// The three events through which the backend speaks to the user interface.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/front_door.hpp"

namespace brevantis {

// Payload of the "progress" event. Total 0 with a message is the busy view,
// Total other than 0 the transfer view, all zero the reset form.
struct Progresstype {
  int64_t Total = 0;
  int64_t Current = 0;
  int64_t Percent = 0;
  int64_t ERT = 0;
  std::string Message;
};

nlohmann::ordered_json ToJson(const Progresstype& progress);

// How a notice reads to the user: news, a good outcome, something to look
// at, or a failure that must not go unseen.
enum class Severity { Info, Success, Warning, Error };
// "info", "success", "warning", "error": the level as the events carry it.
const char* SeverityName(Severity severity);

// "message": every notice to the user, good news included, with its level.
void Notify(const front_door::Context& ctx, const std::string& message, Severity severity);
// "progress"
void EmitProgress(const front_door::Context& ctx, int64_t total, int64_t current, int64_t percent,
                  int64_t ert, const std::string& message);
// The reset form: four zeros and an empty message.
void EmitProgressReset(const front_door::Context& ctx);
// "infoscreen"
void EmitInfo(const front_door::Context& ctx, const std::string& text);

}  // namespace brevantis
