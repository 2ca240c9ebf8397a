// Upload, connection test and SSH host keys as bound operations.
#include "app/operations_transfer.hpp"


#include <chrono>
#include <random>
#include <thread>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "base/path.hpp"
#include "config/user_dirs.hpp"
#include "core/console.hpp"
#include "core/platform.hpp"
#include "logger/session_log.hpp"
#include "transfer/connection_reason.hpp"
#include "transfer/sftp.hpp"
#include "transfer/published_files.hpp"
#include "transfer/upload.hpp"
#include "derivatives/web_tree.hpp"
#include "generator/mets_generator.hpp"
#include "generator/publication.hpp"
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
    Notify(ctx, prepared.error(), Severity::Error);
    return prepared.error_value();
  }
  app.SetCurrentLog(log);
  return log;
}

void Log(const App& app, const Level& level, const std::string& message, std::optional<Json> data = std::nullopt) {
  if (auto log = app.CurrentLog()) log->AddContent(level, message, std::move(data));
}

// The derivatives, the METS files and (when asked for) the masters, as a
// publication the planned upload sends: sizes and times read here, so that
// files unchanged on the server are not sent again. logShadowed: log the
// masters left out for their derivative.
Result<Publication> PlanDerivativePublication(App& app, const FileValues& job, bool logShadowed = true) {
  std::vector<std::string> shadowed;
  auto listed = transfer::PublishedWithDerivatives(
      job.ImageFolder, derivatives::WebFolderFor(job.WebFolder, job.ImageFolder), job.UploadMasters,
      [](const std::string& name) { return IsImageExtension(FileExtension(name), MetsFormat::DfgViewer); }, &shadowed);
  if (!listed) return listed.error_value();
  if (logShadowed)
    for (const auto& master : shadowed)
      Log(app, kLevelInfo, "Übersprungen (Original am Platz seiner Web-Ableitung): " + master);
  Publication publication;
  for (auto& file : *listed) {
    platform::EntryStatus entry;
    if (platform::StatEntry(platform::kWorkingFolderFd, file.local, true, entry) ||
        entry.kind != platform::EntryStatus::Kind::kRegular) {
      publication.refused.emplace_back(file.local, "nicht lesbar");
      continue;
    }
    publication.bytes += static_cast<int64_t>(entry.size);
    publication.files.push_back({std::move(file.local), std::move(file.relative), static_cast<int64_t>(entry.size),
                                 entry.modified});
  }
  return publication;
}

// What an upload of job publishes: with web derivatives those and the METS
// files (and the masters when asked for), else the images and METS files.
// password: the one no file sent may hold (empty: not searched for).
// readContents: see PlanPublication.
Result<Publication> PlanPublicationOf(App& app, const FileValues& job, bool log, const std::string& password,
                                      bool readContents = true) {
  const bool withDerivatives = job.Derivatives && ParseMetsFormat(job.MetsFormat) == MetsFormat::DfgViewer;
  return withDerivatives ? PlanDerivativePublication(app, job, log)
                         : PlanPublication(job.ImageFolder, password, readContents);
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

Result<Publication> PlanUpload(App& app, const FileValues& settings) {
  return PlanPublicationOf(app, settings, false, "", false);
}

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
    Notify(ctx, missing->message, Severity::Error);
    return Error::InvalidArgument(missing->error);
  }
  transfer::FTPClient client = NewClient(*settings.Connection, std::move(cancel));
  if (Status connected = client.Connector->Connect(); !connected) return connected.error_value();
  if (client.Connector->PlainTextLogin()) {
    const std::string notice = "Der FTP-Server " + settings.Connection->FTPHost + ":" + settings.Connection->FTPPort +
                               " unterstützt kein TLS: Benutzername und Passwort wurden unverschlüsselt übertragen.";
    Notify(ctx, notice, Severity::Warning);
    Log(app, kLevelWarning, notice);
  }
  return client;
}

