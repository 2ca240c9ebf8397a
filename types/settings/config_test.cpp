/*
 * Pins the JSON form of a stored configuration: key order, the null "Logger" slot, and what
 * decoding accepts or rejects.
 */
#include "types/settings/config.hpp"

#include <gtest/gtest.h>

namespace brevantis {
namespace {

TEST(ConfigJson, KeysInOrderWithLoggerAlwaysNull) {
  Config config;
  config.Settings = std::make_shared<FileValues>(InitFV());
  config.Name = "Bestand A 1";
  config.Id = "0b3c7a54-6a3f-4e55-9a57-1f4e1c7b2d10";
  config.CreatedAt = "15 Dec 26 11:38 UTC";
  const auto json = ToJson(config);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"config", "name", "id", "Logger", "created_at"}));
  EXPECT_TRUE(json["Logger"].is_null());
  // "batch" is the first row of the field table, so this shows that the nested settings keep their
  // order too.
  EXPECT_EQ(json["config"].begin().key(), "batch");

  // nlohmann::json sorts its keys, so the parsed input has lost the order; equal dumps show that
  // ToJson alone restores it.
  const Config back = ConfigFromJson(nlohmann::json::parse(json.dump()));
  EXPECT_EQ(ToJson(back).dump(), json.dump());
}

TEST(ConfigJson, AbsentSettingsAndMissingKeysAreAccepted) {
  const Config config = ConfigFromJson(nlohmann::json::parse(R"({"config": null, "id": "x", "Logger": {"a": 1}})"));
  EXPECT_FALSE(config.Settings);
  EXPECT_EQ(config.Id, "x");
  EXPECT_EQ(config.Name, "");
  EXPECT_TRUE(ToJson(config)["config"].is_null());
  EXPECT_THROW(ConfigFromJson(nlohmann::json::parse(R"({"name": 5})")), nlohmann::json::exception);
}

}  // namespace
}  // namespace brevantis
