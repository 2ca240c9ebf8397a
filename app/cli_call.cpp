// brevantis call <Operation> [json-arg ...]: one bound operation, its result
// as JSON on standard output, its events as JSON lines on standard error.
#include <iostream>
#include <sstream>

#include "app/commands.hpp"
#include "app/registry.hpp"

namespace brevantis {
namespace {

// One line per operation: "Name(Argument, …) -> Ergebnis".
void PrintOperations() {
  for (const Operation* op : Operations().All()) {
    std::string arguments;
    for (const auto& argument : op->arguments) arguments += (arguments.empty() ? "" : ", ") + argument;
    std::cout << op->name << "(" << arguments << ")" << (op->result.empty() ? "" : " -> " + op->result) << "\n";
  }
}

}  // namespace

void AddCallCommand(CLI::App& cli, CliEnv& env) {
  auto* cmd = cli.add_subcommand("call", "Eine gebundene Operation aufrufen (Ergebnis als JSON)");
  auto name = std::make_shared<std::string>();
  auto args = std::make_shared<std::vector<std::string>>();
  auto list = std::make_shared<bool>(false);
  cmd->add_flag("--list", *list, "Alle Operationen mit ihren Argumenten und ihrem Ergebnis auflisten");
  cmd->add_option("operation", *name, "Name der Operation, z. B. GetConfigs");
  cmd->add_option("args", *args, "Argumente als JSON, je eines pro Parameter; \"-\": das JSON-Array aller Argumente von der Standardeingabe");
  cmd->callback([&env, name, args, list] {
    if (*list) {
      PrintOperations();
      return;
    }
    if (name->empty()) {
      env.Fail("Welche Operation? Der Name fehlt (alle mit: brevantis call --list).", kExitUsage);
      return;
    }
    const Operation* op = Operations().Find(*name);
    if (!op) {
      env.Fail("Unbekannte Operation: " + *name + " (alle mit: brevantis call --list)", kExitUsage);
      return;
    }
    nlohmann::json values = nlohmann::json::array();
    if (args->size() == 1 && args->front() == "-") {
      // The whole argument array from standard input: secrets such as a
      // transfer password never show in the process list.
      std::ostringstream input;
      input << std::cin.rdbuf();
      values = nlohmann::json::parse(input.str(), nullptr, false);
      if (values.is_discarded() || !values.is_array()) {
        env.Fail("Ungültige Argumente auf der Standardeingabe: erwartet ein JSON-Array", kExitUsage);
        return;
      }
    } else {
      for (const auto& text : *args) {
        try {
          values.push_back(nlohmann::json::parse(text));
        } catch (const nlohmann::json::parse_error& e) {
          env.Fail("Ungültiges JSON-Argument: " + text + " (nicht lesbar ab Zeichen " + std::to_string(e.byte) + ")",
                   kExitUsage);
          return;
        }
      }
    }
    if (values.size() != op->arguments.size()) {
      env.Fail(op->name + " erwartet " + std::to_string(op->arguments.size()) + " Argument(e), erhalten: " +
                   std::to_string(values.size()),
               kExitUsage);
      return;
    }
    // With --quiet the events (notices, progress) are left out; the
    // operation's error is still printed.
    App& app = env.Start(!env.quiet);
    auto result = Call(app, app.FrontDoor(), *op, values);
    if (!result) {
      // The operation's own error text, unchanged: scripts compare it.
      env.Fail(op->name + ": " + result.error());
      return;
    }
    std::cout << result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    env.exitCode = kExitOk;
  });
}

}  // namespace brevantis
