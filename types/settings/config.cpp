/*
 * Turns a Config into JSON and back, leaving the nested settings to the FileValues functions.
 * Absent settings are written as null and come back as an empty pointer. A "Logger" value in the
 * input is not looked at, so it does not survive a read followed by a write.
 */
#include "types/settings/config.hpp"

namespace brevantis {

nlohmann::ordered_json ToJson(const Config& config) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["config"] = config.Settings ? ToJson(*config.Settings) : nlohmann::ordered_json(nullptr);
  out["name"] = config.Name;
  out["id"] = config.Id;
  out["Logger"] = nullptr;
  out["created_at"] = config.CreatedAt;
  return out;
}

Config ConfigFromJson(const nlohmann::json& in) {
  // On an array or a number, find would just answer end(), and the input would pass as an empty
  // Config.
  if (!in.is_object())
    throw nlohmann::json::type_error::create(302, "Config must be an object", &in);
  Config config;
  if (auto it = in.find("config"); it != in.end() && !it->is_null())
    config.Settings = std::make_shared<FileValues>(FileValuesFromJson(*it));
  if (auto it = in.find("name"); it != in.end() && !it->is_null()) config.Name = it->get<std::string>();
  if (auto it = in.find("id"); it != in.end() && !it->is_null()) config.Id = it->get<std::string>();
  if (auto it = in.find("created_at"); it != in.end() && !it->is_null())
    config.CreatedAt = it->get<std::string>();
  return config;
}

}  // namespace brevantis
