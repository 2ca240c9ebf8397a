// Operations of METS generation: the run itself (CreateMets) and the presets
// of the folder-matching settings (GetAssertions).
#include "app/logo_check.hpp"
#include "app/operations_mets.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "app/operations_transfer.hpp"
#include "app/run_preview.hpp"
#include "base/hex.hpp"
#include "build_info.hpp"
#include "core/console.hpp"
#include "core/events.hpp"
#include "generator/generate.hpp"
#include "generator/mets_generator.hpp"
#include "generator/run_settings.hpp"
#include "logger/log_retention.hpp"
#include "logger/session_log.hpp"
#include "types/ead/ead.hpp"
#include "imagetree/folders.hpp"
#include "imagetree/match.hpp"

namespace brevantis {
namespace {

constexpr const char* kBusy = "Daten werden verarbeitet... bitte warten";
constexpr const char* kAlreadyRunning =
    "Es läuft bereits eine METS-Erstellung. Bitte warten Sie, bis sie beendet ist.";

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "?";
  return HexLower(digest, length);
}

// The settings as a run's log keeps them: without the finding-aid text,
// which would make every log as large as the finding aid and the database
// grow by that much per run. Its path, size and checksum say which text it
// was; the settings read it from eadpath again when imported.
std::string LogSettings(const FileValues& settings) {
  std::string yaml = ToYaml(settings, false);
  if (settings.EAD.empty()) return yaml;
  return "# Findbuch: " + (settings.EADPath.empty() ? std::string("(ohne Pfad)") : settings.EADPath) + ", " +
         std::to_string(settings.EAD.size()) + " Bytes, SHA-256 " + Sha256Hex(settings.EAD) +
         " (der Text selbst steht nicht im Protokoll)\n" + yaml;
}

// The notice and the progress reset of a run that ends before it began:
// settings it cannot work with.
Error Refuse(const front_door::Context& ctx, const std::string& notice, Error error) {
  if (!notice.empty()) Notify(ctx, notice, Severity::Error);
  EmitProgressReset(ctx);
  return error;
}

// Busy events while a run goes on: the first one at once, then at most one
// per second telling how far the run is. Total stays 0 (busy view).
class BusyReporter {
 public:
  explicit BusyReporter(const front_door::Context& ctx) : ctx_(ctx) {}

  void Start() {
    EmitProgress(ctx_, 0, 0, 0, 0, kBusy);
    last_ = std::chrono::steady_clock::now();
  }

  void Folder(size_t done, size_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    EmitProgress(ctx_, 0, 0, 0, 0,
                 std::string(kBusy) + " (" + std::to_string(done) + " von " + std::to_string(total) + " Ordnern)");
  }

