#include "logger/session_log.hpp"


#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/huge_pages.hpp"
#include "core/platform.hpp"
#include "appdb/uuid.hpp"
#include "base/local_time.hpp"

namespace brevantis {

Json ErrorData(const Error& error) { return Json{{"error", error.message}}; }

SessionLog::SessionLog(const SessionLog& other) {
  std::lock_guard lock(other.mutex_);
  SessionID = other.SessionID;
  Date = other.Date;
  Config = other.Config;
  ConfigName = other.ConfigName;
  Outcome = other.Outcome;
  errors_ = other.errors_;
  DBHandler = other.DBHandler;
  entries_ = other.AllEntries();
}

SessionLog& SessionLog::operator=(const SessionLog& other) {
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  SessionID = other.SessionID;
  Date = other.Date;
  Config = other.Config;
  ConfigName = other.ConfigName;
  Outcome = other.Outcome;
  errors_ = other.errors_;
  DBHandler = other.DBHandler;
  entries_ = other.AllEntries();
  if (spill_.file) std::fclose(spill_.file);
  spill_.file = nullptr;
  spill_.size = 0;
  spill_.failed = false;
  return *this;
}

SessionLog::SpillFile::~SpillFile() {
  if (file) std::fclose(file);
}

namespace {
// Printable ASCII without quotes or backslashes is its own JSON text and is
// copied as it is; anything else goes through the library's encoder. Bytes
// that are not UTF-8 (a file name from an old system, say) become U+FFFD:
// refusing them would lose the whole log.
void AppendJsonString(std::string& out, const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
  });
  if (!plain) {
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void AppendJsonValue(std::string& out, const Json& value) {
  if (value.is_string())
    AppendJsonString(out, value.get_ref<const std::string&>());
  else
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One entry in its stored form.
void AppendEntry(std::string& out, const LogEntry& entry) {
  out += "{\"logLevel\":";
  AppendJsonString(out, entry.Level);
  out += ",\"message\":";
  AppendJsonString(out, entry.Message);
  out += ",\"data\":";
  if (entry.Data)
    AppendJsonValue(out, *entry.Data);
  else
    out += "null";
  out += '}';
}
}  // namespace

void SessionLog::AppendEncoded(const LogEntry& entry) {
  if (entry.Level == kLevelError) ++errors_;
  if (!entries_) entries_.emplace();
  if (!entries_->empty() || spill_.size > 0) entries_->push_back(',');
  AppendEntry(*entries_, entry);
  SpillIfFull();
}

void SessionLog::AddContent(const Level& level, std::string message, std::optional<Json> data) {
  // Encoded before the lock is taken: the transfer thread appends too.
  std::string encoded;
  AppendEntry(encoded, LogEntry{level, std::move(message), std::move(data)});
  std::lock_guard lock(mutex_);
  if (level == kLevelError) ++errors_;
  if (!entries_) entries_.emplace();
  if (!entries_->empty() || spill_.size > 0) entries_->push_back(',');
  *entries_ += encoded;
  SpillIfFull();
}

namespace {
// Entries held in memory before they go to the spill file: large enough
// that a short run never makes one, small beside what a long run logs.
constexpr size_t kSpillPiece = 1 << 20;
}  // namespace

void SessionLog::SpillIfFull() {
  if (!entries_ || entries_->size() < kSpillPiece || spill_.failed) return;
  // Created by the system under a name no one else can take, readable by
  // this user only, and gone with the process.
  if (!spill_.file) spill_.file = platform::AnonymousTempFile();
  if (!spill_.file) {
    spill_.failed = true;
    return;
  }
  if (!platform::WriteAt(platform::NativeOf(spill_.file), entries_->data(), entries_->size(), spill_.size)) {
    // A full disk, say: the entries stay in memory, and what was written
    // of them lies beyond spill_.size, where nothing is read.
    spill_.failed = true;
    return;
  }
  spill_.size += entries_->size();
  entries_->clear();
}

Status SessionLog::AppendAllEntries(std::string& out) const {
  if (spill_.size > 0) {
    const size_t start = out.size();
    out.resize(start + spill_.size);
    auto read = platform::ReadAt(platform::NativeOf(spill_.file), out.data() + start, spill_.size, 0);
    if (!read || *read != spill_.size) {
      out.resize(start);
      const std::string& message = read ? std::strerror(EIO) : read.error_value().message;
      const auto colon = message.find(": ");
      return Error::IOError("Protokoll konnte nicht gelesen werden: " +
                            (colon == std::string::npos ? message : message.substr(colon + 2)));
    }
  }
  if (entries_) out += *entries_;
  return Status::Ok();
}

std::optional<std::string> SessionLog::AllEntries() const {
  if (!entries_) return std::nullopt;
  if (spill_.size == 0) return *entries_;
  std::string all;
  all.reserve(spill_.size + entries_->size());
  if (!AppendAllEntries(all)) {
    // The older entries are lost with the temporary file; the newer ones,
    // without the separator that joined them to those, still form a list.
    std::string rest = *entries_;
    if (rest.starts_with(',')) rest.erase(0, 1);
    return rest;
  }
  return all;
}

namespace {
// The entries of the stored form, read back.
std::vector<LogEntry> DecodeEntries(const std::string& entries) {
  std::vector<LogEntry> out;
  const Json list = Json::parse("[" + entries + "]");
  out.reserve(list.size());
  for (const auto& item : list) {
    LogEntry entry;
    entry.Level = item.at("logLevel").get<std::string>();
    entry.Message = item.at("message").get<std::string>();
    if (const auto& data = item.at("data"); !data.is_null()) entry.Data = data;
    out.push_back(std::move(entry));
  }
  return out;
}
}  // namespace

std::vector<LogEntry> SessionLog::GetContent() const {
  std::lock_guard lock(mutex_);
  const auto entries = AllEntries();
  if (!entries) return {};
  return DecodeEntries(*entries);
}

// The entries are kept in their stored form, so the whole log is the header,
// the entries and the footer: one allocation of the final size. The bytes are
// those of ToJson().dump().
Result<std::string> SessionLog::Marschall() const {
  std::lock_guard lock(mutex_);
  // Head and tail first: escaped, they are longer than their texts, and an
  // estimate that falls short would copy the whole log once more.
  std::string head = "{\"sessionId\":";
  AppendJsonString(head, SessionID);
  head += ",\"date\":";
  AppendJsonString(head, Date);
  if (!Outcome.empty()) {
    head += ",\"name\":";
    AppendJsonString(head, ConfigName);
    head += ",\"outcome\":";
    AppendJsonString(head, Outcome);
    head += ",\"errors\":" + std::to_string(errors_);
  }
  head += ",\"content\":";
  std::string tail = ",\"config\":";
  AppendJsonString(tail, Config);
  tail += '}';
  std::string out;
  out.reserve(head.size() + 2 + spill_.size + (entries_ ? entries_->size() : 0) + tail.size());
  PreferHugePages(out.data(), out.capacity());  // a long run's log is tens of MB
  out += head;
  if (!entries_) {
    out += "null";
  } else {
    out += '[';
    if (auto read = AppendAllEntries(out); !read) return read.error_value();
    out += ']';
  }
  out += tail;
  return out;
}

size_t SessionLog::Errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

void SessionLog::SetDBStorage(std::shared_ptr<DBStorage> storage) { DBHandler = std::move(storage); }

Status SessionLog::PrepareDB() const {
  if (!DBHandler || !DBHandler->Db) return Error::IOError(kDbNotOpenMessage);
  return DBHandler->Db->Update([](kv::Tx& tx) -> Status {
    auto bucket = tx.CreateBucketIfNotExists(kLogsBucket);
    if (!bucket) return Error::IOError("create bucket: " + bucket.error());
    if (*bucket == nullptr) return Error::IOError("bucket not created");
    return Status::Ok();
  });
}

Status SessionLog::WriteDB() const {
  if (!DBHandler || !DBHandler->Db) return Error::IOError(kDbNotOpenMessage);
  return DBHandler->Db->Update([this](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kLogsBucket);
    if (bucket == nullptr) return Error::NotFound("Bucket \"logs\" nicht vorhanden");
    auto json = Marschall();
    if (!json) return json.error_value();
    return bucket->PutOwned(SessionID, std::move(*json));
  });
}

SessionLog NewSessionLog(const std::string& sessionId) {
  SessionLog log;
  log.SessionID = sessionId;
  log.Date = timefmt::SessionDate(timefmt::LocalNow());
  return log;
}

namespace logger {
std::shared_ptr<SessionLog> Init() { return std::make_shared<SessionLog>(NewSessionLog(NewUUID())); }
}  // namespace logger

Status WriteDB(const std::shared_ptr<SessionLog>& log) {
  if (!log) return Status::Ok();
  return log->WriteDB();
}

Json ToJson(const LogEntry& entry) {
  Json out = Json::object();
  out["logLevel"] = entry.Level;
  out["message"] = entry.Message;
  out["data"] = entry.Data ? *entry.Data : Json(nullptr);
  return out;
}

namespace {
Json EntriesJson(const std::optional<std::string>& entries) {
  if (!entries) return nullptr;
  return Json::parse("[" + *entries + "]");
}

std::string TextField(const nlohmann::json& in, const char* key) {
  auto it = in.find(key);
  if (it == in.end() || it->is_null()) return {};
  return it->get<std::string>();
}
}  // namespace

Json ContentJson(const SessionLog& log) {
  std::lock_guard lock(log.mutex_);
  return EntriesJson(log.AllEntries());
}

Json ToJson(const SessionLog& log) {
  std::lock_guard lock(log.mutex_);
  Json out = Json::object();
  out["sessionId"] = log.SessionID;
  out["date"] = log.Date;
  if (!log.Outcome.empty()) {
    out["name"] = log.ConfigName;
    out["outcome"] = log.Outcome;
    out["errors"] = log.errors_;
  }
  out["content"] = EntriesJson(log.AllEntries());
  out["config"] = log.Config;
  return out;
}

SessionLog SessionLogFromJson(const nlohmann::json& in) {
  if (!in.is_object()) throw nlohmann::json::type_error::create(302, "SessionLog must be an object", &in);
  SessionLog log;
  log.SessionID = TextField(in, "sessionId");
  log.Date = TextField(in, "date");
  log.Config = TextField(in, "config");
  log.ConfigName = TextField(in, "name");
  log.Outcome = TextField(in, "outcome");
  if (auto it = in.find("content"); it != in.end() && !it->is_null()) {
    if (!it->is_array()) throw nlohmann::json::type_error::create(302, "content must be an array", &*it);
    log.entries_.emplace();  // an empty list stays a list
    for (const auto& item : *it) {
      if (!item.is_object()) throw nlohmann::json::type_error::create(302, "entry must be an object", &item);
      LogEntry entry;
      entry.Level = TextField(item, "logLevel");
      entry.Message = TextField(item, "message");
      if (auto data = item.find("data"); data != item.end() && !data->is_null()) entry.Data = Json(*data);
      log.AppendEncoded(entry);
    }
  }
  return log;
}

}  // namespace brevantis
