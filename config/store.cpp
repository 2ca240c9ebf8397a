#include "config/store.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "base/read_file.hpp"
#include "base/unicode.hpp"
#include "config/secret.hpp"
#include "config/store_state.hpp"
#include "dbhandler/uuid.hpp"
#include "functions/console.hpp"
#include "functions/events.hpp"
#include "logger/local_time.hpp"

namespace brevantis::config {
namespace detail {
namespace {
std::mutex g_mutex;
State g_state;
}  // namespace

State Current() {
  std::lock_guard lock(g_mutex);
  return g_state;
}
}  // namespace detail

namespace {

using detail::State;

constexpr const char* kReadFailed = "fehler beim Lesen der Konfiguration";
constexpr const char* kBucketMissing = "bucket nicht vorhanden";
constexpr const char* kEntryMissing = "eintrag im Bucket nicht vorhanden";

struct Decoded {
  Config config;
  std::string lostPassword;  // why a protected password could not be read; empty when fine
};

// The password node of a stored or encoded configuration, if it has one.
template <class J>
J* PasswordNode(J& json) {
  if (!json.is_object()) return nullptr;
  auto settings = json.find("config");
  if (settings == json.end() || !settings->is_object()) return nullptr;
  auto conn = settings->find("FTPConn");
  if (conn == settings->end() || !conn->is_object()) return nullptr;
  auto pass = conn->find("ftppass");
  if (pass == conn->end() || !pass->is_string()) return nullptr;
  return &*pass;
}

Result<Decoded> Decode(std::string_view bytes) {
  if (bytes.empty()) return Error{"unexpected end of JSON input"};
  try {
    auto json = nlohmann::json::parse(bytes);
    Decoded out;
    if (auto* pass = PasswordNode(json)) {
      auto clear = secret::Reveal(pass->template get_ref<const std::string&>());
      if (clear) {
        *pass = *clear;
      } else {
        // Never hand out the protected bytes as if they were the password.
        *pass = "";
        out.lostPassword = clear.error();
      }
    }
    out.config = ConfigFromJson(json);
    return out;
  } catch (const nlohmann::json::exception& e) {
    return Error{e.what()};
  }
}

void TellLostPassword(const State& state, const Decoded& decoded) {
  if (decoded.lostPassword.empty()) return;
  console::Line("ftppass: " + decoded.lostPassword);
  EmitError(state.ctx, "Das FTP-Passwort der Konfiguration \"" + decoded.config.Name +
                           "\" kann nicht entschlüsselt werden und muss neu eingegeben werden.");
}

// Decodes and tells the user when a password was lost on the way.
Result<Config> DecodeWithNotice(const State& state, std::string_view bytes) {
  auto decoded = Decode(bytes);
  if (!decoded) return Error{decoded.error()};
  TellLostPassword(state, *decoded);
  return std::move(decoded->config);
}

bool NoDatabase(const State& state) {
  if (state.db()) return false;
  EmitError(state.ctx, kDbNotOpenMessage);
  return true;
}

}  // namespace

void Init(shell::Context ctx, std::shared_ptr<DBStorage> storage) {
  {
    std::lock_guard lock(detail::g_mutex);
    detail::g_state = State{std::move(ctx), std::move(storage)};
  }
  const State state = detail::Current();
  if (!state.db()) return;
  const Status status = state.db()->Update([&](kv::Tx& tx) -> Status {
    auto bucket = tx.CreateBucketIfNotExists(kConfigsBucket);
    if (!bucket) {
      EmitError(state.ctx, "error while creating bucket");
      return Error{"create bucket: " + bucket.error()};
    }
    if (*bucket == nullptr) {
      EmitError(state.ctx, "bucket not created");
      return Error{"bucket not created"};
    }
    return Status::Ok();
  });
  if (!status) console::Line(status.error());
}

Config NewConfig(const FileValues& values) {
  Config config;
  config.Settings = std::make_shared<FileValues>(values);
  config.Id = NewUUID();
  console::Line(timefmt::LogPrefix(timefmt::LocalNow()) + " NewConfig");
  return config;
}

Result<std::string> EncodeStored(const Config& config) {
  nlohmann::ordered_json json = ToJson(config);
  if (auto* pass = PasswordNode(json)) {
    auto protectedPass = secret::Protect(pass->get_ref<const std::string&>());
    if (!protectedPass) return Error{"Das FTP-Passwort kann nicht geschützt werden: " + protectedPass.error()};
    *pass = *protectedPass;
  }
  // Text that is not UTF-8 is stored with replacement characters rather than refused.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Config> NewConfigFromBytes(std::string_view bytes) { return DecodeWithNotice(detail::Current(), bytes); }

bool IngestConfig(Config config) {
  const State state = detail::Current();
  if (!state.db()) {
    console::Line(kDbNotOpenMessage);
    return false;
  }
  config.CreatedAt = timefmt::Rfc822(timefmt::LocalNow());
  auto value = EncodeStored(config);
  if (!value) {
    EmitError(state.ctx, value.error());
    return false;
  }
  const Status status = state.db()->Update([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) return Error{kv::kErrBucketNotFound};
    return bucket->Put(config.Id, *value);
  });
  if (!status) console::Line(status.error());
  return status.ok();
}

std::optional<Config> GetConfigById(std::string_view id) {
  const State state = detail::Current();
  if (NoDatabase(state)) return std::nullopt;
  std::optional<Config> result;
  const Status status = state.db()->View([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) {
      EmitError(state.ctx, kBucketMissing);
      return Status::Ok();
    }
    auto value = bucket->GetView(id);
    if (!value) {
      EmitError(state.ctx, kEntryMissing);
      return Status::Ok();
    }
    auto config = DecodeWithNotice(state, *value);
    if (!config) return Error{config.error()};
    result = std::move(*config);
    return Status::Ok();
  });
  if (!status) {
    console::Line(status.error());
    EmitError(state.ctx, kReadFailed);
    return std::nullopt;
  }
  return result;
}

