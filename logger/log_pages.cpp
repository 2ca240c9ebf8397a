#include "logger/log_pages.hpp"

#include <cstring>

#include "core/console.hpp"
#include "logger/logs.hpp"

namespace brevantis {
namespace {

// Walks JSON text value by value without building it. It checks only the
// structure it needs to find the boundaries of values; the values it hands
// out are decoded by the JSON library, which checks them fully.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  bool AtEnd() {
    Space();
    return p_ == s_.size();
  }
  char Peek() {
    Space();
    return p_ < s_.size() ? s_[p_] : '\0';
  }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++p_;
    return true;
  }
  std::size_t Position() const { return p_; }

  // One value of any kind; false when the text ends inside it.
  bool SkipValue() {
    const char c = Peek();
    if (c == '"') return SkipString();
    if (c == '{' || c == '[') return SkipNested();
    const std::size_t start = p_;
    while (p_ < s_.size() && !std::strchr(",}] \t\r\n", s_[p_])) ++p_;
    return p_ > start;
  }

  // A string value decoded, or null (read as empty, as the log reader does).
  std::optional<std::string> Text() {
    if (Peek() == 'n') return SkipValue() ? std::optional<std::string>("") : std::nullopt;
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
  bool SkipNested() {
    int depth = 0;
    while (p_ < s_.size()) {
      const char c = s_[p_];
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

Error NotALog(std::string what) { return Error::Corruption("Kein Fehlerprotokoll: " + std::move(what)); }

// The entries array: counts every entry and decodes those in the window.
Status ScanContent(Scanner& scan, std::string_view text, LogPage& page, std::size_t count) {
  if (scan.Peek() == 'n') return scan.SkipValue() ? Status::Ok() : Status(NotALog("content"));
  if (!scan.Eat('[')) return NotALog("content ist keine Liste");
  if (scan.Eat(']')) return Status::Ok();
  do {
    if (scan.Peek() != '{') return NotALog("Eintrag ist kein Objekt");
    const std::size_t start = scan.Position();
    if (!scan.SkipValue()) return NotALog("Eintrag endet nicht");
    const std::size_t index = page.Total++;
    if (index >= page.Offset && index - page.Offset < count) {
      try {
        page.Entries.push_back(Json::parse(text.substr(start, scan.Position() - start)));
      } catch (const nlohmann::json::exception& e) {
        return NotALog(e.what());
      }
    }
  } while (scan.Eat(','));
  return scan.Eat(']') ? Status::Ok() : Status(NotALog("content endet nicht"));
}

}  // namespace

Result<LogPage> ScanStoredLog(std::string_view json, std::size_t offset, std::size_t count) {
  LogPage page;
  page.Offset = offset;
  Scanner scan(json);
  if (!scan.Eat('{')) return NotALog("kein Objekt");
  if (!scan.Eat('}')) {
    do {
      const auto key = scan.Text();
      if (!key || !scan.Eat(':')) return NotALog("Schlüssel erwartet");
      if (*key == "sessionId" || *key == "date") {
        const auto value = scan.Text();
        if (!value) return NotALog(*key + " ist kein Text");
        (*key == "date" ? page.Date : page.SessionID) = *value;
      } else if (*key == "content") {
        page.Total = 0;
        page.Entries = Json::array();
        if (const Status content = ScanContent(scan, json, page, count); !content) return content.error_value();
      } else if (!scan.SkipValue()) {
        return NotALog(*key + " endet nicht");
      }
    } while (scan.Eat(','));
    if (!scan.Eat('}')) return NotALog("Objekt endet nicht");
  }
  if (!scan.AtEnd()) return NotALog("Text nach dem Objekt");
  return page;
}

std::optional<std::vector<LogSummary>> GetLogSummaries(const front_door::Context& ctx,
                                                       const std::shared_ptr<DBStorage>& storage) {
  std::vector<LogSummary> list;
  const LogWalk walk = WalkStoredLogs(ctx, storage, [&](std::string_view key, std::string_view value) {
    auto scanned = ScanStoredLog(value, 0, 0);
    if (!scanned) {
      console::Line("Fehlerprotokoll " + std::string(key) + ": " + scanned.error());
      return false;
    }
    list.push_back({std::move(scanned->SessionID), std::move(scanned->Date), scanned->Total});
    return true;
  }, LogWalkReports::kFailuresOnly);
  if (walk == LogWalk::kFailed) return std::vector<LogSummary>{};
  if (list.empty()) return std::nullopt;
  NewestFirst(list);
  return list;
}

namespace {
// Hands the stored text of one log to read, inside one read transaction.
Status WithStoredLog(const std::shared_ptr<DBStorage>& storage, const std::string& sessionId,
                     const std::function<Status(std::string_view)>& read) {
  if (!storage || !storage->Db) return Error::IOError(kDbNotOpenMessage);
  return storage->Db->View([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kLogsBucket);
    const auto value = bucket ? bucket->GetView(sessionId) : std::nullopt;
    if (!value) return Error::NotFound("Kein Fehlerprotokoll mit der Session-ID " + sessionId);
    return read(*value);
  });
}
}  // namespace

Result<LogPage> GetLogPage(const std::shared_ptr<DBStorage>& storage, const std::string& sessionId,
                           std::size_t offset, std::size_t count) {
  LogPage page;
  const Status status = WithStoredLog(storage, sessionId, [&](std::string_view text) -> Status {
    auto scanned = ScanStoredLog(text, offset, count);
    if (!scanned) return scanned.error_value();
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

Json ToJson(const LogSummary& summary) {
  return Json{{"sessionId", summary.SessionID}, {"date", summary.Date}, {"entries", summary.Entries}};
}

Json ToJson(const LogPage& page) {
  return Json{{"sessionId", page.SessionID},
              {"date", page.Date},
              {"total", page.Total},
              {"offset", page.Offset},
              {"entries", page.Entries}};
}

}  // namespace brevantis
