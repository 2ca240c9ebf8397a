// The key/value engine's tests: the reference checker of the file format
// (boltcheck) and a plain in-memory model of buckets to compare against.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kvstore/db.hpp"
#include "testsupport/process.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis::kv::testing {

using Json = nlohmann::json;
using brevantis::testing::ProcessResult;

// Runs the reference implementation with the given arguments (and input on
// its standard input). Its error output follows its standard output in out.
inline ProcessResult Boltcheck(const std::vector<std::string>& args, const std::string& input = "") {
  // A Linux program: under Wine it is started through a Linux shell.
  ProcessResult r = brevantis::testing::RunHostTool(::brevantis::testing::BoltcheckExe(), args, input);
  r.out += r.err;
  return r;
}

// Buckets as plain maps.
struct ModelBucket {
  std::map<std::string, std::string> values;
  std::map<std::string, ModelBucket> buckets;

  Json ToJson() const {
    Json j = Json::object();
    for (const auto& [k, v] : values) j[k] = v;
    for (const auto& [k, b] : buckets) j[k] = b.ToJson();
    return j;
  }
};
using Model = std::map<std::string, ModelBucket>;

inline Json ToJson(const Model& m) {
  Json j = Json::object();
  for (const auto& [k, b] : m) j[k] = b.ToJson();
  return j;
}

// Reads a bucket (recursively) through our engine into the dump shape.
inline Json ReadBucket(Bucket& b) {
  Json j = Json::object();
  Status s = b.ForEach([&](std::string_view k, std::string_view v, bool isBucket) -> Status {
    if (isBucket) {
      Bucket* child = b.GetBucket(k);
      if (!child) return Error::NotFound("nested bucket vanished: " + std::string(k));
      j[std::string(k)] = ReadBucket(*child);
    } else {
      j[std::string(k)] = std::string(v);
    }
    return {};
  });
  if (!s) j["__error__"] = s.error();
  return j;
}

inline Json ReadAll(DB& db) {
  Json j = Json::object();
  Status s = db.View([&](Tx& tx) {
    return tx.ForEach([&](std::string_view name, Bucket& b) -> Status {
      j[std::string(name)] = ReadBucket(b);
      return {};
    });
  });
  if (!s) j["__error__"] = s.error();
  return j;
}

inline Json Dump(const std::string& file) {
  ProcessResult r = Boltcheck({"dump", file});
  if (r.exitCode != 0) return Json{{"__boltcheck_failed__", r.out}};
  return Json::parse(r.out);
}

// Empty when equal, else a short description of the first difference.
inline std::string JsonDiff(const Json& a, const Json& b) {
  Json patch = Json::diff(a, b);
  if (patch.empty()) return "";
  std::string d = std::to_string(patch.size()) + " differences, first: " + patch[0].dump();
  if (d.size() > 600) d = d.substr(0, 600) + "...";
  return d;
}

}  // namespace brevantis::kv::testing
