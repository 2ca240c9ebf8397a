#include "logger/logs.hpp"

#include <cstdio>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "base/atomic_file.hpp"
#include "base/staged_temp.hpp"
#include "core/console.hpp"
#include "core/platform.hpp"
#include "core/events.hpp"
#include "base/local_time.hpp"
#include "types/settings/file_values.hpp"

namespace brevantis {
namespace {

constexpr const char* kReadLogsFailed = "fehler beim Lesen der Fehlerprotokolle";

// An in-memory ZIP archive; the file is written in one piece once it is complete.
class ZipBuilder {
 public:
  ZipBuilder() {
    zip_error_init(&error_);
    source_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
    if (!source_) return;
    archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error_);
    if (!archive_) {
      zip_source_free(source_);
      source_ = nullptr;
      return;
    }
    zip_source_keep(source_);  // survives zip_close so that the bytes can be read back
  }
  ~ZipBuilder() {
    if (archive_) zip_discard(archive_);
    if (source_) zip_source_free(source_);
    zip_error_fini(&error_);
  }
  ZipBuilder(const ZipBuilder&) = delete;
  ZipBuilder& operator=(const ZipBuilder&) = delete;

  bool ok() const { return archive_ != nullptr; }
  std::string Error() const { return zip_error_strerror(const_cast<zip_error_t*>(&error_)); }
  std::string ArchiveError() const { return archive_ ? zip_strerror(archive_) : Error(); }

  // Adds a Deflate-compressed entry. The bytes must stay alive until Finish.
  bool Add(const char* name, const std::string& bytes) {
    zip_source_t* data = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
    if (!data) return false;
    const zip_int64_t index = zip_file_add(archive_, name, data, ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(data);
      return false;
    }
    const auto i = static_cast<zip_uint64_t>(index);
    return zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 0) == 0;
  }

  // Compresses the entries and writes the central directory.
  Result<std::string> Finish() {
    if (zip_close(archive_) != 0) return brevantis::Error::IOError(ArchiveError());
    archive_ = nullptr;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(source_, &st) != 0 || zip_source_open(source_) != 0)
      return brevantis::Error::IOError(zip_error_strerror(zip_source_error(source_)));
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t n = zip_source_read(source_, bytes.data(), bytes.size());
    zip_source_close(source_);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
      return brevantis::Error::IOError(zip_error_strerror(zip_source_error(source_)));
    return bytes;
  }

 private:
  zip_error_t error_;
  zip_source_t* source_ = nullptr;
  zip_t* archive_ = nullptr;
};

std::size_t Le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<std::size_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::size_t Le32(const std::string& b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// The MS-DOS time and date of a session date ("2024.12.14 16:47:05", local
// time), as ZIP headers carry it; zero (no time) for a text that is not one
// or lies before 1980, which the format cannot hold.
uint32_t DosTimeOf(const std::string& date) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char tail = 0;
  if (std::sscanf(date.c_str(), "%4d.%2d.%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail) != 6)
    return 0;
  if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59)
    return 0;
  const uint32_t time = static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
  const uint32_t day16 = static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day);
  return day16 << 16 | time;
}

// libzip stamps every entry with the time it was built; an exported log's
// entries carry the time of the run instead, so the same log always gives
// the same archive. The time and date fields of every local and central
// header are set; the checksums cover only the data and stay valid.
bool SetEntryTimes(std::string& zip, uint32_t dosTime) {
  constexpr std::size_t kEndSize = 22;  // end of central directory, no comment
  if (zip.size() < kEndSize || Le32(zip, zip.size() - kEndSize) != 0x06054b50) return false;
  const std::size_t end = zip.size() - kEndSize;
  std::size_t at = Le32(zip, end + 16);
  const char stamp[4] = {static_cast<char>(dosTime & 0xff), static_cast<char>(dosTime >> 8 & 0xff),
                         static_cast<char>(dosTime >> 16 & 0xff), static_cast<char>(dosTime >> 24 & 0xff)};
  for (std::size_t i = 0, n = Le16(zip, end + 10); i < n; ++i) {
    if (at + 46 > end || Le32(zip, at) != 0x02014b50) return false;
    const std::size_t local = Le32(zip, at + 42);
    if (local + 30 > at || Le32(zip, local) != 0x04034b50) return false;
    for (std::size_t field : {at + 12, local + 10}) zip.replace(field, 4, stamp, 4);
    at += 46 + Le16(zip, at + 28) + Le16(zip, at + 30) + Le16(zip, at + 32);
  }
  return true;
}

bool ExportFailed(const front_door::Context& ctx, const std::string& line, const std::string& error) {
  Notify(ctx, error, Severity::Error);
  console::Line(line + " " + error);
  return false;
}

std::string Indent(int depth) { return std::string(static_cast<std::size_t>(depth - 1) * 2, ' '); }

