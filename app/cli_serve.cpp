// brevantis serve: the user interface in a browser, over loopback HTTP.
#include <iostream>
#include <thread>

#include "app/cli_german.hpp"
#include "app/commands.hpp"
#include "app/frontend_assets.hpp"
#include "app/operations_update.hpp"
#include "app/web_operations.hpp"
#include "core/console.hpp"
#include "core/platform.hpp"

namespace brevantis {

namespace {

void OpenInBrowser(const std::string& address) {
  if (!platform::OpenInBrowser(address))
    PrintError("Der Browser konnte nicht geöffnet werden (xdg-open fehlt); bitte die Adresse selbst öffnen.");
}

}  // namespace

int Serve(CliEnv& env, int port, bool open) {
  auto web = std::make_shared<shell::WebShell>(FrontendAssets());
  // Ctrl+C or SIGTERM end the server (a second one too); Quit's steps
  // follow below.
  platform::InterruptWatch stop([web] { web->Stop(); }, std::chrono::milliseconds(0), -1);
  if (!stop.Started()) {
    PrintError("Kein Signalkanal: pipe() schlug fehl");
    return kExitFailed;
  }

  auto bound = web->Bind(port);
  if (!bound) {
    PrintError("Der Server kann nicht starten: " + bound.error());
    return kExitFailed;
  }
  App& app = env.StartWith(web);
  StartBackgroundUpdateCheck(app);

  Registry extra;
  RegisterWebOperations(extra);
  RegisterTestOperations(extra);
  front_door::Context ctx = web;
  web->SetDispatcher([&app, ctx, &extra](const std::string& name, const nlohmann::json& args) {
    return Dispatch(app, ctx, extra, name, args);
  });

  std::cout << web->Address() << std::endl;
  if (open) OpenInBrowser(web->Address());

  web->Serve();
  app.Quit();
}

void AddServeCommand(CLI::App& cli, CliEnv& env) {
  auto* cmd = cli.add_subcommand("serve", "Die Oberfläche im Browser anbieten (nur auf 127.0.0.1)");
  auto port = std::make_shared<int>(0);
  auto open = std::make_shared<bool>(false);
  cmd->add_option("--port", *port, "Port auf 127.0.0.1 (0: ein freier Port)")->check(NumberBetween(0, 65535));
  cmd->add_flag("--open", *open, "Die Adresse im Browser des Benutzers öffnen");
  cmd->callback([&env, port, open] { env.exitCode = Serve(env, *port, *open); });
}

}  // namespace brevantis
