/*
 * Reads version texts from the back: build metadata is cut off first, then the pre-release part,
 * and what remains must be exactly three numbers. Compare leans on what the parser has checked,
 * above all that numeric identifiers have no leading zeros. A SemVer filled in by hand has to keep
 * to that as well.
 */
#include "update/version.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace brevantis::update {
namespace {

// False for empty text, where all_of alone would say true.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A numeric part: digits without a leading zero, in range.
bool Number(std::string_view s, uint64_t& out) {
  // "0" passes and "01" does not. A value beyond 64 bits, such as 99999999999999999999, is refused
  // through the error code of from_chars.
  if (!AllDigits(s) || (s.size() > 1 && s.front() == '0')) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Leading zeros are refused only in numeric pre-release identifiers: "01" is allowed in build
// metadata, and "0a" in both.
bool Identifier(std::string_view s, bool prerelease) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return !(prerelease && AllDigits(s) && s.size() > 1 && s.front() == '0');
}

// Gives at least one part and keeps empty ones, so "a..b" becomes "a", "", "b" and Identifier can
// refuse the gap. The parts are views into s.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

Result<SemVer> SemVer::Parse(std::string_view text) {
  const Error bad = Error::InvalidArgument("„" + std::string(text) + "“ ist keine gültige Versionsnummer");
  std::string_view rest = text;
  // The plus goes first because build metadata may contain hyphens: in "1.0.0+a-b" there is no
  // pre-release.
  if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto id : Split(rest.substr(plus + 1), '.'))
      if (!Identifier(id, false)) return bad;
    rest = rest.substr(0, plus);
  }
  SemVer v;
  // Cuts at the first hyphen only; later ones belong to the identifiers, as in "1.0.0-a-b".
  if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : Split(rest.substr(dash + 1), '.')) {
      if (!Identifier(id, true)) return bad;
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = Split(rest, '.');
  if (core.size() != 3 || !Number(core[0], v.major) || !Number(core[1], v.minor) || !Number(core[2], v.patch))
    return bad;
  return v;
}

int Compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A version without pre-release identifiers is the greater.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
  // The first identifier that differs decides: beta.2 comes before beta.11 because "2" is the
  // shorter number. Comparing lengths and then digits also works for numbers too long for an
  // integer type.
  for (size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    const std::string& x = a.prerelease[i];
    const std::string& y = b.prerelease[i];
    const bool xn = AllDigits(x), yn = AllDigits(y);
    if (xn && yn) {
      // No leading zeros: the longer number is the greater.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers come first
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the shorter list comes first: alpha before alpha.1.
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace brevantis::update