std::optional<Config> GetConfig(const Config& config) { return GetConfigById(config.Id); }

std::optional<std::vector<std::optional<Config>>> GetConfigs() {
  const State state = detail::Current();
  if (NoDatabase(state)) return std::nullopt;
  std::optional<std::vector<std::optional<Config>>> list;
  const Status status = state.db()->View([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) {
      EmitError(state.ctx, kBucketMissing);
      return Status::Ok();
    }
    const Status walk = bucket->ForEach([&](std::string_view key, std::string_view value, bool isBucket) {
      if (key == kZeroId) return Status::Ok();
      if (!list) list.emplace();
      // A nested bucket holds no configuration: it decodes like an empty value.
      auto config = DecodeWithNotice(state, isBucket ? std::string_view() : value);
      if (!config) {
        console::Line("Konfiguration " + std::string(key) + ": " + config.error());
        EmitError(state.ctx, kReadFailed);
        list->push_back(std::nullopt);
      } else {
        list->push_back(std::move(*config));
      }
      return Status::Ok();
    });
    if (!walk) EmitError(state.ctx, kReadFailed);
    return Status::Ok();
  });
  if (!status) {
    console::Line(status.error());
    EmitError(state.ctx, kReadFailed);
    return std::nullopt;
  }
  return list;
}

std::vector<Config> FindConfigsByName(std::string_view name) {
  const State state = detail::Current();
  std::vector<Config> found;
  if (!state.db()) return found;
  const Status status = state.db()->View([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) return Status::Ok();
    return bucket->ForEach([&](std::string_view key, std::string_view value, bool isBucket) {
      if (key == kZeroId || isBucket) return Status::Ok();
      auto decoded = Decode(value);
      if (decoded && decoded->config.Name == name) {
        TellLostPassword(state, *decoded);
        found.push_back(std::move(decoded->config));
      }
      return Status::Ok();
    });
  });
  if (!status) console::Line(status.error());
  return found;
}

bool RemoveConfigById(std::string_view id, bool* removed) {
  if (removed) *removed = false;
  const State state = detail::Current();
  if (NoDatabase(state)) return false;
  bool deleted = false;
  const Status status = state.db()->Update([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) {
      EmitError(state.ctx, kBucketMissing);
      return Status::Ok();
    }
    auto value = bucket->GetView(id);
    if (!value || !Decode(*value)) {
      EmitError(state.ctx, kEntryMissing);
      return Status::Ok();
    }
    // Delete the entry that was asked for, whatever identifier its value names.
    const Status del = bucket->Delete(id);
    if (!del) {
      EmitError(state.ctx, kEntryMissing);
      console::Line(del.error());
      return del;
    }
    deleted = true;
    return Status::Ok();
  });
  if (!status) {
    EmitError(state.ctx, kReadFailed);
    return false;
  }
  if (removed) *removed = deleted;
  return true;
}

