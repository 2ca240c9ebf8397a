// brevantis upload | test-connection --config ID-OR-NAME, and
// brevantis hostkey show|trust HOST[:PORT]: the transfer on the command line.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include "app/cli_german.hpp"
#include "app/cli_task.hpp"
#include "app/commands.hpp"
#include "app/operations_transfer.hpp"
#include "core/platform.hpp"
#include "logger/session_log.hpp"
#include "transfer/cancel.hpp"
#include "imagetree/folders.hpp"

namespace brevantis {
namespace {

// Draws the transfer's progress on a terminal; a reset ends the line.
class TransferBar {
 public:
  explicit TransferBar(bool enabled) : line_(enabled) {}

  void Draw(const nlohmann::ordered_json& progress) {
    if (!line_.enabled()) return;
    const int64_t total = progress.value("Total", int64_t{0});
    if (total == 0) {
      line_.Finish();
      return;
    }
    const int64_t percent = std::min<int64_t>(progress.value("Percent", int64_t{0}), 100);
    char text[96];
    std::snprintf(text, sizeof text, " %3lld%%  %lld/%lld MB", static_cast<long long>(percent),
                  static_cast<long long>(progress.value("Current", int64_t{0}) >> 20),
                  static_cast<long long>(total >> 20));
    line_.Draw(TerminalLine::Bar(percent, 100) + text);
  }

  void Finish() { line_.Finish(); }

 private:
  TerminalLine line_;
};

// "host", "host:port", "[v6]" or "[v6]:port" as connection settings; SSH's
// port 22 where none is given.
Result<FTPConn> HostArgument(const std::string& text) {
  FTPConn conn;
  conn.FTPPort = "22";
  std::string host = text;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) return Error::InvalidArgument("Ungültige Adresse: " + text);
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return Error::InvalidArgument("Ungültige Adresse: " + text);
      conn.FTPPort = text.substr(close + 2);
    }
  } else if (const auto colon = text.rfind(':'); colon != std::string::npos && text.find(':') == colon) {
    host = text.substr(0, colon);
    conn.FTPPort = text.substr(colon + 1);
  }
  if (host.empty() || conn.FTPPort.empty() || conn.FTPPort.find_first_not_of("0123456789") != std::string::npos)
    return Error::InvalidArgument("Ungültige Adresse: " + text + " (erwartet HOST oder HOST:PORT)");
  conn.FTPHost = host;
  conn.FTPSSHEnable = true;
  return conn;
}

// While it lives, SIGINT and SIGTERM cancel the upload instead of ending the
// process, so that the running store stops, its incomplete remote file is
// deleted and the session log is written. An upload that starts after the
// signal is cancelled as well. A second signal ends the process at once.
class CancelOnSignals {
 public:
  explicit CancelOnSignals(App& app)
      : watch_([&app] { app.Upload().Cancel(); }, std::chrono::milliseconds(20), kExitInterrupted) {}

  bool Interrupted() const { return watch_.Interrupted(); }

 private:
  // Once interrupted, it keeps cancelling: the upload may not have made its
  // signal yet.
  platform::InterruptWatch watch_;
};

// Ends a command with the text on standard error.
void Fail(CliEnv& env, const std::string& text, int code = kExitFailed) { env.Fail(text, code); }

// The setting the transfer stops at first, as the upload checks them, with
// the notice the page shows for it; empty when all are set.
std::string MissingSetting(const FileValues* settings, bool upload) {
  if (!settings) return "Konfiguration ist leer";
  if (upload && settings->ImageFolder.empty()) return "Bilderverzeichnis ist leer (imagefolder)";
  if (upload && settings->InternetDir.empty()) return "InternetURL ist leer (internetdir)";
  const FTPConn& c = settings->Conn();
  const std::pair<const std::string*, const char*> fields[] = {
      {&c.FTPHost, "FTP-Host ist leer (ftpconn: ftphost)"},   {&c.FTPPort, "FTP-Port ist leer (ftpconn: ftpport)"},
      {&c.FTPUser, "FTP-User ist leer (ftpconn: ftpuser)"},   {&c.FTPPass, "FTP-Passwort ist leer (ftpconn: ftppass)"},
      {&c.FTPPath, "FTP-Pfad ist leer (ftpconn: ftppath)"},
  };
  for (const auto& [value, text] : fields)
    if (value->empty()) return text;
  return {};
}

