/*
 * Finds the outermost characters not in the set and answers a view into the caller's text.
 */
#include "base/trim.hpp"

namespace brevantis {

std::string_view Trim(std::string_view text, std::string_view spaces) {
  const size_t first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

}  // namespace brevantis
