/*
 * Starts a run and supplies the rules its paths share: which extension counts as an image, which
 * signature a folder name stands for, how the time is written. Controller clears the last run's
 * results, settles format and creation time, and has the finding aid checked before a run that
 * writes; then it hands over to the batch or the single path. Log and Warn carry what happens to
 * the session log, the console and the callback.
 */
#include "generator/mets_generator.hpp"
#include "generator/generator_steps.hpp"

#include <ctime>
#include <regex>

#include "base/unicode.hpp"
#include "core/console.hpp"

namespace brevantis {

// Cutting at the last slash first keeps a dot in a folder's name out: "v1.2/scan" gives the empty
// text, not "2/scan".
std::string FileExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot + 1);
}

bool IsImageExtension(const std::string& extension) { return IsImageExtension(extension, MetsFormat::Legacy); }

const std::vector<std::string>& AllowedImageTypes(MetsFormat format) {
  return format == MetsFormat::Legacy ? kAllowedImageTypes : kDfgViewerImageTypes;
}

bool IsImageExtension(const std::string& extension, MetsFormat format) {
  const std::string upper = AsciiUpper(extension);
  for (const auto& type : AllowedImageTypes(format))
    if (upper == type) return true;
  return false;
}

// "A_1_2" splits into "A_1" and "2": LfdNumber gives "2", a divider "/" gives "A_1/2", and without
// either it is "A_1 - 2". A name that cannot be split, such as "_12", is returned unchanged.
std::string DeriveSignature(const FileValues& config, const std::string& folderName) {
  if (!config.QUVStructure) return folderName;
  // "(.+)_(.+)" with greedy groups: the split falls at the last underscore
  // that has at least one character on each side.
  static const std::regex pattern("(.+)_(.+)");
  std::smatch match;
  if (!std::regex_search(folderName, match, pattern)) return folderName;
  const std::string first = match[1].str();
  const std::string second = match[2].str();
  console::Line(match[0].str());
  console::Line(first);
  console::Line(second);
  if (config.LfdNumber) return second;
  if (!config.QUVDivider.empty()) return first + config.QUVDivider + second;
  return first + " - " + second;
}

void MetsGenerator::Log(const Level& level, std::string message, std::optional<Json> data) const {
  if (Logger) Logger->AddContent(level, std::move(message), std::move(data));
}

std::string XsDateTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  // strftime's %z gives +hhmm; xs:dateTime wants +hh:mm.
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string out(text, n);
  // "+0100" becomes "+01:00"; the length check guards the subtraction when strftime wrote nothing.
  if (out.size() >= 5) out.insert(out.size() - 2, ":");
  return out;
}

Error UnknownMetsFormat(const std::string& name) {
  return Error::InvalidArgument("METS-Format „" + name + "“ unbekannt (zulässig: " + std::string(kMetsFormatDfgViewer) +
                                ", " + std::string(kMetsFormatLegacy) + ")");
}

void MetsGenerator::Warn(const std::string& warning) {
  if (warning.empty()) return;
  Log(kLevelInfo, warning);
  console::Always(warning);
  Counts.Warnings.push_back(warning);
  if (OnWarning) OnWarning(warning);
}

Status MetsGenerator::Controller() {
  // The same object may run again, so counts and plan must start empty or they would add up.
  Counts = RunCounts{};
  Planned.clear();
  const auto format = ParseMetsFormat(Config.MetsFormat);
  if (!format) {
    Error error = UnknownMetsFormat(Config.MetsFormat);
    Log(kLevelError, error.message);
    return error;
  }
  // Set before either path starts, as the steps read the parsed format from here.
  Format = *format;
  if (CreateDate.empty()) CreateDate = XsDateTimeNow();
  // Refused before any METS file is written: a run must not leave METS
  // files behind that the finding aid can never link.
  if (!DryRun)
    if (Status writable = generator::RefuseReadOnlyFindingAid(*this); !writable) return writable;
  return Config.Batch ? CreateMets() : CreateMetsSingle();
}

}  // namespace brevantis
