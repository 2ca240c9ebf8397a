/*
 * Handles paths purely as text, so symbolic links are not followed and ".." just cancels the
 * element before it. CleanPath collects the elements that remain and joins them again; BaseName
 * and DirName only cut at the last "/".
 */
#include "base/path.hpp"

#include <algorithm>
#include <vector>

namespace brevantis {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    const auto next = std::min(path.find('/', i), path.size());
    const auto part = path.substr(i, next - i);
    i = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." that was kept cannot be cancelled by the next one: "../.." stays whole, and
      // "a/../../b" becomes "../b".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // Empty when a relative path cancels itself out, as "a/.." does.
  return out.empty() ? "." : out;
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

}  // namespace brevantis