// After a failure on an SFTP server whose key is not trusted (unknown, not
// changed: a changed key must be checked with the operator first), the two
// commands that show the key and trust it, with this server's address.
std::string HostKeyHint(const FTPConn& c) {
  if (!c.FTPSSHEnable || c.FTPHost.empty()) return "";
  auto key = GetHostKey(c);
  if (!key || (*key)["known"] == true || (*key)["changed"] == true) return "";
  const std::string address = c.FTPHost + ":" + std::to_string(transfer::ParsePort(c.FTPPort));
  return "\nDen Schlüssel anzeigen: brevantis hostkey show " + address +
         "\nNach dem Vergleich mit dem Fingerabdruck der Serververwaltung vertrauen: brevantis hostkey trust " +
         address + " " + (*key)["fingerprint"].get<std::string>();
}

// The error line of a failed transfer: the setting it stopped at, or the
// peer's answer with the server it came from.
std::string TransferFailure(const Config& config, bool upload, const std::string& error) {
  const std::string source = "Konfiguration „" + (config.Name.empty() ? config.Id : config.Name) + "“";
  if (const std::string missing = MissingSetting(config.Settings.get(), upload); !missing.empty())
    return source + ": " + missing + ".";
  const FileValues& settings = *config.Settings;
  if (upload) {
    auto size = DirSize(settings.ImageFolder);
    if (!size) return source + ": Das Bilderverzeichnis „" + settings.ImageFolder + "“ kann nicht gelesen werden (imagefolder).";
    if (*size == 0) return source + ": Das Bilderverzeichnis „" + settings.ImageFolder + "“ enthält keine Dateien (imagefolder).";
  }
  const FTPConn& c = settings.Conn();
  return source + ": " + (upload ? "Upload zu " : "Verbindung zu ") + c.FTPHost + ":" + c.FTPPort +
         " fehlgeschlagen: " + error + HostKeyHint(c);
}

// What a command run by WithShell answered, its last notice, and whether
// its session log could be stored.
template <class T>
struct ShellRun {
  T result;
  std::string notice;
  Status logStored;
};

// Runs a command with its notices recorded (and progress drawn), then
// stores the session log as quitting the window would. A log that cannot be
// stored is the command's failure: the record of the run is part of it.
template <class F>
auto WithShell(App& app, bool drawProgress, F run) {
  TransferBar bar(drawProgress);
  auto recorder = std::make_shared<TaskShell>([&bar](const nlohmann::ordered_json& p) { bar.Draw(p); });
  const front_door::Context ctx = recorder;
  auto result = run(ctx);
  bar.Finish();
  Status stored = WriteDB(app.CurrentLog());
  if (!stored) stored = Error::IOError(kLogNotStored + stored.error());
  return ShellRun<decltype(result)>{std::move(result), recorder->LastNotice(), std::move(stored)};
}

