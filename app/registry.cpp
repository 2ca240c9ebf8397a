/*
 * Keeps the operations by name and runs them behind shared checks of arguments and database.
 * Operations builds the one registry on first use, Find picks an entry from it, and Call runs that
 * entry's handler.
 */
#include "app/registry.hpp"

#include "app/app.hpp"
#include "app/operations.hpp"

namespace brevantis {

void Registry::Add(Operation operation) {
  // Copied first because the operation itself is moved into the map in the same call. Adding a
  // name again replaces the earlier operation.
  std::string name = operation.name;
  operations_.insert_or_assign(std::move(name), std::move(operation));
}

const Operation* Registry::Find(std::string_view name) const {
  auto it = operations_.find(name);
  return it == operations_.end() ? nullptr : &it->second;
}

// The pointers lead into the map, so they are valid only as long as this registry lives.
std::vector<const Operation*> Registry::All() const {
  std::vector<const Operation*> all;
  for (const auto& [name, op] : operations_) all.push_back(&op);
  return all;
}

const Registry& Operations() {
  // Built once, even when several threads ask first at the same time, and const afterwards, so
  // lookups need no lock.
  static const Registry registry = [] {
    Registry r;
    RegisterAllOperations(r);
    return r;
  }();
  return registry;
}

Result<Json> Call(App& app, const front_door::Context& ctx, const Operation& operation, const nlohmann::json& args,
                  bool* badArguments) {
  if (badArguments) *badArguments = false;
  if (!args.is_array() || args.size() != operation.arguments.size()) {
    if (badArguments) *badArguments = true;
    // Anything but an array is reported as one argument received.
    return Error::InvalidArgument(operation.name + " erwartet " + std::to_string(operation.arguments.size()) +
                 " Argument(e), erhalten: " + std::to_string(args.is_array() ? args.size() : 1));
  }
  // Nothing is read from or written to a damaged database: every operation
  // answers why, so that no page takes a partial answer for the whole.
  if (app.DatabaseDamaged()) return *app.DatabaseError();
  // Handlers may convert arguments without checking them: get<int> on a text throws, and the
  // caller gets an error marked as bad arguments. Exceptions of other types pass through.
  try {
    return operation.handler(app, ctx, args);
  } catch (const nlohmann::json::exception& e) {
    if (badArguments) *badArguments = true;
    return Error::InvalidArgument("Ungültiges Argument für " + operation.name + ": " + e.what());
  }
}

}  // namespace brevantis
