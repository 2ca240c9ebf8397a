// The finding-aid accessor: one finding aid as raw text and as a parsed
// tree, queried with XPath over a fixed namespace map.
#pragma once

#include <map>
#include <string>

namespace brevantis {

inline constexpr const char* kNsEad = "urn:isbn:1-931666-22-9";
inline constexpr const char* kNsXlink = "http://www.w3.org/1999/xlink";
inline constexpr const char* kNsMets = "http://www.loc.gov/METS/";
inline constexpr const char* kNsMods = "http://www.loc.gov/mods/v3";

class Ead {
 public:
  // Sets the namespace map: exactly the prefixes ead, xlink, mets and mods.
  void Init();

  std::map<std::string, std::string> NsMap;
};

}  // namespace brevantis
