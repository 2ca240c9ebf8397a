/*
 * Answers schema lookups from one table of embedded files; an unlisted name yields an empty view,
 * not an error.
 */
#include "schema/schemas.hpp"

#include <map>
#include <string>

const std::map<std::string, std::string_view>& BrevantisSchemaFiles();

namespace brevantis::schema {

std::string_view Builtin(std::string_view name) {
  const auto& files = BrevantisSchemaFiles();
  auto it = files.find(std::string(name));
  return it == files.end() ? std::string_view{} : it->second;
}

}  // namespace brevantis::schema
