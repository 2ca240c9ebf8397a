/*
 * Keeps a tree of web derivatives in step with a folder of masters. TargetsIn maps a master's stem
 * to its derivative paths, and RemoveVanished goes the opposite way, from each derivative back to
 * a master's stem. Whether work can be skipped rests on two separate checks: RecordMatches
 * compares the options stored in the web folder, and UpToDate compares file times for one master.
 * CheckWebFolder keeps the two trees apart, which the removal depends on.
 */
#include "derivatives/web_tree.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>
#include <sstream>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/path.hpp"
#include "base/unicode.hpp"

namespace brevantis::derivatives {

namespace fs = std::filesystem;

// A configured folder wins. Otherwise the suffix goes onto the cleaned path: photos/scans gives
// photos/scans-web, a sibling of the image folder.
std::string WebFolderFor(const std::string& setting, const std::string& imageFolder) {
  if (!setting.empty()) return CleanPath(setting);
  return CleanPath(imageFolder) + "-web";
}

namespace {

// The path as the file system resolves it, as far as it exists.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal();
  // Resolves links in the part that exists and appends the rest, so a web folder that has not been
  // created yet can be checked too.
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute : resolved).lexically_normal();
}

// Compares whole path elements, not characters, so photos/scans-web does not count as lying within
// photos/scans. A path is within itself.
bool Within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty element after a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

// Checks both directions on resolved paths, so a link can't hide the nesting; the same folder for
// both fails the first check. RemoveVanished deletes JPEGs in the web folder that have no matching
// master, so an image folder inside it would put the masters themselves at risk.
Status CheckWebFolder(const std::string& webFolder, const std::string& imageFolder) {
  const fs::path web = Resolved(webFolder), images = Resolved(imageFolder);
  if (Within(web, images))
    return Error::InvalidArgument("Der Ordner für die Web-Ableitungen („" + webFolder +
                                  "“) darf nicht im Bildordner liegen („" + imageFolder +
                                  "“); bitte einen Ordner daneben wählen, z. B. „" + CleanPath(imageFolder) + "-web“");
  if (Within(images, web))
    return Error::InvalidArgument("Der Bildordner („" + imageFolder + "“) darf nicht im Ordner für die Web-Ableitungen („" +
                                  webFolder + "“) liegen");
  return Status::Ok();
}