bool CloneConfigById(std::string_view id, std::string* newId) {
  if (newId) newId->clear();
  const State state = detail::Current();
  if (NoDatabase(state)) return false;
  std::string cloneId;
  const Status status = state.db()->Update([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) {
      EmitError(state.ctx, "Bucket nicht vorhanden");
      return Status::Ok();
    }
    auto value = bucket->Get(id);
    auto original = value ? DecodeWithNotice(state, *value) : Result<Config>(Error{"missing"});
    if (!original) {
      EmitError(state.ctx, "Eintrag im Bucket nicht vorhanden");
      return Status::Ok();
    }
    Config copy = std::move(*original);
    copy.Name += "_clone";
    copy.Id = NewUUID();
    auto encoded = EncodeStored(copy);
    if (!encoded) return Error{encoded.error()};
    const Status put = bucket->Put(copy.Id, *encoded);
    if (!put) {
      EmitError(state.ctx, "Eintrag im Bucket nicht kopiert");
      // Name and identifier only: a console line never carries the password.
      console::Line("Konfiguration \"" + copy.Name + "\" (" + copy.Id + "): " + put.error());
      return put;
    }
    cloneId = copy.Id;
    return Status::Ok();
  });
  if (!status) {
    console::Line(status.error());
    EmitError(state.ctx, "Fehler beim Kopieren der Konfiguration");
    return false;
  }
  if (newId) *newId = cloneId;
  return true;
}

namespace {

// The extension from the last dot of a file name on (".yaml"), or empty.
std::string Extension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The general configuration reader: picks the format by the extension.
std::string ReadSettingsFile(const std::filesystem::path& path, FileValues& values) {
  const std::string ext = AsciiLower(Extension(path.filename().string()));
  if (ext != ".yaml" && ext != ".yml")
    return "Unsupported Config Type \"" + (ext.empty() ? ext : ext.substr(1)) + "\"";
  // An empty file holds no settings to import: refused like an unreadable one.
  const auto text = ReadWholeFile(path.string());
  if (!text || text->empty()) return "open " + path.string() + ": nicht lesbar";
  return ReadYamlInto(*text, values);
}

}  // namespace

Status CheckFolder(const std::string& path, ImportReport* report) {
  ImportReport ignored;
  ImportReport& out = report ? *report : ignored;
  out = {};
  const State state = detail::Current();
  FileValues values = InitFV();
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  if (ec) {
    const std::string error = "open " + path + ": " + ec.message();
    EmitError(state.ctx, error);
    console::Line("Fehler beim Lesen des Konfigverzeichnisses " + error);
    return Error{error};
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  console::Line("in checkfolder");

  const auto match = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
    const std::string ext = Extension(entry.filename().string());
    return ext == ".yaml" || ext == ".yml" || ext == ".xml";
  });
  if (match == entries.end()) {
    out.reason = "keine Einstellungsdatei (.yaml, .yml, .xml) gefunden";
    return Status::Ok();
  }
  out.file = match->string();
  if (const std::string error = ReadSettingsFile(*match, values); !error.empty()) {
    console::Line(error);
    out.reason = error;
    return Status::Ok();
  }
  console::Line("Datei gefunden: " + match->string());
  Config config = NewConfig(values);
  console::Line("in newconf");
  if (GetConfig(config)) {
    EmitError(state.ctx, "konfiguration bereits vorhanden");
    return Error{"konfiguration bereits vorhanden"};
  }
  if (!IngestConfig(config)) {
    const std::string error = "Konfiguration aus " + match->filename().string() + " konnte nicht gespeichert werden";
    EmitError(state.ctx, error);
    return Error{error};
  }
  EmitError(state.ctx, "ingest Konfiguration erfolgreich");
  out.id = config.Id;
  return Status::Ok();
}

bool RunCmd(const Config& config) {
  console::Line(config.Name);
  return true;
}

}  // namespace brevantis::config