Status WalkBucket(kv::Bucket& bucket, int depth, std::string& out) {
  return bucket.ForEach([&](std::string_view key, std::string_view value, bool isBucket) -> Status {
    if (isBucket) {
      console::Line(Indent(depth) + "[" + std::string(key) + "]");
      kv::Bucket* nested = bucket.GetBucket(key);
      return nested ? WalkBucket(*nested, depth + 1, out) : Status::Ok();
    }
    out += Indent(depth);
    out += key;
    out += '\n';
    out += Indent(depth);
    out += "  ";
    out += value;
    out += '\n';
    return Status::Ok();
  });
}

// "  ftppass: x" becomes "  ftppass: \"\""; any other line stays.
std::string BlankPasswordLine(const std::string& line) {
  constexpr std::string_view kKey = "ftppass";
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line.compare(at, kKey.size(), kKey) != 0) return line;
  at = line.find_first_not_of(" \t", at + kKey.size());
  if (at == std::string::npos || line[at] != ':') return line;
  return line.substr(0, at + 1) + " \"\"";
}

}  // namespace

LogWalk WalkStoredLogs(const front_door::Context& ctx, const std::shared_ptr<DBStorage>& storage,
                       const std::function<bool(std::string_view key, std::string_view value)>& visit,
                       LogWalkReports reports) {
  const bool routine = reports == LogWalkReports::kAll;
  if (routine) Notify(ctx, "Rufe derzeit Logdateien ab", Severity::Info);
  if (!storage || !storage->Db) {
    console::Line(kDbNotOpenMessage);
    Notify(ctx, kReadLogsFailed, Severity::Error);
    return LogWalk::kFailed;
  }
  bool unreadable = false;
  const Status tx = storage->Db->View([&](kv::Tx& t) -> Status {
    kv::Bucket* bucket = t.GetBucket(kLogsBucket);
    if (!bucket) {
      if (routine) Notify(ctx, "Derzeit keine Fehlerprotokolle vorhanden", Severity::Info);
      return Status::Ok();
    }
    const Status walk = bucket->ForEach([&](std::string_view key, std::string_view value, bool isBucket) {
      if (isBucket) return Status::Ok();  // not a log
      // One broken value must not hide the logs after it: skip it and go on.
      if (!visit(key, value)) unreadable = true;
      return Status::Ok();
    });
    if (!walk) {
      console::Line(walk.error());
      unreadable = true;
    }
    return Status::Ok();
  });
  if (unreadable) Notify(ctx, kReadLogsFailed, Severity::Error);
  if (!tx) {
    console::Line(tx.error());
    Notify(ctx, kReadLogsFailed, Severity::Error);
    return LogWalk::kFailed;
  }
  if (routine) Notify(ctx, "Fehlerprotokolle erfolgreich abgerufen", Severity::Success);
  return LogWalk::kDone;
}

std::optional<std::vector<SessionLog>> GetAllLogs(const front_door::Context& ctx,
                                                  const std::shared_ptr<DBStorage>& storage) {
  std::vector<SessionLog> list;
  const LogWalk walk = WalkStoredLogs(ctx, storage, [&](std::string_view key, std::string_view value) {
    try {
      const auto json = nlohmann::json::parse(value);
      if (json.is_null()) throw nlohmann::json::type_error::create(302, "log is null", &json);
      list.push_back(SessionLogFromJson(json));
      return true;
    } catch (const nlohmann::json::exception& e) {
      console::Line("Fehlerprotokoll " + std::string(key) + ": " + e.what());
      return false;
    }
  });
  if (walk == LogWalk::kFailed) return std::vector<SessionLog>{};
  if (list.empty()) return std::nullopt;
  NewestFirst(list);
  return list;
}

namespace {
std::string Neutralised(std::string name) {
  for (char& c : name) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                      c == '_' || c == '-';
    if (!keep) c = '_';
  }
  return name;
}

// Removes what killed writers left in folder: staged temporary files of
// names that begin with prefix and end with suffix, whose process is gone.
void RemoveAbandoned(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = platform::PathToUtf8(it->path().filename());
    if (!IsAbandonedTempName(name)) continue;
    // ".<target>.<pid>.<n>.tmp"
    const std::string_view rest = std::string_view(name).substr(1);
    const auto target = rest.substr(0, rest.rfind('.', rest.rfind('.', rest.rfind('.') - 1) - 1));
    std::error_code removeError;  // best effort: what stays is tried again next time
    if (target.starts_with(prefix) && target.ends_with(suffix)) std::filesystem::remove(it->path(), removeError);
  }
}
}  // namespace

std::string ArchiveName(const std::string& date) { return Neutralised(date) + ".zip"; }

std::string ArchiveName(const SessionLog& log) {
  // Two runs within one second have the same date: the session tells them apart.
  return Neutralised(log.Date) + "_" + Neutralised(log.SessionID.substr(0, 8)) + ".zip";
}

std::string ConfigWithoutPassword(const std::string& yaml) {
  try {
    const YAML::Node root = YAML::Load(yaml);
    if (!root.IsMap()) return yaml;
    const YAML::Node conn = root["ftpconn"];
    if (!conn || !conn.IsMap()) return yaml;
    const YAML::Node pass = conn["ftppass"];
    if (!pass || !pass.IsScalar() || pass.Scalar().empty()) return yaml;
    // Written by an earlier version with the password: write it anew, which
    // never includes the password.
    FileValues values = InitFV();
    if (ReadYamlInto(yaml, values).empty()) return ToYaml(values);
  } catch (const YAML::Exception&) {
    // Not YAML that any writer of this program made; empty any line that
    // looks like a password below.
  }
  std::istringstream in(yaml);
  std::string out, line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!first) out += '\n';
    first = false;
    out += BlankPasswordLine(line);
  }
  if (!yaml.empty() && yaml.back() == '\n') out += '\n';
  return out;
}

