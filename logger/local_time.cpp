/*
 * Takes the local time apart once and renders it as text in four layouts. Callers get a std::tm
 * from LocalNow and pass it to a formatter, so several texts can be made from the same instant.
 */
#include "logger/local_time.hpp"

#include <cstdio>

namespace brevantis::timefmt {
namespace {

// The layout must take exactly six ints; snprintf cuts the text at 63 characters.
std::string Format(const char* layout, int a, int b, int c, int d, int e, int f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, layout, a, b, c, d, e, f);
  return buf;
}

}  // namespace

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts;
}

// Zero-padded from year down to second, so later times compare greater as strings: tm_year 124 and
// tm_mon 2 begin "2024.03".
std::string SessionDate(const std::tm& t) {
  return Format("%04d.%02d.%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
}

std::string Rfc822(const std::tm& t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 0 to 11 falls back to January rather than index past the table.
  const int month = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d %s %02d %02d:%02d ", t.tm_mday, kMonths[month],
                (t.tm_year + 1900) % 100, t.tm_hour, t.tm_min);
  std::string out = buf;
  // Zones without an abbreviation have a numeric one in the time-zone data
  // ("+0530"); fall back to the offset when the library gives none at all.
  if (t.tm_zone && *t.tm_zone) {
    out += t.tm_zone;
  } else {
    const long offset = t.tm_gmtoff / 60;
    // The sign is written separately so that it survives an hour part of zero: -1800 seconds give
    // -30 minutes and "-0030"; 19800 give "+0530".
    std::snprintf(buf, sizeof buf, "%c%02ld%02ld", offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60,
                  (offset < 0 ? -offset : offset) % 60);
    out += buf;
  }
  return out;
}

// Has no spaces or colons, since Windows forbids colons in file names.
std::string FileStamp(const std::tm& t) {
  return Format("%04d-%02d-%02d_%02d_%02d_%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
}

std::string LogPrefix(const std::tm& t) {
  return Format("%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
}

}  // namespace brevantis::timefmt
