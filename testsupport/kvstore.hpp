// Helpers shared by the engine's tests: temporary folders, the reference
// checker, and a plain in-memory model of buckets to compare against.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "kvstore/db.hpp"

namespace brevantis::kv::testing {

using Json = nlohmann::json;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvstore-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exitCode = -1;
  std::string out;
};

// Runs the reference implementation with the given arguments (and input).
inline RunResult Boltcheck(const std::vector<std::string>& args, const std::string& input = "",
                           const std::string& inputFile = "") {
  std::string cmd = "'" BOLTCHECK_EXE "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  std::string stdinPath;
  if (!input.empty()) {
    stdinPath = inputFile;
    std::ofstream(stdinPath, std::ios::binary) << input;
    cmd += " < '" + stdinPath + "'";
  }
  cmd += " 2>&1";
  RunResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = ::pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
      if (!child) return Error{"nested bucket vanished: " + std::string(k)};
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
  RunResult r = Boltcheck({"dump", file});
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
