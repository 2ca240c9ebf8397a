#include "imagetree/folders.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/path.hpp"
#include "base/percent_encoding.hpp"
#include "base/staged_temp.hpp"
#include "core/console.hpp"
#include "core/platform.hpp"
#include "core/ordered_work.hpp"
#include "imagetree/local_name.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;

Error FsError(const std::string& path, const std::error_code& ec) {
  std::string reason = path + ": " + ec.message();
  return ec == std::errc::no_such_file_or_directory ? Error::NotFound(std::move(reason))
                                                    : Error::IOError(std::move(reason));
}

// folder is clean and name a single element other than "." and "..", so
// joining needs no cleaning.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Quoted(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    out += '"' + items[i] + '"';
  }
  return out + "]";
}

// Reads the entries of one folder, sorted by name.
struct Entry {
  std::string name;
  bool folder;
  bool regular;
  uintmax_t size;
};

Result<std::vector<Entry>> ReadFolder(const std::string& path, bool wantSizes) {
  std::vector<platform::FolderEntry> listed;
  std::string failedEntry;
  if (const auto ec = platform::ListFolder(path, wantSizes, listed, failedEntry))
    return FsError(failedEntry.empty() ? path : Join(path, failedEntry), ec);
  std::vector<Entry> entries;
  entries.reserve(listed.size());
  for (auto& item : listed) entries.push_back(Entry{std::move(item.name), item.folder, item.regular, item.size});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// The root must exist and be a folder (a symbolic link to one is followed).
Status CheckRoot(const std::string& root) {
  std::error_code ec;
  const auto status = fs::status(platform::PathFromUtf8(root), ec);
  if (ec) return FsError(root, ec);
  if (!fs::is_directory(status)) return Error::InvalidArgument(root + ": " + std::make_error_code(std::errc::not_a_directory).message());
  return Status::Ok();
}

// Walks the folders below root level by level: the folders of one level are
// read on worker threads (reading a folder is mostly waiting for the system)
// and handed to visit(folderPath, entries) one after the other, in name
// order within their parent. visit may take the names of the files (not of
// the folders, which the walk goes on with), and may stop the walk with an
// error; so does the first folder of a level, in that order, that cannot be
// read.
template <class Visit>
Status Walk(const std::string& root, bool wantSizes, Visit& visit) {
  std::vector<std::string> level = {root};
  while (!level.empty()) {
    std::vector<std::string> next;
    Status status = Status::Ok();
    RunInOrder<Result<std::vector<Entry>>>(
        level.size(), WorkerThreads(), 256, [&](size_t i) { return ReadFolder(level[i], wantSizes); },
        [&](size_t i, Result<std::vector<Entry>>& entries) {
          if (!entries) {
            status = entries.error_value();
            return false;
          }
          status = visit(level[i], *entries);
          if (!status) return false;
          for (const auto& entry : *entries)
            if (entry.folder) next.push_back(Join(level[i], entry.name));
          return true;
        },
        [](Result<std::vector<Entry>>&) {});
    if (!status) return status;
    level = std::move(next);
  }
  return Status::Ok();
}

}  // namespace

std::string FolderFiles::Path(const std::string& name) const { return Join(folder, name); }

std::vector<std::string> FolderFiles::Paths() const {
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back(Path(name));
  return paths;
}

std::error_code RegularFileSize(int folderFd, const std::string& name, int64_t& size) {
  return platform::RegularFileSize(folderFd, name, size);
}

Result<FolderMap> WalkDir(const std::string& root, std::vector<std::string>* abandonedTemps,
                          const std::atomic<bool>* stop) {
  if (auto status = CheckRoot(root); !status) return status.error_value();
  FolderMap map;
  const std::string cleanRoot = CleanPath(root);
  auto visit = [&](const std::string& folder, std::vector<Entry>& entries) -> Status {
    if (stop && stop->load(std::memory_order_relaxed)) return Error::Cancelled("Lesen des Bilderverzeichnisses abgebrochen");
    FolderFiles files;
    for (auto& entry : entries) {
      if (entry.folder) continue;
      if (IsStagedTempName(entry.name)) {
        if (abandonedTemps && IsAbandonedTempName(entry.name)) abandonedTemps->push_back(Join(folder, entry.name));
        continue;
      }
      files.names.push_back(std::move(entry.name));
    }
    if (files.names.empty()) return Status::Ok();
    files.folder = folder;
    map.emplace(folder == cleanRoot ? root : folder, std::move(files));
    return Status::Ok();
  };
  if (auto status = Walk(cleanRoot, false, visit); !status) return status.error_value();
  if (console::Verbose()) {
    std::string text = "map[";
    for (const auto& [folder, files] : map) text += '"' + folder + "\":" + Quoted(files.Paths()) + " ";
    console::Line(text + "]");
  }
  return map;
}

std::string ReturnLocalPath(const std::string& filePath, const std::string& imageFolder) {
  std::string rest;
  if (imageFolder.empty()) {
    rest = filePath;
  } else {
    size_t i = 0;
    while (i < filePath.size()) {
      const auto hit = filePath.find(imageFolder, i);
      if (hit == std::string::npos) {
        rest.append(filePath, i);
        break;
      }
      rest.append(filePath, i, hit - i);
      i = hit + imageFolder.size();
    }
  }
  return CollapseDoubleSlashes(EscapeUrlPathChars(rest));
}

std::string CollapseDoubleSlashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  // Each "//" keeps its first slash; the scan goes on after the pair.
  for (size_t hit = text.find("//"); hit != std::string_view::npos; start = hit + 2, hit = text.find("//", start))
    out.append(text, start, hit + 1 - start);
  out.append(text, start);
  return out;
}

Result<int64_t> DirSize(const std::string& root) {
  if (auto status = CheckRoot(root); !status) return status.error_value();
  int64_t total = 0;
  auto visit = [&](const std::string&, const std::vector<Entry>& entries) -> Status {
    for (const auto& entry : entries)
      if (entry.regular && !IsStagedTempName(entry.name)) total += static_cast<int64_t>(entry.size);
    return Status::Ok();
  };
  if (auto status = Walk(CleanPath(root), true, visit); !status) return status.error_value();
  return total;
}

Result<std::vector<std::string>> GetDirNames(const std::string& root) {
  if (auto status = CheckRoot(root); !status) return status.error_value();
  std::vector<std::string> names;
  auto visit = [&](const std::string& folder, const std::vector<Entry>&) -> Status {
    names.push_back(LocalBaseName(folder));
    return Status::Ok();
  };
  if (auto status = Walk(CleanPath(root), false, visit); !status) return status.error_value();
  std::sort(names.begin(), names.end());
  if (console::Verbose()) console::Line(Quoted(names));
  return names;
}

}  // namespace brevantis
