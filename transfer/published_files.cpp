/*
 * Builds the list of files for an upload with derivatives by walking two local trees and merging
 * them by relative path. The web tree is collected first into a shared list, so the leading part
 * of that list is the derivatives. After sorting, equal paths lie side by side and the first of
 * them, a derivative, is kept. TotalSize reads the sizes of such a list from disk.
 */
#include "transfer/published_files.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace brevantis::transfer {

namespace fs = std::filesystem;

namespace {

bool EndsWithJpg(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".jpg";
}

Status Collect(const std::string& root, const std::function<bool(const std::string&)>& take,
               std::vector<UploadFile>& out) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return Error::NotFound("Ordner „" + root + "“ fehlt");
  fs::recursive_directory_iterator walk(root, fs::directory_options::none, ec);
  if (ec) return Error::IOError("Ordner „" + root + "“ konnte nicht gelesen werden: " + ec.message());
  for (fs::recursive_directory_iterator end; walk != end; walk.increment(ec)) {
    if (ec) return Error::IOError("Ordner „" + root + "“ konnte nicht gelesen werden: " + ec.message());
    // Tested first because is_regular_file follows links: a link to a file would otherwise be
    // listed.
    if (walk->is_symlink(ec)) {
      walk.disable_recursion_pending();
      continue;
    }
    if (!walk->is_regular_file(ec)) continue;
    const std::string name = walk->path().filename().string();
    if (!take(name)) continue;
    // With root "web", the file "web/A/p1.jpg" becomes "A/p1.jpg", with forward slashes on every
    // platform.
    out.push_back({walk->path().string(), walk->path().lexically_relative(root).generic_string()});
  }
  return Status::Ok();
}

}  // namespace

Result<std::vector<UploadFile>> PublishedWithDerivatives(const std::string& imageFolder, const std::string& webFolder,
                                                         bool withMasters,
                                                         const std::function<bool(const std::string&)>& isMaster,
                                                         std::vector<std::string>* shadowed) {
  std::vector<UploadFile> files;
  if (auto web = Collect(webFolder, EndsWithJpg, files); !web) return web.error_value();
  // Must be taken between the two Collect calls: entries below this index came from the web
  // folder.
  const size_t derivatives = files.size();
  auto fromImages = [&](const std::string& name) { return name == "mets.xml" || (withMasters && isMaster(name)); };
  if (auto images = Collect(imageFolder, fromImages, files); !images) return images.error_value();
  // Derivatives first among equal paths, so that the master after one is the one left out.
  for (size_t i = 0; i < files.size(); ++i) files[i].order = i < derivatives ? 0 : 1;
  std::sort(files.begin(), files.end(), [](const UploadFile& a, const UploadFile& b) {
    return a.relative != b.relative ? a.relative < b.relative : a.order < b.order;
  });
  std::vector<UploadFile> unique;
  unique.reserve(files.size());
  for (auto& file : files) {
    // Comparing with the last kept entry is enough, because the sort put equal paths next to each
    // other.
    if (!unique.empty() && unique.back().relative == file.relative) {
      if (shadowed) shadowed->push_back(file.local);
      continue;
    }
    unique.push_back(std::move(file));
  }
  return unique;
}

int64_t TotalSize(const std::vector<UploadFile>& files) {
  int64_t total = 0;
  std::error_code ec;
  for (const auto& file : files) {
    // A file whose size cannot be read adds nothing, so the sum can fall short but the call does
    // not fail.
    const auto size = fs::file_size(file.local, ec);
    if (!ec) total += static_cast<int64_t>(size);
  }
  return total;
}

}  // namespace brevantis::transfer
