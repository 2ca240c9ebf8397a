/*
 * Moves one Scanner over a stored log's JSON text and decodes only what the caller asked for.
 * ScanStoredLog takes the object's keys in whatever order they come and passes the content list to
 * ScanContent, which asks EntryFilter about an entry before counting it. They share the scanner's
 * position, so a step must leave it just past the value it consumed. GetLogPage and ReadStoredLog
 * get their text through WithStoredLog and finish with it inside the read transaction, while
 * GetLogSummaries scans with an empty window to get counts alone. JSON exceptions are caught here
 * and returned as errors.
 */
#include "logger/log_pages.hpp"

#include <algorithm>
#include <cstring>

#include "base/unicode.hpp"
#include "core/console.hpp"
#include "logger/logs.hpp"

namespace brevantis {
namespace {

// Walks JSON text value by value without building it. It checks only the
// structure it needs to find the boundaries of values; the values it hands
// out are decoded by the JSON library, which checks them fully.
class Scanner {
 public:
  // Keeps a view, not a copy, so the text must outlive the scanner.
  explicit Scanner(std::string_view text) : s_(text) {}

  bool AtEnd() {
    Space();
    return p_ == s_.size();
  }
  char Peek() {
    Space();
    // The end of the text reads as '\0', so asking Eat for a bracket, comma or colon there simply
    // fails.
    return p_ < s_.size() ? s_[p_] : '\0';
  }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++p_;
    return true;
  }
  std::size_t Position() const { return p_; }

  // A whole number; absent for anything else (null included).
  std::optional<std::size_t> Count() {
    const std::size_t start = p_;
    if (!SkipValue()) return std::nullopt;
    std::size_t value = 0;
    const std::string_view digits = s_.substr(start, p_ - start);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
  }

  // One value of any kind; false when the text ends inside it.
  bool SkipValue() {
    // Peek also moves past leading blanks, which puts p_ on the first character of the value,
    // where SkipString and SkipNested expect it.
    const char c = Peek();
    if (c == '"') return SkipString();
    if (c == '{' || c == '[') return SkipNested();
    // A number, true, false or null runs to the next delimiter. Its spelling is not checked: "tru"
    // passes here and fails only if the entry is decoded.
    const std::size_t start = p_;
    while (p_ < s_.size() && !std::strchr(",}] \t\r\n", s_[p_])) ++p_;
    // Nothing before the delimiter means the value is missing, as in {"a":}.
    return p_ > start;
  }

  // A string value decoded, or null (read as empty, as the log reader does).
  std::optional<std::string> Text() {
    if (Peek() == 'n') return SkipValue() ? std::optional<std::string>("") : std::nullopt;
    // The Peek above has already passed the blanks, so the slice begins at the opening quote.
    const std::size_t start = p_;
    if (Peek() != '"' || !SkipString()) return std::nullopt;
    try {
      return nlohmann::json::parse(s_.substr(start, p_ - start)).get<std::string>();
    } catch (const nlohmann::json::exception&) {
      return std::nullopt;
    }
  }

