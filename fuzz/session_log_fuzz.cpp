// A stored session log's value, decoded as the log pages and the export
// read it, and encoded again.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "logger/session_log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevantis;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return 0;
  try {
    const SessionLog log = SessionLogFromJson(json);
    (void)ToJson(log).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    // A value of the wrong shape is refused by the reader with this error.
  }
  return 0;
}