bool ExportLogs(const front_door::Context& ctx, const std::filesystem::path& home, const SessionLog& log,
                std::string* failure) {
  const std::filesystem::path folder = home / "logs";
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);  // a failure shows in the next step
  return ExportLogsTo(ctx, folder, log, failure);
}

bool ExportLogsTo(const front_door::Context& ctx, const std::filesystem::path& folder, const SessionLog& log,
                  std::string* failure) {
  const std::filesystem::path path = folder / ArchiveName(log);
  console::Line(platform::PathToUtf8(path));
  RemoveAbandoned(folder, "", ".zip");
  auto ExportFailed = [&](const front_door::Context& c, const std::string& line, const std::string& error) {
    if (failure) *failure = error;
    return ::brevantis::ExportFailed(c, line, error);
  };

  ZipBuilder zip;
  if (!zip.ok()) return ExportFailed(ctx, "Couldnt create logfile", zip.Error());
  const std::string content = ContentJson(log).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (!zip.Add("log.json", content)) return ExportFailed(ctx, "Couldnt create logfile", zip.ArchiveError());
  const std::string config = ConfigWithoutPassword(log.Config);
  if (!zip.Add("config.yaml", config)) return ExportFailed(ctx, "Couldnt create config file", zip.ArchiveError());
  auto bytes = zip.Finish();
  if (!bytes) return ExportFailed(ctx, "Couldnt copy log content", bytes.error());
  if (!SetEntryTimes(*bytes, DosTimeOf(log.Date))) return ExportFailed(ctx, "Couldnt copy log content", "unerwarteter ZIP-Aufbau");
  // Replaced by rename: an archive from an earlier export is never half
  // overwritten, and a symbolic link at the name is replaced, not followed.
  if (auto written = WriteFileAtomically(platform::PathToUtf8(path), *bytes, Durability::Cached); !written)
    return ExportFailed(ctx, "Couldnt create logfile-archive", written.error());

  Notify(ctx, "Logarchiv wurde nach " + platform::PathToUtf8(path) + " geschrieben.", Severity::Success);
  return true;
}

Result<std::string> DumpText(kv::DB& db) {
  std::string out;
  const Status status = db.View([&](kv::Tx& tx) -> Status {
    return tx.ForEach([&](std::string_view name, kv::Bucket& bucket) -> Status {
      console::Line("[" + std::string(name) + "]");
      return WalkBucket(bucket, 2, out);
    });
  });
  if (!status) return status.error_value();
  return out;
}

Status DumpDB(const front_door::Context& ctx, const std::shared_ptr<DBStorage>& storage,
              const std::filesystem::path& folder, std::filesystem::path* written) {
  if (!storage || !storage->Db) {
    Notify(ctx, kDbNotOpenMessage, Severity::Error);
    return Error::IOError(kDbNotOpenMessage);
  }
  auto text = DumpText(*storage->Db);
  if (!text) {
    Notify(ctx, text.error(), Severity::Error);
    return text.error_value();
  }
  const std::string stamp = "dump_" + timefmt::FileStamp(timefmt::LocalNow());
  Notify(ctx, "Datenbankexport wird erstellt", Severity::Info);
  EmitProgress(ctx, 0, 0, 0, 0, "Daten werden verarbeitet... bitte warten");

  std::string name = stamp + ".json";
  std::filesystem::path path = folder / name;
  std::string failure;
  RemoveAbandoned(folder, "dump_", ".json");
  // The dump holds every stored value: readable by its owner only. It is
  // staged and put in place whole (a failed dump leaves no truncated file),
  // and never over something already at its name, a planted link included:
  // a second dump within the same second takes the next free name.
  for (int attempt = 1;; ++attempt) {
    auto staged = StageFile(platform::PathToUtf8(path), *text, Durability::Cached, FileMode::Exactly(0600));
    if (!staged) {
      failure = staged.error();
      break;
    }
    const Status placed = CommitFileIfAbsent(*staged, Durability::Cached);
    if (placed) break;
    if (!placed.IsExists() || attempt == 100) {
      failure = placed.IsExists() ? name + " gibt es schon" : placed.error();
      break;
    }
    name = stamp + "_" + std::to_string(attempt + 1) + ".json";
    path = folder / name;
  }
  if (!failure.empty()) {
    EmitProgressReset(ctx);
    Notify(ctx, failure, Severity::Error);
    return Error::IOError(failure);
  }
  Notify(ctx, "Datenbankexport wurde erstellt", Severity::Success);
  EmitProgressReset(ctx);
  console::Line("Dumped to " + name);
  if (written) *written = path;
  return Status::Ok();
}

}  // namespace brevantis
