/*
 * Reads the text an FTP server sends about its files into sizes and UTC times. ParseUnixListing
 * splits each line into eight fields and a name, and passes three of the fields to ListingTime,
 * which also tells how precise the time is. ParseMdtmTime handles the single time stamp of an MDTM
 * answer. Both build their seconds through Utc, and text that does not fit is left out instead of
 * reported as an error.
 */
#include "transfer/ftp_listing.hpp"

#include <cctype>
#include <charconv>
#include <ctime>
#include <sstream>
#include <vector>

namespace brevantis::transfer {
namespace {

// Counts from 0, as tm_mon does; the match is case-sensitive.
int MonthIndex(const std::string& name) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (name == kMonths[i]) return i;
  return -1;
}

bool ReadNumber(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters fail the read, so "12a" is no number. A minus sign passes, which is why
  // callers check the lower bound.
  return ec == std::errc() && end == text.data() + text.size();
}

int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm takes the fields as UTC, where mktime would apply the local time zone of this machine.
  return static_cast<int64_t>(timegm(&tm));
}

// The time of a listing line's three date fields; none where they are no date.
std::optional<std::pair<int64_t, int64_t>> ListingTime(const std::string& monthText, const std::string& dayText,
                                                      const std::string& timeOrYear, int64_t now) {
  const int month = MonthIndex(monthText);
  int64_t day = 0;
  if (month < 0 || !ReadNumber(dayText, day) || day < 1 || day > 31) return std::nullopt;
  if (const auto colon = timeOrYear.find(':'); colon != std::string::npos) {
    int64_t hour = 0, minute = 0;
    if (!ReadNumber(timeOrYear.substr(0, colon), hour) || !ReadNumber(timeOrYear.substr(colon + 1), minute) ||
        hour > 23 || minute > 59)
      return std::nullopt;
    const std::time_t nowTime = static_cast<std::time_t>(now);
    std::tm today{};
    gmtime_r(&nowTime, &today);
    // Servers leave the year out for the last six months or so.
    int year = today.tm_year + 1900;
    int64_t at = Utc(year, month, static_cast<int>(day), static_cast<int>(hour), static_cast<int>(minute), 0);
    // With now at 10 January 2025, "Dec 18 05:40" first becomes 18 December 2025, more than a day
    // ahead, so it is moved to 2024. The day of tolerance keeps a file just written by a server
    // whose clock runs ahead in the current year.
    if (at > now + 86400) at = Utc(year - 1, month, static_cast<int>(day), static_cast<int>(hour), static_cast<int>(minute), 0);
    return std::make_pair(at, int64_t{60});
  }
  int64_t year = 0;
  if (!ReadNumber(timeOrYear, year) || year < 1970 || year > 9999) return std::nullopt;
  return std::make_pair(Utc(static_cast<int>(year), month, static_cast<int>(day), 0, 0, 0), int64_t{86400});
}

}  // namespace

std::map<std::string, RemoteFile> ParseUnixListing(const std::string& listing, int64_t now) {
  std::map<std::string, RemoteFile> entries;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The mode field alone takes ten characters. The first one drops links ("l") and the "total"
    // line.
    if (line.size() < 10 || (line[0] != '-' && line[0] != 'd')) continue;
    // Eight fields, then the name (which may hold spaces).
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 8) {
      while (at < line.size() && line[at] == ' ') ++at;
      const size_t end = line.find(' ', at);
      // A field counts only when a space follows it, so a line that ends too early keeps fewer
      // than eight and is skipped.
      if (end == std::string::npos) break;
      fields.push_back(line.substr(at, end - at));
      at = end;
    }
    if (fields.size() < 8 || at >= line.size()) continue;
    // at stands on the space after the eighth field. Only that one is dropped, so further leading
    // spaces stay part of the name.
    const std::string name = line.substr(at + 1);
    if (name.empty() || name == "." || name == "..") continue;
    int64_t size = 0;
    if (!ReadNumber(fields[4], size) || size < 0) continue;
    RemoteFile file;
    file.size = static_cast<uint64_t>(size);
    file.folder = line[0] == 'd';
    // An entry with an unreadable date is kept, just without mtime.
    if (auto time = ListingTime(fields[5], fields[6], fields[7], now)) {
      file.mtime = time->first;
      file.mtimePrecision = time->second;
    }
    entries[name] = file;
  }
  return entries;
}

std::optional<int64_t> ParseMdtmTime(const std::string& text) {
  if (text.size() < 14) return std::nullopt;
  for (size_t i = 0; i < 14; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  // The digit check above guarantees that stoi gets two or four digits and cannot throw.
  auto part = [&](size_t from, size_t length) { return std::stoi(text.substr(from, length)); };
  const int month = part(4, 2), day = part(6, 2), hour = part(8, 2), minute = part(10, 2), second = part(12, 2);
  // Second 60 admits a leap second, which timegm carries into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return Utc(part(0, 4), month - 1, day, hour, minute, second);
}

}  // namespace brevantis::transfer
