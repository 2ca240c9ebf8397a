/*
 * Turns env-file text into a map of keys and values and recognises UUIDs. ParseEnvFile works line
 * by line on views into the caller's text and copies a pair when it stores it. The first malformed
 * line ends the parse with an error, so no partial map is returned.
 */
#include "update/env_file.hpp"

#include <cctype>

namespace brevantis::update {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Letters, digits and underscores, not starting with a digit.
bool IsKey(std::string_view key) {
  if (key.empty() || std::isdigit(static_cast<unsigned char>(key.front()))) return false;
  for (char c : key)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

Result<std::map<std::string, std::string>> ParseEnvFile(std::string_view text) {
  std::map<std::string, std::string> values;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counts blank and comment lines too, so the number in an error is the line in the text.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    if (line.rfind("export ", 0) == 0) line = Trim(line.substr(7));
    const size_t eq = line.find('=');
    const std::string_view key = eq == std::string_view::npos ? line : Trim(line.substr(0, eq));
    if (eq == std::string_view::npos || !IsKey(key))
      return Error::Corruption("Zeile " + std::to_string(number) + ": kein Paar SCHLÜSSEL = Wert");
    std::string_view value = Trim(line.substr(eq + 1));
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
      const char quote = value.front();
      const size_t close = value.find(quote, 1);
      if (close == std::string_view::npos)
        return Error::Corruption("Zeile " + std::to_string(number) + ": Anführungszeichen nicht geschlossen");
      // Quotes protect a #: "a # b" # note gives a # b. There are no escapes; the next quote of
      // the same kind ends the value.
      const std::string_view rest = Trim(value.substr(close + 1));
      if (!rest.empty() && rest.front() != '#')
        return Error::Corruption("Zeile " + std::to_string(number) + ": Text nach dem Wert in Anführungszeichen");
      value = value.substr(1, close - 1);
    } else if (const size_t hash = value.find(" #"); hash != std::string_view::npos) {
      value = Trim(value.substr(0, hash));
    }
    // A repeated key keeps its last value.
    values[std::string(key)] = std::string(value);
  }
  return values;
}

bool IsUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace brevantis::update