namespace {

// The remote folder to use for path. A leading "/" makes an SFTP path
// absolute; stored configurations written while it did not may mean the
// path below the login folder: where only that one exists, it is used, and
// the log says so.
std::string SettleTargetPath(App& app, transfer::FTPWrapper& client, const FTPConn& conn, const std::string& path) {
  const auto first = path.find_first_not_of('/');
  if (!conn.FTPSSHEnable || path.empty() || path.front() != '/' || first == std::string::npos) return path;
  const std::string relative = path.substr(first);
  auto found = client.Describe({path, relative});
  if (!found || ((*found)[0] && (*found)[0]->folder) || !(*found)[1] || !(*found)[1]->folder) return path;
  Log(app, kLevelWarning,
      "Den Zielordner " + path + " gibt es auf dem Server nicht; verwendet wird " + relative +
          " im Anmeldeordner, wie in früheren Versionen (bitte den Pfad in der Konfiguration ohne führenden „/“ "
          "angeben).");
  return relative;
}

// A probe file's name that no real file has.
std::string ProbeName() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".brevantis-schreibtest-";
  std::random_device random;
  for (int i = 0; i < 12; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// Checks the target folder: it exists or can be made, and a file can be
// stored there. Leaves nothing behind; answers the folder's absolute path.
Result<std::string> CheckTarget(App& app, transfer::FTPWrapper& client, const FTPConn& conn) {
  const std::string path = SettleTargetPath(app, client, conn, conn.FTPPath);
  bool created = false;
  // No target folder is the login folder, where the client already stands.
  if (path.empty() || path == ".") {
  } else if (Status entered = client.ChangeDir(path); !entered) {
    if (entered.IsCancelled()) return entered.error_value();
    // Made as the upload makes it, and entered.
    if (Status made = client.CreateDir(path); !made)
      return Error::IOError("Der Zielordner " + path + " fehlt und kann nicht angelegt werden: " + made.error());
    created = true;
  }
  auto where = client.CurrentFolder();
  const std::string shown = where ? *where : path;
  const std::string probe = ProbeName();
  transfer::BytesSource bytes("Schreibtest von Brevantis; wird sofort wieder gelöscht.\n");
  Status stored = client.WriteFile(probe, bytes);
  Status removed = stored ? client.RemoveFile(probe) : Status{};
  if (created) {
    (void)client.ChangeDir("..");
    (void)client.RemoveDir(shown);
  }
  if (!stored) return Error::IOError("In den Zielordner " + shown + " kann nicht geschrieben werden: " + stored.error());
  if (!removed)
    Log(app, kLevelWarning, "Die Testdatei " + shown + "/" + probe + " konnte nicht gelöscht werden: " + removed.error());
  return shown;
}

}  // namespace

bool TestFTP(App& app, const front_door::Context& ctx, const FTPConn& settings) {
  if (!app.CurrentLog() && !NewPreparedLog(app, ctx)) return false;
  Log(app, kLevelInfo, "FTP Verbindung testen");
  FileValues values;
  values.Connection = std::make_shared<FTPConn>(settings);
  auto client = prepareFTP(app, ctx, values);
  if (!client) {
    Log(app, kLevelError, "FTP Verbindung fehlgeschlagen", ErrorData(client.error_value()));
    Notify(ctx, client.error(), Severity::Error);
    return false;
  }
  auto target = CheckTarget(app, *client->Connector, settings);
  (void)client->Connector->Close();
  if (!target) {
    Log(app, kLevelError, "FTP Verbindung fehlgeschlagen", ErrorData(target.error_value()));
    Notify(ctx, target.error(), Severity::Error);
    return false;
  }
  Log(app, kLevelInfo, "FTP Verbindung erfolgreich");
  const std::string where = "Ziel auf dem Server: " + *target;
  Log(app, kLevelInfo, where);
  Notify(ctx, where, Severity::Success);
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
  Notify(ctx, "FTP-Upload wird abgebrochen", Severity::Info);
  app.Upload().Cancel();
}

namespace {

// The files a publication refused and the upload skipped, for the result.
std::string WithErrorsText(size_t count, const std::string& first) {
  return "FTP-Upload mit Fehlern: " + std::to_string(count) + (count == 1 ? " Datei" : " Dateien") +
         " nicht übertragen (" + first + ")";
}

}  // namespace

Status UploadFTP(App& app, const front_door::Context& ctx, const Config& config, int parallel,
                 UploadOutcome* outcome) {
  UploadOutcome ignored;
  UploadOutcome& result = outcome ? *outcome : ignored;
  result.attempted = true;
  // Every failure that ends the upload is part of its result.
  const auto ended = [&result](const Status& status) {
    if (!status) {
      result.cancelled = status.IsCancelled();
      result.failures.push_back({"FTP-Upload", status.error()});
    }
    return status;
  };
  if (!config.Settings) {
    Notify(ctx, "Konfiguration ist leer", Severity::Error);
    Log(app, kLevelError, "Konfiguration ist leer");
    return ended(Error::InvalidArgument("Config is nil"));
  }
  OnExit reset([&] { EmitProgressReset(ctx); });
  const FileValues& settings = *config.Settings;
  if (settings.ImageFolder.empty()) {
    Notify(ctx, "Bilderverzeichnis ist leer", Severity::Error);
    return ended(Error::InvalidArgument("ImageFolder is nil"));
  }
  if (settings.InternetDir.empty()) {
    Notify(ctx, "InternetURL ist leer", Severity::Error);
    return ended(Error::InvalidArgument("InternetDir is nil"));
  }
  // From here on a cancel stops the upload, connecting included.
  auto cancel = app.Upload().Start();
  auto client = prepareFTP(app, ctx, settings, cancel);
  Log(app, kLevelInfo, "FTP-Übertragung gestartet");
  Notify(ctx, "Starte FTP-Upload", Severity::Info);
  if (!client) {
    Log(app, kLevelError, "FTP-Übertragung fehlgeschlagen", ErrorData(client.error_value()));
    Notify(ctx, client.error(), Severity::Error);
    return ended(client.error_value());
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
  const FTPConn conn = *settings.Connection;
  const std::string base = SettleTargetPath(app, *client->Connector, conn, settings.Conn().FTPPath);
  const std::string root = transfer::RemoteRoot(base, job.Batch, job.ImageFolder);
  console::Line("Starte upload mit folgendem Pfad:");
  console::Line(root);
  (void)client->Connector->CreateDir(root);
  // Errors name the folder the server resolved, where it tells and the
  // client stands in it (a folder that could not be made leaves it in the
  // parent).
  auto resolved = client->Connector->CurrentFolder();
  const std::string shownRoot =
      resolved && BaseName(*resolved) == BaseName(root) && BaseName(root) != "/" ? *resolved : root;

  // With web derivatives the server gets those and the METS files, not the
  // masters (unless asked for): the viewer cannot show TIFF masters anyway.
  // Either list goes through the same planned upload, so both resume.
  auto publication = PlanPublicationOf(app, job, true, conn.FTPPass);
  if (!publication) {
    Log(app, kLevelError, "Fehler bei der Dateiübertragung", ErrorData(publication.error_value()));
    return ended(publication.error_value());
  }
  if (const std::string leftHome = LeftHomeSummary(*publication); !leftHome.empty()) Log(app, kLevelInfo, leftHome);
  for (const auto& [path, reason] : publication->refused) {
    console::Line("Übersprungen (" + reason + "): " + path);
    Log(app, kLevelWarning, "Übersprungen (" + reason + "): " + path);
  }
  if (publication->files.empty() && publication->refused.empty()) return ended(Error::NotFound("dirSize is 0"));

  std::vector<transfer::UploadItem> items;
  items.reserve(publication->files.size());
  for (auto& file : publication->files) items.push_back({std::move(file.local), file.name, file.size, file.mtime});

  const transfer::SkipReport skipped = [&app](const std::string& path, const std::string& kind) {
    Log(app, kLevelWarning, "Übersprungen (" + kind + "): " + path);
  };
  const transfer::ConnectMore more = [conn, cancel]() -> Result<std::unique_ptr<transfer::FTPWrapper>> {
    transfer::FTPClient extra = NewClient(conn, cancel);
    if (Status connected = extra.Connector->Connect(); !connected) return connected.error_value();
    return std::move(extra.Connector);
  };
  Progresstype progress;
  transfer::UploadReport report;
  Status transferred;
  std::thread task([&] {
    transferred = transfer::UploadPlanned(*client->Connector, more, parallel, std::move(items), shownRoot, *cancel,
                                          forwarder, progress, report, skipped);
  });
  task.join();
  forwarder.Stop();
  result.sent = report.sent;
  result.bytesSent = report.bytesSent;
  result.unchanged = report.unchanged;
  for (const auto& [path, reason] : publication->refused) result.failures.push_back({path, reason});
  for (const auto& [path, kind] : report.skipped) result.failures.push_back({path, kind});
  if (!transferred) {
    console::Line("Error: " + transferred.error());
    Log(app, transferred.IsCancelled() ? kLevelWarning : kLevelError, "Fehler bei der Dateiübertragung",
        ErrorData(transferred.error_value()));
    // The caller shows the returned error; showing it here too would
    // repeat the notice.
    return ended(transferred);
  }
  (void)client->Connector->Close();
  closed = true;
  Log(app, kLevelInfo,
      "Übertragen: " + std::to_string(report.sent) + " Dateien (" + std::to_string(report.bytesSent) +
          " Bytes); schon unverändert auf dem Server: " + std::to_string(report.unchanged) + " Dateien");
  const size_t failed = publication->refused.size() + report.skipped.size();
  if (failed > 0) {
    const auto& first = publication->refused.empty() ? report.skipped.front() : publication->refused.front();
    const std::string text = WithErrorsText(failed, first.second + ": " + first.first);
    Log(app, kLevelError, text);
    return Error::IOError(text);  // the files are in the result already
  }
  Log(app, kLevelInfo, "Dateiübertragung erfolgreich");
  Notify(ctx, "FTP-Upload erfolgreich", Severity::Success);
  return {};
}

Result<Json> GetHostKey(const FTPConn& settings) {
  if (settings.FTPHost.empty()) return Error::InvalidArgument("FTP-Host ist leer");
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
    Notify(ctx, "FTP-Host ist leer", Severity::Error);
    return false;
  }
  transfer::SFTP probe(settings.FTPHost, settings.FTPUser, "", transfer::ParsePort(settings.FTPPort),
                       UserKnownHosts());
  auto key = probe.ReadHostKey();
  if (!key) {
    Notify(ctx, key.error(), Severity::Error);
    return false;
  }
  const std::string wanted = fingerprint.rfind("SHA256:", 0) == 0 ? fingerprint : "SHA256:" + fingerprint;
  if (key->Fingerprint() != wanted) {
    Notify(ctx, "Der Server zeigt einen anderen Host-Schlüssel (" + key->Type() + " " + key->Fingerprint() +
                           ") als den bestätigten; nichts gespeichert.", Severity::Error);
    return false;
  }
  if (Status trusted = UserKnownHosts().Trust(probe.Host, probe.Port, *key); !trusted) {
    Notify(ctx, trusted.error(), Severity::Error);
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
  // "Nur hochladen": a run of its own, with its own log and result.
  registry.Add({"UploadFTP", {"Config"}, "yes/no and error", [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  const Config config = ConfigFromJson(args.at(0));
                  const auto started = std::chrono::steady_clock::now();
                  auto log = logger::Init();
                  log->SetDBStorage(app.Storage());
                  (void)log->PrepareDB();
                  log->ConfigName = config.Name;
                  if (config.Settings) log->Config = ToYaml(*config.Settings);  // never holds the password
                  app.SetCurrentLog(log);
                  RunResult result;
                  result.configName = config.Name;
                  const Status status = UploadFTP(app, ctx, config, transfer::kDefaultParallel, &result.upload);
                  result.outcome = status ? kOutcomeDone : result.upload.cancelled ? kOutcomeCancelled : kOutcomeWithErrors;
                  log->Outcome = result.outcome;
                  // The run's record is part of its result: an upload whose
                  // log could not be stored (a full disk) is no success.
                  Status stored = log->WriteDB();
                  if (stored) {
                    result.sessionId = log->SessionID;
                  } else {
                    stored = Error::IOError(kLogNotStored + stored.error());
                    Notify(ctx, stored.error(), Severity::Error);
                    result.failures.push_back({"Protokoll", stored.error()});
                    if (status) result.outcome = kOutcomeWithErrors;
                  }
                  result.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - started).count();
                  app.SetLastRunResult(std::make_shared<const Json>(ToJson(result)));
                  if (!status) return status.error_value();
                  if (!stored) return stored.error_value();
                  return Json(true);
                }});
  registry.Add({"GetLastRunResult", {}, "result of the latest run or null",
                [](App& app, const front_door::Context&, const nlohmann::json&) -> Result<Json> {
                  auto last = app.LastRunResult();
                  return last ? *last : Json(nullptr);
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
