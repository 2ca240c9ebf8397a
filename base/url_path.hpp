// Joining the parts of a web address.
#pragma once

#include <string>
#include <string_view>

namespace brevantis {

// base and rest joined with exactly one "/", whatever slashes base ends with
// or rest starts with: "https://h/b/" and "/A/1.jpg" give "https://h/b/A/1.jpg".
inline std::string JoinUrlPath(std::string_view base, std::string_view rest) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::string joined;
  joined.reserve(base.size() + 1 + rest.size());
  joined.append(base);
  joined += '/';
  joined.append(rest);
  return joined;
}

}  // namespace brevantis
