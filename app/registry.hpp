// The bound-operation registry: every user action is one operation with a
// name, a JSON array of arguments and a JSON result or an error text. The
// desktop window, the web bridge and the command line all call through it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/front_door.hpp"

namespace brevantis {

class App;
using Json = nlohmann::ordered_json;

struct Operation {
  std::string name;
  std::vector<std::string> arguments;  // shapes, e.g. "Config", "text"
  std::string result;                  // shape, e.g. "yes/no", "list of Config"
  // Receives exactly arguments.size() values (checked by Call) and the
  // front door of this call, which gets the call's notices and events.
  std::function<Result<Json>(App&, const front_door::Context& ctx, const nlohmann::json& args)> handler;
};

class Registry {
 public:
  void Add(Operation operation);
  const Operation* Find(std::string_view name) const;
  std::vector<const Operation*> All() const;  // in name order

 private:
  std::map<std::string, Operation, std::less<>> operations_;
};

// The registry holding every operation the program offers.
const Registry& Operations();

// Runs one operation for the front door ctx. Wrong argument counts and
// values that do not decode answer an error instead of reaching the handler;
// badArguments (when given) then tells them apart from the operation's own
// errors. Safe to call from any number of threads at once.
Result<Json> Call(App& app, const front_door::Context& ctx, const Operation& operation, const nlohmann::json& args,
                  bool* badArguments = nullptr);

}  // namespace brevantis
