// The name of a local folder as the folder-name matching takes it, and the
// folder a local file lies in.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "base/path.hpp"

namespace brevantis {

// The last element of a path on this system: on Windows "\" separates
// elements too ("C:\Scans\Akte 7\" -> "Akte 7"), as a folder typed or chosen
// there is written; elsewhere a backslash is part of a name.
inline std::string LocalBaseName(std::string_view path) {
#ifdef _WIN32
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return BaseName(slashed);
#else
  return BaseName(path);
#endif
}

// All but the last element of a path on this system, cut as LocalBaseName
// cuts ("C:\Bestand\findbuch.xml" -> "C:/Bestand" on Windows).
inline std::string LocalDirName(std::string_view path) {
#ifdef _WIN32
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return DirName(slashed);
#else
  return DirName(path);
#endif
}

}  // namespace brevantis
