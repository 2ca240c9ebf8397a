/*
 * Plans, makes and books the web derivatives of a METS run. PlanDerivatives turns the job settings
 * into a DerivativeRun, which the making and booking steps read. StartDerivatives has to come
 * before DeriveAll, so that a record of other options is gone before new images appear, and
 * FinishDerivatives has to come last, as its record vouches for the whole web folder. DeriveAll
 * works on several threads without logging; RecordDerivatives turns each result into log lines
 * afterwards. CheckNameClashes and TiffWarning look only at the folder map and settings.
 */
#include "generator/derivative_steps.hpp"

#include <atomic>
#include <charconv>
#include <optional>
#include <thread>
#include <filesystem>
#include <map>

#include "base/path.hpp"
#include "base/percent_encoding.hpp"
#include "base/unicode.hpp"
#include "base/url_path.hpp"
#include "core/console.hpp"
#include "core/ordered_work.hpp"
#include "generator/generator_steps.hpp"
#include "derivatives/web_tree.hpp"

namespace brevantis::generator {

namespace fs = std::filesystem;

namespace {

// A whole number within [low, high] from a setting; empty takes fallback.
Result<int> NumberSetting(const std::string& text, const char* key, int low, int high, int fallback) {
  const std::string trimmed = text;
  if (trimmed.empty()) return fallback;
  int value = 0;
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The end check refuses trailing text: "85%" parses as 85 but stops at the percent sign. A
  // number too big for int is caught by ec, and one outside the limits by the last two tests.
  if (ec != std::errc() || end != trimmed.data() + trimmed.size() || value < low || value > high)
    return Error::InvalidArgument(std::string("Einstellung „") + key + "“ muss eine ganze Zahl von " +
                                  std::to_string(low) + " bis " + std::to_string(high) + " sein, nicht „" + text + "“");
  return value;
}

}  // namespace

// When derivatives are off or the format is Legacy, the run comes back with on false and the other
// settings are not looked at, so a bad defaultsize is then no error.
Result<DerivativeRun> PlanDerivatives(const MetsGenerator& gen) {
  DerivativeRun run;
  if (!gen.Config.Derivatives || gen.Format == MetsFormat::Legacy) return run;
  auto size = NumberSetting(gen.Config.DefaultSize, "defaultsize", derivatives::kMinDefaultSize,
                            derivatives::kMaxDefaultSize, derivatives::kDefaultSize);
  if (!size) return size.error_value();
  auto quality = NumberSetting(gen.Config.JpegQuality, "jpegquality", 1, 100, derivatives::kDefaultQuality);
  if (!quality) return quality.error_value();
  run.on = true;
  run.options.defaultSize = *size;
  run.options.quality = *quality;
  run.options.max = gen.Config.MaxDerivative;
  run.uploadMasters = gen.Config.UploadMasters;
  run.imageRoot = CleanPath(gen.Config.ImageFolder);
  run.webFolder = derivatives::WebFolderFor(gen.Config.WebFolder, gen.Config.ImageFolder);
  // This check must pass before any later step writes to or removes from the web folder.
  if (auto checked = derivatives::CheckWebFolder(run.webFolder, run.imageRoot); !checked) return checked.error_value();
  // Taken once, before StartDerivatives may remove the record; later steps rely on this value and
  // not on the file.
  run.recordMatches = derivatives::RecordMatches(run.webFolder, run.options);
  return run;
}

// Finds masters whose derivatives would overwrite each other: two in one folder with the same
// stem, such as a.tif and a.jpg, or one in a thumbs or max folder with the same stem as one in the
// folder above. All pairs are gathered first, so a single message names every image to rename.
Status CheckNameClashes(const MetsGenerator& gen, const FolderMap& folders) {
  std::vector<std::string> clashes;
  // Stem -> the master's name, per folder, for the folders looked at.
  std::map<std::string, std::map<std::string, std::string>> stems;
  // Files directly in the image folder are never taken.
  const std::string root = CleanPath(gen.Config.ImageFolder);
  auto isRoot = [&](const std::string& folder) { return folder == gen.Config.ImageFolder || folder == root; };
  // Fills a folder's stems on the first request and returns the stored map afterwards, so a folder
  // asked for both as itself and as a parent reports its clashes once. The image folder and
  // folders not in the map give an empty one. The returned references stay valid while more
  // folders are added, because std::map does not move its elements.
  auto stemsOf = [&](const std::string& folder) -> const std::map<std::string, std::string>& {
    auto [it, fresh] = stems.try_emplace(folder);
    if (!fresh || isRoot(folder)) return it->second;
    auto found = folders.find(folder);
    if (found == folders.end()) return it->second;
    for (const auto& name : found->second.names) {
      if (!IsImageExtension(FileExtension(name), gen.Format)) continue;
      // The first name seen keeps the stem, and later ones are paired with it: three files of one
      // stem give two clashes.
      auto [existing, added] = it->second.try_emplace(derivatives::Stem(name), name);
      if (!added) clashes.push_back(found->second.Path(existing->second) + " und " + found->second.Path(name));
    }
    return it->second;
  };
  for (const auto& [folder, files] : folders) {
    const auto& own = stemsOf(folder);
    const std::string last = BaseName(folder);
    if (isRoot(folder) || (last != derivatives::kThumbsFolder && last != derivatives::kMaxFolder)) continue;
    // The preview (or full-size image) of a master in the folder above
    // would land on this folder's presentation image.
    const std::string parent = DirName(folder);
    // If the parent is the image folder itself, this map is empty and nothing can clash with it.
    const auto& above = stemsOf(parent);
    for (const auto& [stem, name] : own)
      if (auto hit = above.find(stem); hit != above.end())
        clashes.push_back(parent + "/" + hit->second + " und " + files.Path(name));
  }
  if (clashes.empty()) return Status::Ok();
  std::string list;
  for (const auto& clash : clashes) list += (list.empty() ? "" : "; ") + clash;
  const std::string message =
      "Gleichnamige Bilder ergäben dieselbe Web-Ableitung, bitte umbenennen (es wurde nichts geschrieben): " + list;
  gen.Log(kLevelError, message);
  return Error::InvalidArgument(message);
}

// Empty when there is nothing to warn of: Legacy format, derivatives switched on, or no TIFF below
// the image folder. Files directly in the image folder are not counted.
std::string TiffWarning(const MetsGenerator& gen, const FolderMap& folders) {
  if (gen.Format == MetsFormat::Legacy || gen.Config.Derivatives) return {};
  size_t tiffs = 0;
  for (const auto& [folder, files] : folders) {
    if (folder == gen.Config.ImageFolder || folder == CleanPath(gen.Config.ImageFolder)) continue;
    for (const auto& name : files.names) {
      const std::string extension = AsciiUpper(FileExtension(name));
      if (extension == "TIF" || extension == "TIFF") ++tiffs;
    }
  }
  if (tiffs == 0) return {};
  return "Warnung: " + std::to_string(tiffs) +
         " TIFF-Bild(er) kämen in die METS-Dateien; der DFG-Viewer kann TIFF nicht anzeigen. Abhilfe: "
         "Web-Ableitungen einschalten (Editor, Schritt 5 „Web-Ableitungen erzeugen“, oder derivatives: true in der "
         "Einstellungsdatei).";
}

namespace {

// A file that is missing or cannot be read counts as size 0 instead of throwing.
int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace

// Runs on several threads at once, so it uses only its arguments and the files of its own master,
// and leaves logging to RecordDerivatives. It works out the targets twice: relative ones for the
// names in the METS file, and ones in the web folder for the files themselves.
Result<PageDerivatives> DeriveImage(const DerivativeRun& run, const std::string& path, const std::string& folderBelow,
                                    const std::string& name) {
  const std::string stem = derivatives::Stem(name);
  const std::string relativeFolder = folderBelow.empty() || folderBelow == "." ? std::string() : folderBelow + "/";
  // The added dot keeps the path from being empty: folder "s1" is cleaned from "s1/.", and no
  // folder from ".". A leading "./" that results is stripped below.
  const derivatives::Targets relative = derivatives::TargetsIn(CleanPath(relativeFolder + "."), stem);
  const derivatives::Targets targets = derivatives::TargetsIn(CleanPath(run.webFolder + "/" + relativeFolder), stem);
  PageDerivatives page;
  auto strip = [](const std::string& p) { return p.rfind("./", 0) == 0 ? p.substr(2) : p; };
  page.presentation = strip(relative.presentation);
  page.thumb = strip(relative.thumb);
  if (run.options.max) page.max = strip(relative.max);
  // Without a matching record the file times are not consulted at all, since a newer file may
  // still come from other options.
  if (!run.recordMatches || !derivatives::UpToDate(path, targets, run.options)) {
    if (auto folders = derivatives::CreateFoldersFor(targets, run.options); !folders) return folders.error_value();
    auto made = derivatives::MakeDerivatives(path, targets, run.options);
    if (!made) return made.error_value();
    page.made = true;
    page.pages = made->pages;
  }
  // Sizes are read from disk for kept derivatives as well as new ones.
  page.presentationSize = SizeOf(targets.presentation);
  page.thumbSize = SizeOf(targets.thumb);
  if (run.options.max) page.maxSize = SizeOf(targets.max);
  return page;
}

// Results come back in the order of the folder map and the names in it, whichever thread finishes
// first. A failed image stays as an error in its place and does not stop the others.
std::vector<Result<PageDerivatives>> DeriveAll(const DerivativeRun& run, const FolderMap& folders,
                                               const std::string& imageFolder, const std::string& root,
                                               MetsFormat format) {
  struct Job {
    std::string path, below, name;
  };
  std::vector<Job> jobs;
  for (const auto& [folder, files] : folders) {
    if (folder == imageFolder) continue;
    for (const auto& name : files.names)
      if (IsImageExtension(FileExtension(name), format)) jobs.push_back({files.Path(name), Below(folder, root), name});
  }
  // One slot per job, sized before the threads start: each thread writes only to its own slots, so
  // no lock is needed. The optional is there because a Result has no empty state to begin with.
  std::vector<std::optional<Result<PageDerivatives>>> results(jobs.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic increment hands each index to exactly one thread; a thread stops once it draws an
    // index past the end.
    for (size_t i = next++; i < jobs.size(); i = next++)
      results[i].emplace(DeriveImage(run, jobs[i].path, jobs[i].below, jobs[i].name));
  };
  std::vector<std::thread> threads;
  // Counting starts at 1 because the calling thread works too: with four workers and ten jobs,
  // three threads are started, and with one job none.
  for (size_t t = 1; t < std::min(WorkerThreads(), jobs.size()); ++t) threads.emplace_back(work);
  work();
  // The slots may be read only after every thread has been joined.
  for (auto& thread : threads) thread.join();
  std::vector<Result<PageDerivatives>> out;
  out.reserve(jobs.size());
  for (auto& result : results) out.push_back(std::move(*result));
  return out;
}

// Passes a failure on with its original code and a message naming the master. Kept derivatives are
// not logged, so the note on a multi-page TIFF appears only when its images were made in this run.
Status RecordDerivatives(MetsGenerator& gen, const std::string& master, const Result<PageDerivatives>& page) {
  if (!page) {
    const std::string message = "Web-Ableitung für „" + master + "“ konnte nicht erstellt werden: " + page.error();
    gen.Log(kLevelError, message);
    console::Always(message);
    return Error::WithCode(page.code(), message);
  }
  if (!page->made) return Status::Ok();
  gen.Log(kLevelInfo, "Web-Ableitungen erstellt: " + page->presentation);
  if (page->pages > 1)
    gen.Log(kLevelInfo, "Mehrseitiges TIFF „" + master + "“ (" + std::to_string(page->pages) +
                            " Seiten): für die Web-Ableitungen wurde nur die erste Seite genommen");
  return Status::Ok();
}

Status StartDerivatives(MetsGenerator& gen, const DerivativeRun& run) {
  std::error_code ec;
  fs::create_directories(run.webFolder, ec);
  if (ec) {
    const std::string message =
        "Ordner für die Web-Ableitungen „" + run.webFolder + "“ konnte nicht angelegt werden: " + ec.message();
    gen.Log(kLevelError, message);
    return Error::IOError(message);
  }
  // A matching record stays in place, so a run that breaks off does not force everything to be
  // made anew next time.
  if (!run.recordMatches) derivatives::RemoveRecord(run.webFolder);
  gen.Log(kLevelInfo, "Web-Ableitungen nach: " + run.webFolder);
  return Status::Ok();
}

// Call this only after every image has succeeded. If the removal fails, it returns before the
// record is written.
Status FinishDerivatives(MetsGenerator& gen, const DerivativeRun& run) {
  const MetsFormat format = gen.Format;
  auto removed = derivatives::RemoveVanished(
      run.webFolder, run.imageRoot, run.options,
      [format](const std::string& name) { return IsImageExtension(FileExtension(name), format); },
      [&](const std::string& derivative) {
        gen.Log(kLevelInfo, "Web-Ableitung ohne Original entfernt: " + derivative);
      });
  if (!removed) {
    gen.Log(kLevelError, removed.error());
    return removed;
  }
  if (auto recorded = derivatives::WriteRecord(run.webFolder, run.options); !recorded) {
    gen.Log(kLevelError, "Einstellungen der Web-Ableitungen konnten nicht vermerkt werden: " + recorded.error());
    return recorded;
  }
  return Status::Ok();
}

// An empty prefix is left out together with its slash; otherwise prefix "u1" and relative
// "s1/a.jpg" are joined to internetDir as "u1/s1/a.jpg".
std::string DerivativeAddress(const std::string& internetDir, const std::string& prefix, const std::string& relative) {
  const std::string encoded = PercentEncodeSegments(relative);
  if (prefix.empty()) return JoinUrlPath(internetDir, encoded);
  return JoinUrlPath(internetDir, PercentEncodeSegments(prefix) + "/" + encoded);
}

}  // namespace brevantis::generator
