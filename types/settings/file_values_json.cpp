// JSON form of the job settings: the database value and the bound operations.
#include "types/settings/file_values.hpp"
#include "types/settings/file_values_fields.hpp"

namespace brevantis {

using nlohmann::json;
using nlohmann::ordered_json;

// ordered_json appends each new key at the end, so the rows of the two tables give the output
// order directly. The password is part of this form, so a record read back from it is complete.
ordered_json ToJson(const FTPConn& conn) {
  ordered_json out = ordered_json::object();
  for (const auto& f : fields::kConnTexts) out[f.json] = conn.*f.member;
  for (const auto& f : fields::kConnBools) out[f.json] = conn.*f.member;
  return out;
}

ordered_json ToJson(const FileValues& values) {
  ordered_json out = ordered_json::object();
  for (const auto& f : fields::kBools) out[f.json] = values.*f.member;
  for (const auto& f : fields::kTexts) out[f.json] = values.*f.member;
  // An absent list becomes null and an empty one [], which keeps the two apart when the record is
  // read again.
  out[fields::kImagesJson] = values.Images ? ordered_json(*values.Images) : ordered_json(nullptr);
  if (values.MappingValues) {
    ordered_json list = ordered_json::array();
    // Each map becomes an object with its keys in the map's sorted order; an empty map becomes {}.
    for (const auto& map : *values.MappingValues) list.push_back(ordered_json(map));
    out[fields::kMappingJson] = std::move(list);
  } else {
    out[fields::kMappingJson] = nullptr;
  }
  out[fields::kConnJson] = values.Connection ? ToJson(*values.Connection) : ordered_json(nullptr);
  return out;
}

namespace {
// Copies one value into the record if the key is there. A missing key and a null both leave the
// member as it was, so {"batch": null} decodes to false in a new record. A value of another type
// makes get throw: "yes" is no bool.
template <class Record, class Member>
void Take(const json& in, const char* key, Record& record, Member Record::*member) {
  auto it = in.find(key);
  if (it != in.end() && !it->is_null()) record.*member = it->get<Member>();
}
}  // namespace

FTPConn FTPConnFromJson(const json& in) {
  FTPConn conn;
  // Without this check, find would answer end() for each key of an array, and [] would decode to
  // an empty connection.
  if (!in.is_object()) throw json::type_error::create(302, "FTPConn must be an object", &in);
  for (const auto& f : fields::kConnTexts) Take(in, f.json, conn, f.member);
  for (const auto& f : fields::kConnBools) Take(in, f.json, conn, f.member);
  return conn;
}

FileValues FileValuesFromJson(const json& in) {
  FileValues values;
  if (!in.is_object()) throw json::type_error::create(302, "config must be an object", &in);
  for (const auto& f : fields::kBools) Take(in, f.json, values, f.member);
  for (const auto& f : fields::kTexts) Take(in, f.json, values, f.member);
  if (auto it = in.find(fields::kImagesJson); it != in.end() && !it->is_null())
    values.Images = it->get<std::vector<std::string>>();
  if (auto it = in.find(fields::kMappingJson); it != in.end() && !it->is_null())
    values.MappingValues = it->get<std::vector<MappingValue>>();
  // The pointer stays empty unless the key holds a value, so a null connection is written as null
  // again.
  if (auto it = in.find(fields::kConnJson); it != in.end() && !it->is_null())
    values.Connection = std::make_shared<FTPConn>(FTPConnFromJson(*it));
  return values;
}

}  // namespace brevantis
