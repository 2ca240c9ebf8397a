/*
 * Decides whether a symbolic link stands for a regular file inside the image folder. Both paths
 * are resolved first, then the target is tested by path prefix and by file type; the first test
 * that fails supplies the reason.
 */
#include "imagetree/tree_link.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace brevantis {
namespace {

// The path with every link resolved; empty where that fails.
std::string Resolved(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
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
  // The closing slash keeps "/bilder2/a.jpg" from counting as inside "/bilder"; the root "/"
  // already ends in one.
  const std::string prefix = folder == "/" ? folder : folder + "/";
  if (target.compare(0, prefix.size(), prefix) != 0) {
    link.reason = "symbolische Verknüpfung auf " + target + " außerhalb des Bilderordners";
    return link;
  }
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    link.reason = "symbolische Verknüpfung auf " + target + ", keine gewöhnliche Datei";
    return link;
  }
  link.taken = true;
  link.target = target;
  return link;
}

}  // namespace brevantis
