#include "imagetree/tree_link.hpp"

#include <filesystem>
#include <system_error>

#include "core/platform.hpp"

namespace brevantis {
namespace {

// The path with every link resolved; empty where that fails.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const auto resolved = std::filesystem::canonical(platform::PathFromUtf8(path), ec);
  return ec ? std::string() : platform::PathToUtf8(resolved);
}

}  // namespace

TreeLink ResolveTreeLink(const std::string& root, const std::string& path) {
  TreeLink link;
  const std::string folder = Resolved(root);
  const std::string target = Resolved(path);
  if (folder.empty() || target.empty()) {
    link.reason = "symbolische Verknüpfung, deren Ziel fehlt";
    return link;
  }
  constexpr char kSeparator = std::filesystem::path::preferred_separator == '/' ? '/' : '\\';
  const std::string prefix = folder.back() == kSeparator ? folder : folder + kSeparator;
  if (target.compare(0, prefix.size(), prefix) != 0) {
    link.reason = "symbolische Verknüpfung auf " + target + " außerhalb des Bilderordners";
    return link;
  }
  platform::EntryStatus info;
  if (platform::StatEntry(platform::kWorkingFolderFd, target, true, info) ||
      info.kind != platform::EntryStatus::Kind::kRegular) {
    link.reason = "symbolische Verknüpfung auf " + target + ", keine gewöhnliche Datei";
    return link;
  }
  link.taken = true;
  link.target = target;
  return link;
}

}  // namespace brevantis