 private:
  void Space() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }
  bool SkipString() {
    ++p_;  // the opening quote
    while (p_ < s_.size()) {
      const char c = s_[p_++];
      if (c == '"') return true;
      if (c == '\\') ++p_;
    }
    return false;
  }
  // Starts on an opening bracket and stops just past the one that closes it. Both kinds share one
  // depth counter, so {"a":[1]} goes 1, 2, 1, 0; whether the kinds match is left to the JSON
  // library.
  bool SkipNested() {
    int depth = 0;
    while (p_ < s_.size()) {
      const char c = s_[p_];
      // Strings are skipped whole, because brackets inside them must not change the depth.
      if (c == '"') {
        if (!SkipString()) return false;
        continue;
      }
      ++p_;
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t p_ = 0;
};

// Gives the refusals of the scan one error code, so callers can tell a damaged log from one that
// was not found.
Error NotALog(std::string what) { return Error::Corruption("Kein Fehlerprotokoll: " + std::move(what)); }

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether haystack holds the folded needle, letter case ignored.
bool HoldsFolded(std::string_view haystack, const std::string& folded, bool asciiNeedle) {
  // A needle with letters beyond ASCII needs a folded copy of the whole haystack; an ASCII needle
  // is compared byte by byte without that copy.
  if (!asciiNeedle) return FoldCase(haystack).find(folded) != std::string::npos;
  return std::search(haystack.begin(), haystack.end(), folded.begin(), folded.end(),
                     [](char a, char b) { return AsciiLower(a) == b; }) != haystack.end();
}

// Decides entry by entry, on the stored text first: the log of a large run
// has hundreds of thousands of entries, and most of them fail the cheap test
// on their raw text, so only the rest are decoded.
class EntryFilter {
 public:
  // Folds the search text once for the whole scan. The filter itself is held by reference and must
  // outlive this object.
  explicit EntryFilter(const LogFilter& filter)
      : filter_(filter), folded_(FoldCase(filter.text)), ascii_(IsAscii(folded_)) {}

  // The entry (its stored text) passes; sets decoded when it had to decode it.
  Result<bool> Passes(std::string_view raw, std::optional<Json>& decoded) const {
    // This is the one way to pass with decoded left empty; the caller then parses the entry only
    // if it lies in the window.
    if (!filter_.Active()) return true;
    // The stored form begins with the level; other forms are decoded.
    static constexpr std::string_view kLead = "{\"logLevel\":\"";
    if (filter_.problemsOnly && raw.substr(0, kLead.size()) == kLead) {
      const std::string_view rest = raw.substr(kLead.size());
      // The closing quote is part of the comparison, so a level that merely starts with Error or
      // Warning does not match.
      if (rest.substr(0, 6) != "Error\"" && rest.substr(0, 8) != "Warning\"") return false;
    }
    // The raw text also contains the key names, so a hit here only earns the entry a closer look:
    // "logLevel" is found in the stored form and turned down by the last test.
    if (!folded_.empty() && !HoldsFolded(raw, folded_, ascii_)) return false;
    try {
      decoded = Json::parse(raw);
    } catch (const nlohmann::json::exception& e) {
      return NotALog(e.what());
    }
    // Entries with blanks or another key order missed the quick test on the lead, so the level is
    // settled on the decoded value.
    if (filter_.problemsOnly) {
      const auto level = decoded->find("logLevel");
      if (level == decoded->end() || !level->is_string() || (*level != kLevelError && *level != kLevelWarning))
        return false;
    }
    if (folded_.empty()) return true;
    // Only what the page shows counts: the key names match nothing.
    const auto message = decoded->find("message");
    const auto data = decoded->find("data");
    // The line break keeps a search text from matching across the end of the message and the start
    // of the data. Data that is not a string is searched in its dumped form, so key names inside
    // it do count: {"Op":"open"} is found by "op".
    const std::string shown = (message != decoded->end() && message->is_string() ? message->get<std::string>() : "") +
                              "\n" + (data != decoded->end() && !data->is_null()
                                           ? (data->is_string() ? data->get<std::string>()
                                                                : data->dump(-1, ' ', false, Json::error_handler_t::replace))
                                           : "");
    return HoldsFolded(shown, folded_, ascii_);
  }

 private:
  const LogFilter& filter_;
  // Must stay declared before ascii_, which is computed from it during construction.
  std::string folded_;
  bool ascii_;
};

// The entries array: counts every entry (that the filter lets through) and
// decodes those in the window.
Status ScanContent(Scanner& scan, std::string_view text, LogPage& page, std::size_t count,
                   const EntryFilter& filter) {
  // A null content is an empty list; Total and Entries were already reset by the caller.
  if (scan.Peek() == 'n') return scan.SkipValue() ? Status::Ok() : Status(NotALog("content"));
  if (!scan.Eat('[')) return NotALog("content ist keine Liste");
  // The empty list is handled apart because the loop demands an entry after the bracket and after
  // each comma, which also refuses a trailing comma.
  if (scan.Eat(']')) return Status::Ok();
  do {
    if (scan.Peek() != '{') return NotALog("Eintrag ist kein Objekt");
    const std::size_t start = scan.Position();
    if (!scan.SkipValue()) return NotALog("Eintrag endet nicht");
    const std::string_view raw = text.substr(start, scan.Position() - start);
    std::optional<Json> decoded;
    auto passes = filter.Passes(raw, decoded);
    if (!passes) return passes.error_value();
    // continue still evaluates the loop condition, so the comma after a rejected entry is
    // consumed. Total is not raised, which makes offsets count passing entries only.
    if (!*passes) continue;
    const std::size_t index = page.Total++;
    // Subtracting instead of adding offset and count avoids overflow for a huge count. With offset
    // 8, count 5 and ten entries, indexes 8 and 9 give 0 and 1 and are kept.
    if (index >= page.Offset && index - page.Offset < count) {
      // The filter has already parsed this entry, so its result is moved instead of parsing the
      // text again.
      if (decoded) {
        page.Entries.push_back(std::move(*decoded));
        continue;
      }
      try {
        // Entries outside the window are not parsed when no filter is active, so a malformed value
        // inside one of them goes unnoticed; only its boundaries were checked.
        page.Entries.push_back(Json::parse(raw));
      } catch (const nlohmann::json::exception& e) {
        return NotALog(e.what());
      }
    }
  } while (scan.Eat(','));
  return scan.Eat(']') ? Status::Ok() : Status(NotALog("content endet nicht"));
}

}  // namespace

Result<LogPage> ScanStoredLog(std::string_view json, std::size_t offset, std::size_t count,
                              const LogFilter& filter) {
  const EntryFilter entries(filter);
  LogPage page;
  page.Offset = offset;
  Scanner scan(json);
  if (!scan.Eat('{')) return NotALog("kein Objekt");
  // An object without keys is accepted and gives a page with empty texts and no entries.
  if (!scan.Eat('}')) {
    do {
      const auto key = scan.Text();
      if (!key || !scan.Eat(':')) return NotALog("Schlüssel erwartet");
      if (*key == "sessionId" || *key == "date") {
        const auto value = scan.Text();
        if (!value) return NotALog(*key + " ist kein Text");
        (*key == "date" ? page.Date : page.SessionID) = *value;
      } else if (*key == "name" || *key == "outcome") {
        const auto value = scan.Text();
        if (!value) return NotALog(*key + " ist kein Text");
        (*key == "name" ? page.Name : page.Outcome) = *value;
      } else if (*key == "errors") {
        page.Errors = scan.Count();
        if (!page.Errors) return NotALog("errors ist keine Zahl");
      } else if (*key == "content") {
        // Starting afresh makes the last content win if the key occurs twice, instead of adding
        // both lists together.
        page.Total = 0;
        page.Entries = Json::array();
        if (const Status content = ScanContent(scan, json, page, count, entries); !content)
          return content.error_value();
      } else if (!scan.SkipValue()) {
        return NotALog(*key + " endet nicht");
      }
    } while (scan.Eat(','));
    if (!scan.Eat('}')) return NotALog("Objekt endet nicht");
  }
  // Anything but blanks after the closing brace means the value is not a single JSON object.
  if (!scan.AtEnd()) return NotALog("Text nach dem Objekt");
  return page;
}

std::optional<std::vector<LogSummary>> GetLogSummaries(const front_door::Context& ctx,
                                                       const std::shared_ptr<DBStorage>& storage) {
  std::vector<LogSummary> list;
  const LogWalk walk = WalkStoredLogs(ctx, storage, [&](std::string_view key, std::string_view value) {
    // A count of zero keeps every entry out of the window, so the entries are counted without
    // being decoded.
    auto scanned = ScanStoredLog(value, 0, 0);
    // A damaged log is named on the console and left out of the list; false tells the walk that
    // this value failed.
    if (!scanned) {
      console::Line("Fehlerprotokoll " + std::string(key) + ": " + scanned.error());
      return false;
    }
    list.push_back({std::move(scanned->SessionID), std::move(scanned->Date), scanned->Total,
                    std::move(scanned->Name), std::move(scanned->Outcome), scanned->Errors});
    return true;
  }, LogWalkReports::kFailuresOnly);
  // A failed walk gives an empty list, which callers can tell from the absent result that means
  // there was nothing to list.
  if (walk == LogWalk::kFailed) return std::vector<LogSummary>{};
  if (list.empty()) return std::nullopt;
  NewestFirst(list);
  return list;
}

namespace {
// Hands the stored text of one log to read, inside one read transaction.
Status WithStoredLog(const std::shared_ptr<DBStorage>& storage, const std::string& sessionId,
                     const std::function<Status(std::string_view)>& read) {
  // Checked before the transaction, so a null storage or closed database yields an error value.
  if (!storage || !storage->Db) return Error::IOError(kDbNotOpenMessage);
  return storage->Db->View([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kLogsBucket);
    // A missing bucket and a missing key end in the same not-found error.
    const auto value = bucket ? bucket->GetView(sessionId) : std::nullopt;
    if (!value) return Error::NotFound("Kein Fehlerprotokoll mit der Session-ID " + sessionId);
    // The view is used within the transaction; read has to copy out whatever it wants to keep.
    return read(*value);
  });
}
}  // namespace

