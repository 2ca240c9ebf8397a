#include "base/local_time.hpp"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "core/platform.hpp"

namespace brevantis::timefmt {
namespace {

std::string Format(const char* layout, int a, int b, int c, int d, int e, int f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, layout, a, b, c, d, e, f);
  return buf;
}

}  // namespace

std::tm LocalNow() {
  return platform::LocalTime(std::time(nullptr));
}

std::string SessionDate(const std::tm& t) {
  return Format("%04d.%02d.%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
}

std::string Rfc822(const std::tm& t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d %s %02d %02d:%02d ", t.tm_mday, kMonths[month],
                (t.tm_year + 1900) % 100, t.tm_hour, t.tm_min);
  std::string out = buf;
  // Zones without an abbreviation have a numeric one in the time-zone data
  // ("+0530"); fall back to the offset when the library gives none at all.
  if (const std::string zone = platform::ZoneAbbreviation(t); !zone.empty()) {
    out += zone;
  } else {
    const long offset = platform::UtcOffsetSeconds(t) / 60;
    std::snprintf(buf, sizeof buf, "%c%02ld%02ld", offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60,
                  (offset < 0 ? -offset : offset) % 60);
    out += buf;
  }
  return out;
}

std::string FileStamp(const std::tm& t) {
  return Format("%04d-%02d-%02d_%02d_%02d_%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
}

std::string LogPrefix(const std::tm& t) {
  return Format("%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
}

namespace {

std::string Listing(const std::tm& t) {
  return Format("%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
}

// The offset east of UTC, in seconds, that zone names at the time t (local
// fields); false for a zone this machine cannot name.
bool ZoneOffset(const std::string& zone, std::tm local, long& offset) {
  if (zone == "UTC" || zone == "GMT" || zone == "UT" || zone == "Z") {
    offset = 0;
    return true;
  }
  int hours = 0, minutes = 0;
  char sign = 0;
  if (zone.size() == 5 && std::sscanf(zone.c_str(), "%c%2d%2d", &sign, &hours, &minutes) == 3 &&
      (sign == '+' || sign == '-')) {
    offset = (sign == '-' ? -1 : 1) * (hours * 3600L + minutes * 60L);
    return true;
  }
  // The local zone by its name: its offset at that moment, summer time
  // included, as the system's zone data says.
  tzset();
  for (int dst : {0, 1}) {
    if (tzname[dst] == nullptr || zone != tzname[dst]) continue;
    local.tm_isdst = dst;
    const std::time_t at = std::mktime(&local);
    if (at == static_cast<std::time_t>(-1)) return false;
    offset = platform::UtcOffsetSeconds(platform::LocalTime(at));
    return true;
  }
  return false;
}

}  // namespace

std::string ListingTime(const std::string& stored) {
  std::tm t{};
  char tail = 0;
  if (std::sscanf(stored.c_str(), "%4d.%2d.%2d %2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec, &tail) == 6) {
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return Listing(t);
  }
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char month[4] = {};
  char zone[16] = {};
  int year = 0;
  if (std::sscanf(stored.c_str(), "%2d %3s %2d %2d:%2d %15s%c", &t.tm_mday, month, &year, &t.tm_hour, &t.tm_min, zone,
                  &tail) != 6)
    return stored;
  t.tm_mon = -1;
  for (int i = 0; i < 12; ++i)
    if (std::string_view(month) == kMonths[i]) t.tm_mon = i;
  if (t.tm_mon < 0) return stored;
  t.tm_year = year + 100;  // two-digit years are this century's
  long offset = 0;
  if (!ZoneOffset(zone, t, offset)) return stored;
  const std::time_t at = platform::FromUtc(t) - offset;
  return Listing(platform::LocalTime(at));
}

}  // namespace brevantis::timefmt