 private:
  const front_door::Context& ctx_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

Result<RunSummary> CreateMets(App& app, const front_door::Context& ctx, const Config& config,
                              const std::function<void(size_t, size_t)>& onFolder, RunChoices choices) {
  const bool dryRun = choices.dryRun;
  // Refused before anything else: the running generation's log, busy view
  // and finding aid stay untouched.
  auto running = app.TryLockGeneration();
  if (!running.owns_lock()) {
    Notify(ctx, kAlreadyRunning, Severity::Error);
    return Error::Busy(kAlreadyRunning);
  }

  const auto started = std::chrono::steady_clock::now();
  auto log = logger::Init();
  if (!dryRun) {
    log->SetDBStorage(app.Storage());
    (void)log->PrepareDB();  // a log that cannot be stored must not stop the run
    app.SetCurrentLog(log);
  }
  log->ConfigName = config.Name;

  // What the page shows after the run, whichever way it ends.
  RunResult result;
  result.configName = config.Name;
  result.dryRun = dryRun;
  const auto count = [&result](const RunSummary& summary) {
    result.metsWritten = summary.metsWritten;
    result.unitsLinked = summary.unitsLinked;
    result.foldersWithoutImages = summary.foldersWithoutImages.size();
    result.filesNotTaken = summary.filesSkipped;
  };
  // Stores the log with how the run ended; a log that cannot be stored is a
  // failure of the run.
  const auto storeLog = [&](const char* outcome) -> Status {
    log->Outcome = outcome;
    Status stored = log->WriteDB();
    if (stored) result.sessionId = log->SessionID;
    return stored;
  };
  // Before the progress reset: the page, shown again by the reset, asks
  // for the result at once.
  const auto finish = [&](const char* outcome) {
    result.outcome = outcome;
    result.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (!dryRun) app.SetLastRunResult(std::make_shared<const Json>(ToJson(result)));
  };

  log->Config = config.Settings ? LogSettings(*config.Settings) : "null\n";
  log->AddContent(kLevelInfo, "App started");
  log->AddContent(kLevelInfo, std::string("App Version: ") + build::kVersion + " Datum: " + build::kDate +
                                  " Channel: " + build::kChannel);
  log->AddContent(kLevelInfo, "Konfiguration wurde dem Log angehangen");

  Notify(ctx, "METS Erstellung gestartet", Severity::Info);
  BusyReporter busy(ctx);
  busy.Start();

  if (RunSettingsProblem problem; !CheckRunSettings(config.Settings.get(), &problem)) {
    if (!problem.logEntry.empty()) log->AddContent(kLevelError, problem.logEntry);
    result.failures.push_back({"Einstellungen", problem.notice.empty() ? problem.error.message : problem.notice});
    finish(kOutcomeWithErrors);
    return Refuse(ctx, problem.notice, problem.error);
  }
  const FileValues& settings = *config.Settings;

  RunServices services{log,
                       [&](size_t done, size_t total) {
                         busy.Folder(done, total);
                         if (onFolder) onFolder(done, total);
                       },
                       dryRun, console::Verbose(), {}};
  services.onWarning = [&](const std::string& warning) { Notify(ctx, warning, Severity::Warning); };
  services.keepBackups = choices.keepBackups;
  // The viewer shows the logo at 108 x 50 pixels; the legacy form's readers
  // have their own rules.
  if (const std::string logo = ParseMetsFormat(settings.MetsFormat) == MetsFormat::DfgViewer
                                   ? LogoWarning(settings.OwnerLogo)
                                   : std::string();
      !logo.empty()) {
    log->AddContent(kLevelInfo, logo);
    Notify(ctx, logo, Severity::Warning);
  }
  auto summary = GenerateMets(settings, services);
#ifdef __GLIBC__
  // The run's parsed finding aid and folder lists are freed by now; the
  // allocator keeps such memory for the process unless told otherwise. It
  // goes back to the system before the log, as long as the run was, is
  // copied for storing.
  ::malloc_trim(0);
#endif
  if (!summary) {
    log->AddContent(kLevelError, "Erstellung METS fehlgeschlagen", ErrorData(summary.error_value()));
    Notify(ctx, summary.error(), Severity::Error);
    result.failures.push_back({"METS-Erstellung", summary.error()});
    if (!dryRun)
      if (Status stored = storeLog(kOutcomeWithErrors); !stored) {
        const std::string error = kLogNotStored + stored.error();
        Notify(ctx, error, Severity::Error);
        result.failures.push_back({"Protokoll", error});
      }
    finish(kOutcomeWithErrors);
    EmitProgressReset(ctx);
    return summary.error_value();
  }
  count(*summary);
  if (dryRun) {
    Notify(ctx, "Probelauf beendet, nichts geschrieben", Severity::Success);
    EmitProgressReset(ctx);
    return summary;
  }

  if (settings.Conn().FTPEnable) {
    Notify(ctx, "Starte FTP-Upload", Severity::Info);
    if (auto uploaded = UploadAfterGeneration(app, ctx, config, &result.upload); !uploaded) {
      log->AddContent(kLevelError, "Fehler beim FTP-Upload", ErrorData(uploaded.error_value()));
      // A cancel the person asked for is no failure to alarm them with.
      Notify(ctx, uploaded.error(), result.upload.cancelled ? Severity::Warning : Severity::Error);
      const char* outcome = result.upload.cancelled ? kOutcomeCancelled : kOutcomeWithErrors;
      if (Status stored = storeLog(outcome); !stored) {
        const std::string error = kLogNotStored + stored.error();
        Notify(ctx, error, Severity::Error);
        result.failures.push_back({"Protokoll", error});
      }
      finish(outcome);
      EmitProgressReset(ctx);
      return uploaded.error_value();
    }
  }

  log->AddContent(kLevelInfo, "METS-Erstellung erfolgreich beendet");
  // The run's record is part of its result: one that could not be stored
  // (a full disk) is no success.
  if (Status stored = storeLog(kOutcomeDone); !stored) {
    const std::string error = kLogNotStored + stored.error();
    Notify(ctx, error, Severity::Error);
    result.failures.push_back({"Protokoll", error});
    finish(kOutcomeWithErrors);
    EmitProgressReset(ctx);
    return Error::IOError(error);
  }
  // The oldest logs beyond the kept number of runs go now, this one never.
  if (auto pruned = ApplyLogRetention(app.Storage()); !pruned)
    Notify(ctx, "Alte Protokolle konnten nicht entfernt werden: " + pruned.error(), Severity::Warning);
  finish(kOutcomeDone);
  Notify(ctx, "Erstellung des METS erfolgreich", Severity::Success);
  EmitProgressReset(ctx);
  return summary;
}

Status UploadAfterGeneration(App& app, const front_door::Context& ctx, const Config& config, UploadOutcome* outcome) {
  return UploadFTP(app, ctx, config, transfer::kDefaultParallel, outcome);
}

namespace {

// Presets the folder-matching settings from a finding aid read into ead and
// the folders below the settings' image folder.
void PresetMatching(Ead& ead, FileValues& settings) {
  auto signatures = ead.GetSignatures();
  auto names = GetDirNames(settings.ImageFolder);
  if (!names) console::Line(names.error());
  const auto validation = ValidateAndMatchDirectories(signatures ? *signatures : std::vector<std::string>{},
                                                      names ? *names : std::vector<std::string>{});
  const auto& analysis = validation.Analysis;
  console::Line("Most common match type: " + std::to_string(analysis.MostCommonMatchType) +
                ", divider: \"" + analysis.MostCommonDivider + "\", frequency: " +
                std::to_string(analysis.Frequency));
  switch (analysis.MostCommonMatchType) {
    case ExactMatch:
      settings.QUVStructure = false;
      settings.LfdNumber = false;
      settings.QUVDivider.clear();
      break;
    case DividerMatch:
      settings.QUVStructure = true;
      settings.LfdNumber = false;
      settings.QUVDivider = analysis.MostCommonDivider;
      break;
    case ContainsMatch:
      settings.QUVStructure = true;
      settings.LfdNumber = true;
      settings.QUVDivider.clear();
      break;
    case NoMatch:
      break;
  }
}

}  // namespace

// The preset is announced as found only when the finding aid could be read:
// one that cannot be read is told with its reason, and the settings are
// preset from the image folder alone. No finding aid at all is no failure.
Config GetAssertions(const front_door::Context& ctx, Config config) {
  Notify(ctx, "Starte Ermittlung Vorbelegung", Severity::Info);
  bool read = true;
  if (config.Settings) {
    FileValues& settings = *config.Settings;
    Ead ead;
    ead.Init();
    // The accessor's text is set along with the tree, so that the choice
    // between prefixed and plain queries follows this finding aid.
    ead.SetEADFile(settings.EAD);
    if (!settings.EAD.empty()) {
      if (auto parsed = ead.ParseEAD(settings.EAD); !parsed) {
        Notify(ctx, "Das Findbuch konnte nicht gelesen werden: " + parsed.error(), Severity::Error);
        read = false;
      }
    }
    PresetMatching(ead, settings);
  }
  if (read) Notify(ctx, "Ermittlung Vorbelegung erfolgreich", Severity::Success);
  return config;
}

Config GetAssertionsFromFile(const front_door::Context& ctx, Config config, const std::string& path) {
  Notify(ctx, "Starte Ermittlung Vorbelegung", Severity::Info);
  bool read = true;
  if (config.Settings) {
    Ead ead;
    ead.Init();
    ead.PathToEAD = path;
    // Reading sets the text and the tree together, as above; a file that
    // cannot be read gives no signatures, like an empty text.
    if (const Status found = ead.GetFindbuch(); !found) {
      Notify(ctx, found.error(), Severity::Error);
      read = false;
    }
    PresetMatching(ead, *config.Settings);
  }
  if (read) Notify(ctx, "Ermittlung Vorbelegung erfolgreich", Severity::Success);
  return config;
}

void RegisterMetsOperations(Registry& registry) {
  registry.Add({"CreateMets", {"Config"}, "yes/no and error",
                [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  const Config config = ConfigFromJson(args.at(0));
                  if (auto run = CreateMets(app, ctx, config); !run) return run.error_value();
                  return Json(true);
                }});
  // The "Probelauf": the plan of a run and what an upload would send.
  registry.Add({"PreviewRun", {"Config"}, "plan",
                [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  auto plan = PreviewRun(app, ctx, ConfigFromJson(args.at(0)));
                  if (!plan) return plan.error_value();
                  return std::move(*plan);
                }});
  registry.Add({"GetAssertions", {"Config"}, "Config",
                [](App&, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return ToJson(GetAssertions(ctx, ConfigFromJson(args.at(0))));
                }});
  // The same preset with the finding aid read from its file; the answer
  // carries the "ead" setting as it came, so the text never goes to the page.
  registry.Add({"GetAssertionsWithEADFile", {"Config", "text"}, "Config",
                [](App&, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  return ToJson(GetAssertionsFromFile(ctx, ConfigFromJson(args.at(0)), args.at(1).get<std::string>()));
                }});
  // The same preset with the finding aid the stored configuration of the
  // same identifier holds; the answer carries "ead" as it came.
  registry.Add({"GetAssertionsWithStoredEAD", {"Config"}, "Config",
                [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  Config config = ConfigFromJson(args.at(0));
                  if (!config.Settings) return ToJson(config);
                  auto text = app.Configs(ctx).GetStoredText(config.Id);
                  if (!text) return text.error_value();
                  std::string sent = std::exchange(config.Settings->EAD, std::move(*text));
                  Config preset = GetAssertions(ctx, std::move(config));
                  preset.Settings->EAD = std::move(sent);
                  return ToJson(preset);
                }});
}

}  // namespace brevantis
