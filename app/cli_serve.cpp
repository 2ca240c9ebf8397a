// brevantis serve: the user interface in a browser, over loopback HTTP.
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <iostream>
#include <thread>

#include "app/commands.hpp"
#include "app/frontend_assets.hpp"
#include "app/web_operations.hpp"
#include "functions/console.hpp"

extern char** environ;

namespace brevantis {

namespace {

void OpenInBrowser(const std::string& address) {
  const char* argv[] = {"xdg-open", address.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    console::Always("Der Browser konnte nicht geöffnet werden (xdg-open fehlt); bitte die Adresse selbst öffnen.");
    return;
  }
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

int Serve(CliEnv& env, int port, bool open) {
  // SIGINT and SIGTERM are taken by one thread that ends the server; every
  // thread started from here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto web = std::make_shared<shell::WebShell>(FrontendAssets());
  auto bound = web->Bind(port);
  if (!bound) {
    console::Always(bound.error());
    return kExitFailed;
  }
  App& app = env.StartWith(web);

  Registry extra;
  RegisterWebOperations(extra);
  RegisterTestOperations(extra);
  shell::Context ctx = web;
  web->SetDispatcher([&app, ctx, &extra](const std::string& name, const nlohmann::json& args) {
    return Dispatch(app, ctx, extra, name, args);
  });

  std::cout << web->Address() << std::endl;
  if (open) OpenInBrowser(web->Address());

  std::thread([stopSignals, web] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    web->Stop();
  }).detach();
  web->Serve();
  app.Quit();
}

void AddServeCommand(CLI::App& cli, CliEnv& env) {
  auto* cmd = cli.add_subcommand("serve", "Die Oberfläche im Browser anbieten (nur auf 127.0.0.1)");
  auto port = std::make_shared<int>(0);
  auto open = std::make_shared<bool>(false);
  cmd->add_option("--port", *port, "Port auf 127.0.0.1 (0: ein freier Port)")->check(CLI::Range(0, 65535));
  cmd->add_flag("--open", *open, "Die Adresse im Browser des Benutzers öffnen");
  cmd->callback([&env, port, open] { env.exitCode = Serve(env, *port, *open); });
}

}  // namespace brevantis