Result<LogPage> GetLogPage(const std::shared_ptr<DBStorage>& storage, const std::string& sessionId,
                           std::size_t offset, std::size_t count, const LogFilter& filter) {
  LogPage page;
  const Status status = WithStoredLog(storage, sessionId, [&](std::string_view text) -> Status {
    auto scanned = ScanStoredLog(text, offset, count, filter);
    if (!scanned) return scanned.error_value();
    // The page owns its strings and entries, so it can leave the transaction. It is assigned only
    // after a successful scan.
    page = std::move(*scanned);
    return Status::Ok();
  });
  if (!status) return status.error_value();
  return page;
}

Result<SessionLog> ReadStoredLog(const std::shared_ptr<DBStorage>& storage, const std::string& sessionId) {
  SessionLog log;
  const Status status = WithStoredLog(storage, sessionId, [&](std::string_view text) -> Status {
    try {
      // Unlike the page scan this parses the complete text, so a syntax error in any entry fails
      // the read.
      const auto json = nlohmann::json::parse(text);
      if (!json.is_object()) return NotALog("kein Objekt");
      log = SessionLogFromJson(json);
      return Status::Ok();
    } catch (const nlohmann::json::exception& e) {
      return NotALog(e.what());
    }
  });
  if (!status) return status.error_value();
  return log;
}

namespace {
// How the run ended, for logs that know it.
void AddOutcome(Json& out, const std::string& name, const std::string& outcome, const std::optional<std::size_t>& errors) {
  // An empty outcome marks a log without this information; the three keys are then left out
  // altogether, not written as empty.
  if (outcome.empty()) return;
  out["name"] = name;
  out["outcome"] = outcome;
  // A known outcome without a count is written as null, which keeps it apart from zero errors.
  out["errors"] = errors ? Json(*errors) : Json(nullptr);
}
}  // namespace

Json ToJson(const LogSummary& summary) {
  Json out{{"sessionId", summary.SessionID}, {"date", summary.Date}, {"entries", summary.Entries}};
  AddOutcome(out, summary.Name, summary.Outcome, summary.Errors);
  return out;
}

Json ToJson(const LogPage& page) {
  Json out{{"sessionId", page.SessionID}, {"date", page.Date}};
  AddOutcome(out, page.Name, page.Outcome, page.Errors);
  out["total"] = page.Total;
  out["offset"] = page.Offset;
  out["entries"] = page.Entries;
  return out;
}

}  // namespace brevantis
