// brevantis serve: the user interface in a browser, over loopback HTTP.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <thread>

#include "app/cli_german.hpp"
#include "app/commands.hpp"
#include "app/frontend_assets.hpp"
#include "app/operations_update.hpp"
#include "app/web_operations.hpp"
#include "core/console.hpp"

extern char** environ;

namespace brevantis {

namespace {

// SIGINT and SIGTERM only write a byte here; a thread of ours reads it and
// ends the server. A handler, rather than a blocked mask, because libraries
// may have started threads of their own before main, and the kernel hands
// a process signal to any thread that does not block it.
int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = write(stopPipe[1], &byte, 1);
}

void OpenInBrowser(const std::string& address) {
  const char* argv[] = {"xdg-open", address.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    PrintError("Der Browser konnte nicht geöffnet werden (xdg-open fehlt); bitte die Adresse selbst öffnen.");
    return;
  }
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

constexpr const char* kServeFooter =
    "Die erste Zeile der Ausgabe ist die Adresse mit einem neuen geheimen Zugangsschlüssel:\n"
    "  http://127.0.0.1:<Port>/?token=<Schlüssel>\n"
    "Die Seite übernimmt den Schlüssel aus der Adresse, entfernt ihn aus der Adressleiste und behält ihn\n"
    "nur für ihren Tab (auch nach dem Neuladen); ein neuer Tab braucht die ausgegebene Adresse. Kein\n"
    "Cookie trägt den Schlüssel. --open übergibt dem Browser statt des Schlüssels einen Startcode\n"
    "(/?launch=…), der einmal und eine Minute lang gilt.\n"
    "Skripte rufen POST /api/call/<Operation> mit dem JSON-Array der Argumente und dem Kopf\n"
    "„Authorization: Bearer <Schlüssel>“ auf; GET /api/events liefert mit demselben Kopf die Ereignisse.";

}  // namespace

int Serve(CliEnv& env, int port, bool open) {
  if (pipe(stopPipe) != 0) {
    PrintError("Kein Signalkanal: pipe() schlug fehl");
    return kExitFailed;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  auto web = std::make_shared<shell::WebShell>(FrontendAssets());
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
  // The browser keeps its address in its command line, which every local
  // user can read, and in its history: it gets a code that opens the page
  // once, never the token.
  if (open) OpenInBrowser(web->NewLaunchAddress());

  std::thread([web] {
    char byte = 0;
    while (read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    web->Stop();
  }).detach();
  web->Serve();
  app.Quit();
}

void AddServeCommand(CLI::App& cli, CliEnv& env) {
  auto* cmd = cli.add_subcommand("serve", "Die Oberfläche im Browser anbieten (nur auf 127.0.0.1)");
  auto port = std::make_shared<int>(0);
  auto open = std::make_shared<bool>(false);
  cmd->add_option("--port", *port, "Port auf 127.0.0.1 (0: ein freier Port)")->check(NumberBetween(0, 65535));
  cmd->add_flag("--open", *open, "Die Oberfläche im Browser des Benutzers öffnen (mit einem einmaligen Startcode)");
  cmd->footer(kServeFooter);
  cmd->callback([&env, port, open] { env.exitCode = Serve(env, *port, *open); });
}

}  // namespace brevantis
