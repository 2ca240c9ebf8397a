// A stored configuration: job settings with a name, an identifier and the
// time of the last save.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "types/settings/file_values.hpp"

namespace brevantis {

struct Config {
  std::shared_ptr<FileValues> Settings;  // JSON key "config"; may be absent
  std::string Name;
  std::string Id;
  // The record has a "Logger" slot that nothing ever fills; it is written as null.
  std::string CreatedAt;

  const std::string& GetName() const { return Name; }
  const std::string& GetID() const { return Id; }
};

// Keys in order: config, name, id, Logger (null), created_at.
nlohmann::ordered_json ToJson(const Config& config);
// Accepts missing keys; throws nlohmann::json::exception on wrong types.
Config ConfigFromJson(const nlohmann::json& json);

}  // namespace brevantis
