/*
 * Turns the text of a release manifest into a typed Manifest and decides whether it applies to
 * this program. Manifest::Parse checks each field as it reads it, using Timestamp::Parse for the
 * two dates, and returns an error at the first bad one, so a caller gets a complete manifest or
 * none. CheckApplies then compares it with a Platform, such as the one from BuiltPlatform, and
 * with the time it is given. Signatures, account and product are not checked here.
 */
#include "update/manifest.hpp"

#include <cctype>
#include <ctime>

#include <nlohmann/json.hpp>

namespace brevantis::update {
namespace {

// Digits at text[pos, pos+count) as a number; -1 when any is not a digit.
int Digits(std::string_view text, size_t pos, size_t count) {
  // Lets Timestamp::Parse ask for fixed positions before it knows how long the text is: a field
  // past the end reads as -1.
  if (pos + count > text.size()) return -1;
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so the leap day falls at the end of a year. For 1970-01-01: y is
  // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first. January of year 0 gives y
  // = -1, era -1 and yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// True for an empty text as well; the caller checks the length.
bool IsLowerHex(std::string_view s) {
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  return true;
}

std::string Quoted(const std::string& text) { return "„" + text + "“"; }

// The name gets appended to the release folder's address, so path separators of either kind and
// the two dot names are refused.
bool PlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

Result<Timestamp> Timestamp::Parse(std::string_view text) {
  const Error bad = Error::InvalidArgument(Quoted(std::string(text)) + " ist keine Zeitangabe nach RFC 3339");
  // YYYY-MM-DDTHH:MM:SS
  const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  // The length is tested first, so the separators are read within the text. 20 is the 19
  // characters of date and time plus at least one for the zone.
  if (text.size() < 20 || year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
    return bad;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Needs the month already checked, as it is the index into the table.
  if (day > kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0)) return bad;
  Timestamp t;
  size_t pos = 19;
  if (text[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      // Digits after the ninth are dropped without rounding, which keeps nanos below
      // 1,000,000,000.
      if (digits < 9) t.nanos = t.nanos * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return bad;
    // Scales a short fraction to nanoseconds: .5 is read as 5 and becomes 500000000.
    for (int i = digits; i < 9; ++i) t.nanos *= 10;
  }
  if (pos >= text.size()) return bad;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const int oh = Digits(text, pos + 1, 2), om = Digits(text, pos + 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59 || pos + 3 >= text.size() || text[pos + 3] != ':') return bad;
    t.offsetSeconds = (text[pos] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    pos += 6;
  } else {
    return bad;
  }
  // Refuses anything after the zone.
  if (pos != text.size()) return bad;
  // The offset is subtracted to get UTC: 12:00:00+02:00 is 10:00:00Z. A leap second, 60, counts as
  // 59, so it shares its value with the second before.
  t.unixSeconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                  hour * 3600 + minute * 60 + std::min(second, 59) - t.offsetSeconds;
  return t;
}

Result<Manifest> Manifest::Parse(std::string_view json) {
  // With exceptions turned off, malformed JSON gives a discarded value, tested below, instead of a
  // throw.
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error::Corruption("Die Release-Beschreibung ist kein JSON-Objekt");
  // Reads a required text field; missing, of another type and empty are the same error. parent
  // just completes the field's name in the message, as in artifact.name.
  auto text = [](const nlohmann::json& object, const char* key, const char* parent = "") -> Result<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
      return Error::Corruption(std::string("Release-Beschreibung, Feld „") + parent + key +
                               "“: fehlt oder ist kein Text");
    return it->get<std::string>();
  };
  Manifest m;
  for (auto [key, out] : {std::pair{"account", &m.account}, std::pair{"product", &m.product},
                          std::pair{"version", &m.version}, std::pair{"channel", &m.channel},
                          std::pair{"os", &m.os}, std::pair{"arch", &m.arch}}) {
    auto value = text(doc, key);
    if (!value) return value.error_value();
    *out = std::move(*value);
  }
  auto semver = SemVer::Parse(m.version);
  if (!semver) return Error::Corruption("Release-Beschreibung, Feld „version“: " + semver.error());
  m.semver = std::move(*semver);
  for (auto [key, out] : {std::pair{"created", &m.created}, std::pair{"expires", &m.expires}}) {
    auto value = text(doc, key);
    if (!value) return value.error_value();
    auto time = Timestamp::Parse(*value);
    if (!time) return Error::Corruption(std::string("Release-Beschreibung, Feld „") + key + "“: " + time.error());
    *out = *time;
  }
  auto artifact = doc.find("artifact");
  if (artifact == doc.end() || !artifact->is_object())
    return Error::Corruption("Release-Beschreibung, Feld „artifact“: fehlt");
  auto name = text(*artifact, "name", "artifact.");
  if (!name) return name.error_value();
  if (!PlainFileName(*name))
    return Error::Corruption("Release-Beschreibung, Feld „artifact.name“: " + Quoted(*name) +
                             " ist kein einfacher Dateiname");
  m.artifact.name = std::move(*name);
  auto size = artifact->find("size");
  // The JSON library stores integers without a minus sign as unsigned, so -1, 1.0 and "1" are
  // refused, while 0 passes.
  if (size == artifact->end() || !size->is_number_unsigned())
    return Error::Corruption("Release-Beschreibung, Feld „artifact.size“: fehlt oder ist keine ganze Zahl ab 0");
  m.artifact.size = size->get<uint64_t>();
  auto sha = text(*artifact, "sha256", "artifact.");
  if (!sha) return sha.error_value();
  // Lowercased before the check, so a digest in capitals is accepted and stored in one form.
  for (char& c : *sha) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (sha->size() != 64 || !IsLowerHex(*sha))
    return Error::Corruption("Release-Beschreibung, Feld „artifact.sha256“: keine 64 Hexadezimalziffern");
  m.artifact.sha256 = std::move(*sha);
  return m;
}

Status CheckApplies(const Manifest& manifest, const Platform& self, int64_t nowUnixSeconds) {
  if (manifest.channel != self.channel)
    return Error::InvalidArgument("Die Release-Beschreibung gilt für den Kanal " + Quoted(manifest.channel) +
                                  ", nicht für " + Quoted(self.channel));
  if (manifest.os != self.os || manifest.arch != self.arch)
    return Error::InvalidArgument("Die Release-Beschreibung gilt für die Plattform " +
                                  Quoted(manifest.os + "-" + manifest.arch) + ", nicht für " +
                                  Quoted(self.os + "-" + self.arch));
  // The expiry second itself already counts as expired; fractions of a second are ignored.
  if (manifest.expires.unixSeconds <= nowUnixSeconds)
    return Error::InvalidArgument("Die Release-Beschreibung ist abgelaufen (gültig bis " +
                                  FormatLocal(manifest.expires) + ")");
  return Status::Ok();
}

// The target is fixed when the program is compiled: a 32-bit x86 build says 386 even on a 64-bit
// machine. CheckApplies compares these names exactly with those in the manifest, so changing one
// here makes the program refuse releases published under the old name.
Platform BuiltPlatform(std::string channel) {
  Platform p{std::move(channel), "", ""};
#if defined(_WIN32)
  p.os = "windows";
#elif defined(__APPLE__)
  p.os = "darwin";
#elif defined(__linux__)
  p.os = "linux";
#else
  p.os = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  p.arch = "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  p.arch = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  p.arch = "386";
#else
  p.arch = "unknown";
#endif
  return p;
}

// Shows the time in the zone of this machine, not in the offset the text was written with. Date
// and zone are formatted apart so that the fraction can go between them.
std::string FormatLocal(const Timestamp& time) {
  const std::time_t seconds = static_cast<std::time_t>(time.unixSeconds);
  std::tm local{};
  localtime_r(&seconds, &local);
  char head[32], tail[64];
  std::strftime(head, sizeof head, "%Y-%m-%d %H:%M:%S", &local);
  std::strftime(tail, sizeof tail, " %z %Z", &local);
  std::string out = head;
  if (time.nanos != 0) {
    std::string fraction = std::to_string(time.nanos);
    // Restores leading zeros: 5000000 becomes 005000000 and, with the trailing zeros cut, .005.
    // This needs nanos to have at most nine digits, as Timestamp::Parse ensures.
    fraction.insert(0, 9 - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  return out + tail;
}

}  // namespace brevantis::update