// Cuts at the last dot: a.b.tif gives a.b. A name without a dot, or whose only dot comes first,
// stays whole. Masters that differ only in extension share a stem and so the same targets.
std::string Stem(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// The order follows the fields of Targets. The max path is filled in even when no full-size image
// is wanted.
Targets TargetsIn(const std::string& folder, const std::string& stem) {
  const std::string name = stem + ".jpg";
  return {folder + "/" + name, folder + "/" + kThumbsFolder + "/" + name, folder + "/" + kMaxFolder + "/" + name};
}

namespace {

// RecordMatches compares this text byte for byte, so any change to its fields, order or version
// line makes every existing record count as different.
std::string RecordText(const Options& options) {
  std::ostringstream text;
  text << "defaultsize=" << options.defaultSize << "\nthumbsize=" << options.thumbSize
       << "\nmax=" << (options.max ? "true" : "false") << "\nquality=" << options.quality << "\nversion=1\n";
  return text.str();
}

}  // namespace

bool RecordMatches(const std::string& webFolder, const Options& options) {
  // Binary mode keeps line ends as they were written, which the exact comparison needs. A record
  // that can't be opened counts as no match.
  std::ifstream in(webFolder + "/" + kRecordName, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str() == RecordText(options);
}

Status WriteRecord(const std::string& webFolder, const Options& options) {
  return WriteFileAtomically(webFolder + "/" + kRecordName, RecordText(options), Durability::Cached);
}

// A missing record is no error, and a failed removal is not reported.
void RemoveRecord(const std::string& webFolder) {
  std::error_code ec;
  fs::remove(webFolder + "/" + kRecordName, ec);
}

namespace {

bool Newer(const fs::path& derivative, fs::file_time_type master) {
  std::error_code ec;
  const auto time = fs::last_write_time(derivative, ec);
  // Equal times count as not newer, so on a file system with coarse times a derivative is made
  // again instead of being taken for current. A missing derivative also answers false.
  return !ec && time > master;
}

}  // namespace

// Of the options only max matters here; changed sizes or quality are noticed through
// RecordMatches. If the master's time can't be read, the answer is false.
bool UpToDate(const std::string& master, const Targets& targets, const Options& options) {
  std::error_code ec;
  const auto masterTime = fs::last_write_time(master, ec);
  if (ec) return false;
  return Newer(targets.presentation, masterTime) && Newer(targets.thumb, masterTime) &&
         (!options.max || Newer(targets.max, masterTime));
}

Status CreateFoldersFor(const Targets& targets, const Options& options) {
  std::error_code ec;
  // The presentation folder is not listed because, with paths from TargetsIn, it is the parent of
  // the preview folder and is created along the way.
  for (const std::string* target : {&targets.thumb, &targets.max}) {
    if (target == &targets.max && !options.max) continue;
    const fs::path folder = fs::path(*target).parent_path();
    fs::create_directories(folder, ec);
    if (ec)
      return Error::IOError("Ordner für Ableitungen „" + folder.string() + "“ konnte nicht angelegt werden: " +
                            ec.message());
  }
  return Status::Ok();
}

namespace {

// The stems of the masters directly in a folder, read once per folder.
class MasterStems {
 public:
  MasterStems(const fs::path& imageRoot, const std::function<bool(const std::string&)>& isMaster)
      : root_(imageRoot), isMaster_(isMaster) {}

  bool Has(const fs::path& relativeFolder, const std::string& stem) {
    // The entry is made before the folder is read, so a folder that no longer exists keeps an
    // empty set and all its derivatives count as vanished.
    auto [it, fresh] = cache_.try_emplace(relativeFolder.generic_string());
    if (fresh) {
      std::error_code ec;
      for (fs::directory_iterator entry(root_ / relativeFolder, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        if (isMaster_(name) && entry->is_regular_file(ec)) it->second.insert(Stem(name));
      }
    }
    return it->second.count(stem) > 0;
  }

 private:
  fs::path root_;
  // Held by reference, so the function must outlive this object.
  const std::function<bool(const std::string&)>& isMaster_;
  std::map<std::string, std::set<std::string>> cache_;
};

}  // namespace

// Call it only while no run is writing into the web folder, because its temporary files would be
// taken for leftovers. Only files are removed; emptied folders stay.
Status RemoveVanished(const std::string& webFolder, const std::string& imageFolder, const Options& options,
                      const std::function<bool(const std::string& name)>& isMaster,
                      const std::function<void(const std::string& derivative)>& removed) {
  std::error_code ec;
  if (!fs::is_directory(webFolder, ec)) return Status::Ok();
  MasterStems masters(imageFolder, isMaster);
  // Paths are collected first and removed after the walk, so the tree does not change under the
  // iterator.
  std::vector<fs::path> gone;
  fs::recursive_directory_iterator walk(webFolder, fs::directory_options::none, ec);
  if (ec) return Error::IOError("Ordner „" + webFolder + "“ konnte nicht gelesen werden: " + ec.message());
  for (fs::recursive_directory_iterator end; walk != end; walk.increment(ec)) {
    if (ec) return Error::IOError("Ordner „" + webFolder + "“ konnte nicht gelesen werden: " + ec.message());
    const fs::path& path = walk->path();
    // Links are neither followed nor removed.
    if (walk->is_symlink(ec) || !walk->is_regular_file(ec)) continue;
    const std::string name = path.filename().string();
    // What a killed run left while writing: "<name>.jpg." and six characters.
    const auto temp = name.rfind(".jpg.");
    // ".jpg." is 5 characters and the ending 6, hence 11: in p.jpg.a1b2c3 the match is at 1, and 1
    // + 11 is the length 12.
    if (temp != std::string::npos && temp + 11 == name.size()) {
      gone.push_back(path);
      continue;
    }
    if (AsciiLower(path.extension().string()) != ".jpg") continue;  // only what a run writes
    const fs::path relative = path.lexically_relative(webFolder);
    const fs::path folder = relative.parent_path();
    const std::string stem = Stem(path.filename().string());
    const std::string last = folder.filename().string();
    // A presentation image lies in its master's folder; a preview or a
    // full-size image one folder deeper.
    bool kept = masters.Has(folder, stem);
    // The first lookup comes before this one because the image folder may itself hold a folder of
    // that name with masters in it.
    if (!kept && last == kThumbsFolder) kept = masters.Has(folder.parent_path(), stem);
    // Without options.max, full-size images from an earlier run go even though their master still
    // exists.
    if (!kept && last == kMaxFolder && options.max) kept = masters.Has(folder.parent_path(), stem);
    if (!kept) gone.push_back(path);
  }
  for (const auto& path : gone) {
    // False without an error means the file was already gone, and it is still reported as removed.
    // On an error the earlier removals stand.
    if (!fs::remove(path, ec) && ec)
      return Error::IOError("Ableitung „" + path.string() + "“ konnte nicht entfernt werden: " + ec.message());
    if (removed) removed(path.string());
  }
  return Status::Ok();
}

}  // namespace brevantis::derivatives
