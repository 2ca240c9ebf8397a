// Upload, connection test and SSH host keys as bound operations.
#include "app/operations_transfer.hpp"

#include <thread>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "config/user_dirs.hpp"
#include "core/console.hpp"
#include "logger/session_log.hpp"
#include "transfer/connection_reason.hpp"
#include "transfer/sftp.hpp"
#include "transfer/upload.hpp"
#include "imagetree/folders.hpp"

namespace brevantis {
namespace {

// The user's known_hosts and the program's own file of trusted keys.
transfer::KnownHosts UserKnownHosts() {
  auto dir = config::ProgramConfigDir();
  return transfer::KnownHosts::ForUser(dir ? *dir : std::filesystem::path(".brevantis"));
}

// The FTP servers that completed TLS with this user before.
transfer::TlsHosts UserTlsHosts() {
  auto dir = config::ProgramConfigDir();
  return transfer::TlsHosts::ForUser(dir ? *dir : std::filesystem::path(".brevantis"));
}

// A client for these settings, stopped by cancel from its first step on.
transfer::FTPClient NewClient(const FTPConn& settings, std::shared_ptr<const transfer::CancelSignal> cancel) {
  transfer::FTPClient client =
      transfer::NewFTPClient(std::make_shared<FTPConn>(settings), UserKnownHosts(), UserTlsHosts());
  if (cancel) client.Connector->SetCancel(std::move(cancel));
  return client;
}

// A new session log for the App, bound to its database; on failure the
// error has been shown and is answered.
Result<std::shared_ptr<SessionLog>> NewPreparedLog(App& app, const front_door::Context& ctx) {
  auto log = logger::Init();
  log->SetDBStorage(app.Storage());
  if (Status prepared = log->PrepareDB(); !prepared) {
    Notify(ctx, prepared.error());
    return prepared.error_value();
  }
  app.SetCurrentLog(log);
  return log;
}

void Log(const App& app, const Level& level, const std::string& message, std::optional<Json> data = std::nullopt) {
  if (auto log = app.CurrentLog()) log->AddContent(level, message, std::move(data));
}

// Runs the given action when the scope is left, whichever way.
template <class F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  ~OnExit() { f_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F f_;
};

}  // namespace

Result<transfer::FTPClient> prepareFTP(App& app, const front_door::Context& ctx, const FileValues& settings,
                                       std::shared_ptr<const transfer::CancelSignal> cancel) {
  std::shared_ptr<SessionLog> created;
  if (!app.CurrentLog()) {
    auto log = NewPreparedLog(app, ctx);
    if (!log) return log.error_value();
    created = *log;
    created->Config = ToYaml(settings);  // never holds the password
  }
  OnExit writeLog([&] {
    if (created) (void)created->WriteDB();
  });

  if (auto missing = transfer::CheckConnectionFields(settings.Connection.get())) {
    Notify(ctx, missing->message);
    return Error{missing->error};
  }
  transfer::FTPClient client = NewClient(*settings.Connection, std::move(cancel));
  if (Status connected = client.Connector->Connect(); !connected) return connected.error_value();
  if (client.Connector->PlainTextLogin()) {
    const std::string notice = "Der FTP-Server " + settings.Connection->FTPHost + ":" + settings.Connection->FTPPort +
                               " unterstützt kein TLS: Benutzername und Passwort wurden unverschlüsselt übertragen.";
    Notify(ctx, notice);
    Log(app, kLevelInfo, notice);
  }
  return client;
}

bool TestFTP(App& app, const front_door::Context& ctx, const FTPConn& settings) {
  if (!app.CurrentLog() && !NewPreparedLog(app, ctx)) return false;
  Log(app, kLevelInfo, "FTP Verbindung testen");
  FileValues values;
  values.Connection = std::make_shared<FTPConn>(settings);
  auto client = prepareFTP(app, ctx, values);
  if (!client) {
    Log(app, kLevelInfo, "FTP Verbindung fehlgeschlagen", ErrorData(client.error_value()));
    Notify(ctx, client.error());
    return false;
  }
  Log(app, kLevelInfo, "FTP Verbindung erfolgreich");
  (void)client->Connector->Close();
  return true;
}

// What the dialog says for a field left empty, by the field's code.
std::string MissingFieldReason(const transfer::MissingField& missing) {
  if (missing.error == "FTP-Host is nil") return "Die Serveradresse fehlt.";
  if (missing.error == "FTP-Port is nil") return "Der Port fehlt (FTP und FTPS: 21, SFTP: 22).";
  if (missing.error == "FTP-User is nil") return "Der Benutzername fehlt.";
  if (missing.error == "FTP-Pass is nil") return "Das Passwort fehlt.";
  if (missing.error == "FTP-Path is nil") return "Der Pfad auf dem Server fehlt.";
  return missing.message;
}

Json TestConnection(App& app, const FTPConn& settings) {
  const auto answer = [](bool ok, const std::string& reason, const std::string& warning = "") {
    return Json{{"ok", ok}, {"reason", reason}, {"warning", warning}};
  };
  if (auto missing = transfer::CheckConnectionFields(&settings)) return answer(false, MissingFieldReason(*missing));
  // No notices: the dialog shows the outcome itself, and a notice would
  // appear behind its overlay.
  const front_door::Context quiet;
  if (!app.CurrentLog()) {
    auto log = NewPreparedLog(app, quiet);
    if (!log) return answer(false, log.error());
  }
  Log(app, kLevelInfo, "FTP Verbindung testen");
  FileValues values;
  values.Connection = std::make_shared<FTPConn>(settings);
  auto client = prepareFTP(app, quiet, values);
  if (!client) {
    Log(app, kLevelInfo, "FTP Verbindung fehlgeschlagen", ErrorData(client.error_value()));
    return answer(false, transfer::GermanConnectionReason(client.error()));
  }
  Log(app, kLevelInfo, "FTP Verbindung erfolgreich");
  const bool plain = client->Connector->PlainTextLogin();
  (void)client->Connector->Close();
  return answer(true, "",
                plain ? "Der Server unterstützt kein TLS: Benutzername und Passwort wurden unverschlüsselt übertragen."
                      : "");
}

void CancelFTP(App& app, const front_door::Context& ctx) {
  Notify(ctx, "FTP-Upload wird abgebrochen");
  app.Upload().Cancel();
}

Status UploadFTP(App& app, const front_door::Context& ctx, const Config& config, int parallel) {
  if (!config.Settings) {
    Notify(ctx, "Konfiguration ist leer");
    Log(app, kLevelError, "Konfiguration ist leer");
    return Error{"Config is nil"};
  }
  OnExit reset([&] { EmitProgressReset(ctx); });
  const FileValues& settings = *config.Settings;
  if (settings.ImageFolder.empty()) {
    Notify(ctx, "Bilderverzeichnis ist leer");
    return Error{"ImageFolder is nil"};
  }
  if (settings.InternetDir.empty()) {
    Notify(ctx, "InternetURL ist leer");
    return Error{"InternetDir is nil"};
  }
  // From here on a cancel stops the upload, connecting included.
  auto cancel = app.Upload().Start();
  auto client = prepareFTP(app, ctx, settings, cancel);
  Log(app, kLevelInfo, "FTP-Übertragung gestartet");
  Notify(ctx, "Starte FTP-Upload");
  if (!client) {
    Log(app, kLevelInfo, "FTP-Übertragung fehlgeschlagen", ErrorData(client.error_value()));
    Notify(ctx, client.error());
    return client.error_value();
  }

  bool closed = false;
  OnExit close([&] {
    if (!closed) (void)client->Connector->Close();
  });
  transfer::ProgressForwarder forwarder([ctx](const Progresstype& p) {
    EmitProgress(ctx, p.Total, p.Current, p.Percent, p.ERT, p.Message);
  });

  // CreateMets generated from these same settings, so batch flag and image
  // folder are the generation's.
  const FileValues& job = settings;
  const std::string root = transfer::RemoteRoot(settings.Conn().FTPPath, job.Batch, job.ImageFolder);
  console::Line("Starte upload mit folgendem Pfad:");
  console::Line(root);
  (void)client->Connector->CreateDir(root);

  auto total = DirSize(job.ImageFolder);
  if (!total) return total.error_value();
  if (*total == 0) return Error{"dirSize is 0"};

  const transfer::SkipReport skipped = [&app](const std::string& path, const std::string& kind) {
    Log(app, kLevelInfo, "Übersprungen (" + kind + "): " + path);
  };
  const FTPConn conn = *settings.Connection;
  const transfer::ConnectMore more = [conn, cancel]() -> Result<std::unique_ptr<transfer::FTPWrapper>> {
    transfer::FTPClient extra = NewClient(conn, cancel);
    if (Status connected = extra.Connector->Connect(); !connected) return connected.error_value();
    return std::move(extra.Connector);
  };
  Progresstype progress;
  Status transferred;
  std::thread task([&] {
    transferred = parallel <= 1
                      ? transfer::UploadDirectory(*client->Connector, job.ImageFolder, root, *cancel, forwarder,
                                                  progress, *total, skipped)
                      : transfer::UploadParallel(*client->Connector, more, parallel, job.ImageFolder, root, *cancel,
                                                 forwarder, progress, *total, skipped);
    if (!transferred) {
      console::Line("Error: " + transferred.error());
      Log(app, kLevelInfo, "Fehler bei der Dateiübertragung", ErrorData(transferred.error_value()));
      // The caller shows the returned error; showing it here too would
      // repeat the notice.
      return;
    }
    Log(app, kLevelInfo, "Dateiübertragung erfolgreich");
    Notify(ctx, "FTP-Upload erfolgreich");
    (void)client->Connector->Close();
    closed = true;
  });
  task.join();
  forwarder.Stop();
  return transferred;
}


Result<Json> GetHostKey(const FTPConn& settings) {
  if (settings.FTPHost.empty()) return Error{"FTP-Host ist leer"};
  transfer::SFTP probe(settings.FTPHost, settings.FTPUser, "", transfer::ParsePort(settings.FTPPort),
                       UserKnownHosts());
  auto key = probe.ReadHostKey();
  if (!key) return key.error_value();
  const auto check = UserKnownHosts().Check(probe.Host, probe.Port, *key);
  return Json{{"known", check.known},
              {"changed", check.changed},
              {"type", key->Type()},
              {"fingerprint", key->Fingerprint()}};
}

bool TrustHostKey(const front_door::Context& ctx, const FTPConn& settings, const std::string& fingerprint) {
  if (settings.FTPHost.empty()) {
    Notify(ctx, "FTP-Host ist leer");
    return false;
  }
  transfer::SFTP probe(settings.FTPHost, settings.FTPUser, "", transfer::ParsePort(settings.FTPPort),
                       UserKnownHosts());
  auto key = probe.ReadHostKey();
  if (!key) {
    Notify(ctx, key.error());
    return false;
  }
  const std::string wanted = fingerprint.rfind("SHA256:", 0) == 0 ? fingerprint : "SHA256:" + fingerprint;
  if (key->Fingerprint() != wanted) {
    Notify(ctx, "Der Server zeigt einen anderen Host-Schlüssel (" + key->Type() + " " + key->Fingerprint() +
                           ") als den bestätigten; nichts gespeichert.");
    return false;
  }
  if (Status trusted = UserKnownHosts().Trust(probe.Host, probe.Port, *key); !trusted) {
    Notify(ctx, trusted.error());
    return false;
  }
  return true;
}

void RegisterTransferOperations(Registry& registry) {
  registry.Add({"TestFTP", {"FTPConn"}, "yes/no", [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return Json(TestFTP(app, ctx, FTPConnFromJson(args.at(0))));
                }});
  // The dialog's test: {"ok", "reason", "warning"}, without notices.
  registry.Add({"TestFTPConnection", {"FTPConn"}, "{ok, reason, warning}",
                [](App& app, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  return TestConnection(app, FTPConnFromJson(args.at(0)));
                }});
  registry.Add({"CancelFTP", {}, "none", [](App& app, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> {
                  CancelFTP(app, ctx);
                  return Json(nullptr);
                }});
  registry.Add({"UploadFTP", {"Config"}, "yes/no and error", [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  if (Status status = UploadFTP(app, ctx, ConfigFromJson(args.at(0))); !status)
                    return status.error_value();
                  return Json(true);
                }});
  registry.Add({"GetHostKey", {"FTPConn"}, "host key", [](App&, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  return GetHostKey(FTPConnFromJson(args.at(0)));
                }});
  registry.Add({"TrustHostKey", {"FTPConn", "text"}, "yes/no",
                [](App&, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return Json(TrustHostKey(ctx, FTPConnFromJson(args.at(0)), args.at(1).get<std::string>()));
                }});
}

}  // namespace brevantis
