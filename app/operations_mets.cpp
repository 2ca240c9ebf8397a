// Operations of METS generation: the run itself (CreateMets) and the presets
// of the folder-matching settings (GetAssertions).
#include "app/operations_mets.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "app/operations_transfer.hpp"
#include "build_info.hpp"
#include "functions/console.hpp"
#include "functions/events.hpp"
#include "logger/session_log.hpp"
#include "utils/folders.hpp"
#include "utils/match.hpp"

namespace brevantis {
namespace {

constexpr const char* kBusy = "Daten werden verarbeitet... bitte warten";

// The notice and the progress reset of a run that ends here.
Status Fail(App& app, const std::string& notice, const std::string& error) {
  if (!notice.empty()) EmitError(app.ctx, notice);
  EmitProgressReset(app.ctx);
  return Error{error};
}

// Only a "does not exist" answer of the file system counts as missing.
bool FolderMissing(const std::string& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  return ec == std::errc::no_such_file_or_directory;
}

// Busy events while a run goes on: the first one at once, then at most one
// per second telling how far the run is. Total stays 0 (busy view).
class BusyReporter {
 public:
  explicit BusyReporter(App& app) : app_(app) {}

  void Start() {
    EmitProgress(app_.ctx, 0, 0, 0, 0, kBusy);
    last_ = std::chrono::steady_clock::now();
  }

  void Folder(size_t done, size_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    EmitProgress(app_.ctx, 0, 0, 0, 0,
                 std::string(kBusy) + " (" + std::to_string(done) + " von " + std::to_string(total) + " Ordnern)");
  }

 private:
  App& app_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

Status CreateMets(App& app, const Config& config, const std::function<void(size_t, size_t)>& onFolder) {
  auto log = logger::Init();
  log->SetDBStorage(app.dbhandler);
  (void)log->PrepareDB();  // a log that cannot be stored must not stop the run
  app.logger = log;

  log->Config = config.Settings ? ToYaml(*config.Settings) : "null\n";
  log->AddContent(kLevelInfo, "App started");
  log->AddContent(kLevelInfo, std::string("App Version: ") + build::kVersion + " Datum: " + build::kDate +
                                  " Channel: " + build::kChannel);
  log->AddContent(kLevelInfo, "Konfiguration wurde dem Log angehangen");

  EmitError(app.ctx, "METS Erstellung gestartet");
  BusyReporter busy(app);
  busy.Start();

  if (!config.Settings) {
    log->AddContent(kLevelError, "Konfiguration ist leer");
    return Fail(app, "konfiguration ist leer", "Config is nil");
  }
  const FileValues& settings = *config.Settings;
  if (settings.EAD.empty()) {
    log->AddContent(kLevelError, "EAD nicht hinterlegt");
    return Fail(app, "Findbuch ist leer", "EAD is nil");
  }
  if (settings.ImageFolder.empty()) {
    log->AddContent(kLevelError, "Bilderverzeichnis ist leer");
    return Fail(app, "Bilderverzeichnis ist leer", "ImageFolder is nil");
  }
  if (FolderMissing(settings.ImageFolder))
    return Fail(app, "", "Imageordner nicht mehr vorhanden! Bitte aktualisieren Sie die Konfiguration.");
  if (settings.InternetDir.empty()) {
    log->AddContent(kLevelError, "InternetURL ist leer");
    return Fail(app, "InternetURL ist leer", "InternetDir is nil");
  }

  app.mets.Config = DeepCopy(settings);
  app.mets.Ead.SetEADFile(settings.EAD);
  app.mets.Logger = log;
  app.mets.OnFolderDone = [&](size_t done, size_t total) {
    busy.Folder(done, total);
    if (onFolder) onFolder(done, total);
  };
  const Status generated = app.mets.Controller();
  app.mets.OnFolderDone = nullptr;

  if (!generated) {
    log->AddContent(kLevelError, "Erstellung METS fehlgeschlagen", ErrorData(Error{generated.error()}));
    EmitError(app.ctx, generated.error());
    EmitProgressReset(app.ctx);
    (void)log->WriteDB();
    return generated;
  }

  if (settings.Conn().FTPEnable) {
    EmitError(app.ctx, "Starte FTP-Upload");
    if (auto uploaded = UploadAfterGeneration(app, config); !uploaded) {
      log->AddContent(kLevelError, "Fehler beim FTP-Upload", ErrorData(Error{uploaded.error()}));
      EmitError(app.ctx, uploaded.error());
      EmitProgressReset(app.ctx);
      (void)log->WriteDB();
      return uploaded;
    }
  }

  log->AddContent(kLevelInfo, "METS-Erstellung erfolgreich beendet");
  EmitError(app.ctx, "Erstellung des METS erfolgreich");
  EmitProgressReset(app.ctx);
  (void)log->WriteDB();
  return Status::Ok();
}

Status UploadAfterGeneration(App& app, const Config& config) { return UploadFTP(app, config); }

Config GetAssertions(App& app, Config config) {
  EmitError(app.ctx, "Starte Ermittlung Vorbelegung");
  if (config.Settings) {
    FileValues& settings = *config.Settings;
    // The accessor's text is set along with the tree, so that the choice
    // between prefixed and plain queries follows this finding aid.
    app.mets.Ead.SetEADFile(settings.EAD);
    if (auto parsed = app.mets.Ead.ParseEAD(settings.EAD); !parsed) console::Line(parsed.error());
    auto signatures = app.mets.Ead.GetSignatures();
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
  EmitError(app.ctx, "Ermittlung Vorbelegung erfolgreich");
  return config;
}

void RegisterMetsOperations(Registry& registry) {
  registry.Add({"CreateMets", {"Config"}, "yes/no and error",
                [](App& app, const nlohmann::json& args) -> Result<Json> {
                  const Config config = ConfigFromJson(args.at(0));
                  if (auto status = CreateMets(app, config); !status) return Error{status.error()};
                  return Json(true);
                }});
  registry.Add({"GetAssertions", {"Config"}, "Config",
                [](App& app, const nlohmann::json& args) -> Result<Json> {
                  return ToJson(GetAssertions(app, ConfigFromJson(args.at(0))));
                }});
}

}  // namespace brevantis
