#include "generator/run_settings.hpp"

#include <filesystem>
#include <system_error>

#include "generator/mets_generator.hpp"
#include "types/mets/mets.hpp"

namespace brevantis {
namespace {

// Only a "does not exist" answer of the file system counts as missing: a
// folder that cannot be looked at is told by the walk with its reason.
bool FolderMissing(const std::string& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  return ec == std::errc::no_such_file_or_directory;
}

Error Naming(Error error, std::string setting) {
  error.setting = std::move(setting);
  return error;
}

}  // namespace

Status CheckRunSettings(const FileValues* settings, RunSettingsProblem* problem) {
  auto refuse = [&](Error error, std::string notice, std::string logEntry) -> Status {
    if (problem) *problem = {error, std::move(notice), std::move(logEntry)};
    return error;
  };
  if (!settings)
    return refuse(Error::InvalidArgument("Config is nil"), "konfiguration ist leer", "Konfiguration ist leer");
  if (settings->EAD.empty())
    return refuse(Naming(Error::InvalidArgument("EAD is nil"), settings->EADPath.empty() ? "ead" : "eadpath"),
                  "Findbuch ist leer", "EAD nicht hinterlegt");
  if (settings->ImageFolder.empty())
    return refuse(Naming(Error::InvalidArgument("ImageFolder is nil"), "imagefolder"), "Bilderverzeichnis ist leer",
                  "Bilderverzeichnis ist leer");
  if (FolderMissing(settings->ImageFolder))
    return refuse(Naming(Error::NotFound("Imageordner nicht mehr vorhanden! Bitte aktualisieren Sie die Konfiguration."),
                         "imagefolder"),
                  "", "");
  if (settings->InternetDir.empty())
    return refuse(Naming(Error::InvalidArgument("InternetDir is nil"), "internetdir"), "InternetURL ist leer",
                  "InternetURL ist leer");
  if (!ParseMetsFormat(settings->MetsFormat)) {
    Error unknown = Naming(UnknownMetsFormat(settings->MetsFormat), "metsformat");
    return refuse(unknown, unknown.message, unknown.message);
  }
  return Status::Ok();
}

}  // namespace brevantis