void AddConfigCommand(CLI::App& cli, CliEnv& env, const std::string& name, const std::string& help, bool upload) {
  auto* cmd = cli.add_subcommand(name, help);
  auto idOrName = std::make_shared<std::string>();
  cmd->add_option("--config", *idOrName, "ID oder Name einer gespeicherten Konfiguration")->required();
  auto parallel = std::make_shared<int>(transfer::kDefaultParallel);
  if (upload)
    cmd->add_option("--parallel", *parallel, "Gleichzeitige Verbindungen (Standard 4, höchstens 16)")
        ->check(NumberBetween(1, transfer::kMaxParallel));
  cmd->callback([&env, idOrName, upload, parallel] {
    App& app = env.Start(false);
    auto config = StoredConfigByIdOrName(app.Configs(app.FrontDoor()), *idOrName);
    if (!config) {
      Fail(env, config.error());
      return;
    }
    if (upload) {
      CancelOnSignals signals(app);
      auto [status, notice, logStored] = WithShell(app, env.ShowProgress(), [&](const front_door::Context& ctx) {
        return UploadFTP(app, ctx, *config, *parallel);
      });
      if (!logStored) Fail(env, logStored.error());
      if (!status && (status.IsCancelled() || signals.Interrupted())) {
        // A cancel adds only what it left on the server.
        const std::string& left = status.error_value().detail;
        Fail(env,
             "Upload abgebrochen" + (!status.IsCancelled() ? ": " + status.error() : left.empty() ? "" : "; " + left),
             kExitInterrupted);
        return;
      }
      if (!status) {
        Fail(env, TransferFailure(*config, true, status.error()));
        return;
      }
      if (!logStored) return;
      env.Info() << notice << "\n";
    } else {
      const FTPConn conn = config->Settings ? config->Settings->Conn() : FTPConn{};
      auto [ok, notice, logStored] = WithShell(app, false, [&](const front_door::Context& ctx) { return TestFTP(app, ctx, conn); });
      if (!logStored) Fail(env, logStored.error());
      if (!ok) {
        Fail(env, TransferFailure(*config, false, notice));
        return;
      }
      if (!logStored) return;
      env.Info() << "FTP Verbindung erfolgreich\n" << notice << "\n";
    }
    env.exitCode = kExitOk;
  });
}

void AddHostKeyCommands(CLI::App& cli, CliEnv& env) {
  auto* cmd = cli.add_subcommand("hostkey", "SSH-Host-Schlüssel eines SFTP-Servers anzeigen oder vertrauen");
  cmd->require_subcommand(1);
  auto address = std::make_shared<std::string>();
  auto fingerprint = std::make_shared<std::string>();

  auto* show = cmd->add_subcommand("show", "Schlüsseltyp und SHA256-Fingerabdruck des Servers anzeigen");
  show->add_option("address", *address, "HOST oder HOST:PORT (Standard 22)")->required();
  show->callback([&env, address] {
    auto conn = HostArgument(*address);
    if (!conn) {
      Fail(env, conn.error(), kExitUsage);
      return;
    }
    env.Start(false);
    auto key = GetHostKey(*conn);
    if (!key) {
      Fail(env, "Der Host-Schlüssel von " + *address + " ist nicht zu lesen: " + key.error());
      return;
    }
    const bool known = (*key)["known"].get<bool>();
    const bool changed = (*key)["changed"].get<bool>();
    std::cout << (*key)["type"].get<std::string>() << " " << (*key)["fingerprint"].get<std::string>() << "\n"
              << (known     ? "bekannt"
                  : changed ? "GEÄNDERT: ein anderer Schlüssel ist für diesen Server gespeichert"
                            : "unbekannt")
              << "\n";
    env.exitCode = kExitOk;
  });

  auto* trust = cmd->add_subcommand("trust", "Den Schlüssel speichern, wenn der Server genau diesen Fingerabdruck zeigt");
  trust->add_option("address", *address, "HOST oder HOST:PORT (Standard 22)")->required();
  trust->add_option("fingerprint", *fingerprint, "SHA256-Fingerabdruck, wie \"hostkey show\" ihn zeigt")->required();
  trust->callback([&env, address, fingerprint] {
    auto conn = HostArgument(*address);
    if (!conn) {
      Fail(env, conn.error(), kExitUsage);
      return;
    }
    App& app = env.Start(false);
    auto [ok, notice, logStored] = WithShell(app, false, [&](const front_door::Context& ctx) { return TrustHostKey(ctx, *conn, *fingerprint); });
    if (!logStored) Fail(env, logStored.error());
    if (!ok) {
      Fail(env, *address + ": " + notice);
      return;
    }
    if (!logStored) return;
    env.Info() << "Host-Schlüssel gespeichert\n";
    env.exitCode = kExitOk;
  });
}

}  // namespace

void AddTransferCommands(CLI::App& cli, CliEnv& env) {
  AddConfigCommand(cli, env, "upload", "Das Bilderverzeichnis einer Konfiguration auf den Server übertragen", true);
  AddConfigCommand(cli, env, "test-connection", "Die Serververbindung einer Konfiguration testen", false);
  AddHostKeyCommands(cli, env);
}

}  // namespace brevantis
