#include "config/store.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

#include "base/read_file.hpp"
#include "base/unicode.hpp"
#include "config/raw_json.hpp"
#include "config/secret.hpp"
#include "appdb/uuid.hpp"
#include "core/console.hpp"
#include "core/events.hpp"
#include "base/local_time.hpp"

namespace brevantis::config {
namespace {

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

// The identifier a stored or encoded configuration names itself by; its
// password is bound to it.
template <class J>
std::string IdOf(const J& json) {
  if (!json.is_object()) return {};
  auto id = json.find("id");
  return id != json.end() && id->is_string() ? id->template get<std::string>() : std::string();
}

// Reveals the password of a decoded value and makes the configuration of it.
Result<Decoded> DecodeJson(nlohmann::json& json) {
  try {
    Decoded out;
    if (auto* pass = PasswordNode(json)) {
      auto clear = secret::Reveal(pass->template get_ref<const std::string&>(), IdOf(json));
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
    return Error::Corruption(e.what());
  }
}

Result<Decoded> Decode(std::string_view bytes) {
  if (bytes.empty()) return Error::Corruption("unexpected end of JSON input");
  try {
    auto json = nlohmann::json::parse(bytes);
    return DecodeJson(json);
  } catch (const nlohmann::json::exception& e) {
    return Error::Corruption(e.what());
  }
}

// A JSON text of a stored value that is small: everything but the finding aid.
Result<nlohmann::json> ParseSmall(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return Error::Corruption("Der gespeicherte Wert ist kein gültiges JSON");
  return json;
}

// Decodes a stored value without its finding-aid text: the members are
// split first, and "ead" (the one that can be hundreds of megabytes) is only
// looked at, never copied. *hasText tells whether it holds a text.
Result<Decoded> DecodeWithoutText(std::string_view bytes, bool* hasText) {
  *hasText = false;
  auto members = RawMembers(bytes);
  if (!members) return members.error_value();
  nlohmann::json json = nlohmann::json::object();
  for (const auto& member : *members) {
    if (member.key != "config" || member.value.empty() || member.value.front() != '{') {
      auto value = ParseSmall(member.value);
      if (!value) return value.error_value();
      json[member.key] = std::move(*value);
      continue;
    }
    auto settings = RawMembers(member.value);
    if (!settings) return settings.error_value();
    nlohmann::json values = nlohmann::json::object();
    for (const auto& setting : *settings) {
      if (setting.key == "ead") {
        // A string that holds more than its two quotes holds a text.
        *hasText = setting.value.size() > 2 && setting.value.front() == '"';
        continue;
      }
      auto value = ParseSmall(setting.value);
      if (!value) return value.error_value();
      values[setting.key] = std::move(*value);
    }
    json[member.key] = std::move(values);
  }
  return DecodeJson(json);
}

// The text of a stored value's "config" member with its password protected
// again for the configuration newId (a protected password is bound to the
// identifier of the configuration that holds it); every other setting's
// text, the finding aid's above all, stays as it stands.
Result<std::string> RebindPassword(std::string_view settingsText, const std::string& oldId, const std::string& newId) {
  if (settingsText.empty() || settingsText.front() != '{') return std::string(settingsText);
  auto settings = RawMembers(settingsText);
  if (!settings) return settings.error_value();
  std::string out = "{";
  for (const auto& setting : *settings) {
    if (out.size() > 1) out += ',';
    out += nlohmann::json(setting.key).dump();
    out += ':';
    if (setting.key != "FTPConn") {
      out += setting.value;
      continue;
    }
    auto conn = ParseSmall(setting.value);
    if (!conn) return conn.error_value();
    auto pass = conn->is_object() ? conn->find("ftppass") : conn->end();
    if (pass != conn->end() && pass->is_string() && secret::IsProtected(pass->get<std::string>())) {
      auto clear = secret::Reveal(pass->get<std::string>(), oldId);
      if (!clear) return clear.error_value();
      auto again = secret::Protect(*clear, newId);
      if (!again) return again.error_value();
      *pass = *again;
    }
    out += conn->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  out += '}';
  return out;
}

// A stored value with the members "name" and "id" set anew and every other
// member's text as it stands (the password protected again for the new
// identifier); fails when the value lacks either.
Result<std::string> RenamedCopy(std::string_view bytes, const std::string& name, const std::string& id) {
  auto members = RawMembers(bytes);
  if (!members) return members.error_value();
  const RawMember* oldId = FindMember(*members, "id");
  if (!FindMember(*members, "name") || !oldId) return Error::Corruption("name or id missing");
  auto oldIdJson = ParseSmall(oldId->value);
  if (!oldIdJson) return oldIdJson.error_value();
  const std::string previousId = oldIdJson->is_string() ? oldIdJson->get<std::string>() : std::string();
  std::string out;
  out.reserve(bytes.size() + name.size() + id.size() + 16);
  out += '{';
  for (const auto& member : *members) {
    if (out.size() > 1) out += ',';
    out += nlohmann::json(member.key).dump();
    out += ':';
    if (member.key == "name") {
      out += nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else if (member.key == "id") {
      out += nlohmann::json(id).dump();
    } else if (member.key == "config") {
      auto settings = RebindPassword(member.value, previousId, id);
      if (!settings) return settings.error_value();
      out += *settings;
    } else {
      out += member.value;
    }
  }
  out += '}';
  return out;
}

// The finding-aid text of a stored value: only its own member is decoded.
Result<std::string> TextOf(std::string_view bytes) {
  auto members = RawMembers(bytes);
  if (!members) return members.error_value();
  const RawMember* settings = FindMember(*members, "config");
  if (!settings || settings->value.empty() || settings->value.front() != '{') return std::string();
  auto values = RawMembers(settings->value);
  if (!values) return values.error_value();
  const RawMember* ead = FindMember(*values, "ead");
  if (!ead || ead->value.empty() || ead->value.front() != '"') return std::string();
  return UnescapeString(ead->value);
}

void TellLostPassword(const front_door::Context& notices, const Decoded& decoded) {
  if (decoded.lostPassword.empty()) return;
  console::Line("ftppass: " + decoded.lostPassword);
  Notify(notices, "Das FTP-Passwort der Konfiguration \"" + decoded.config.Name +
                           "\" kann nicht entschlüsselt werden und muss neu eingegeben werden.", Severity::Warning);
}

// Decodes and tells the user when a password was lost on the way.
Result<Config> DecodeWithNotice(const front_door::Context& notices, std::string_view bytes) {
  auto decoded = Decode(bytes);
  if (!decoded) return decoded.error_value();
  TellLostPassword(notices, *decoded);
  return std::move(decoded->config);
}

}  // namespace

bool Store::NoDatabase() const {
  if (db()) return false;
  Notify(notices_, kDbNotOpenMessage, Severity::Error);
  return true;
}

void Store::Prepare() const {
  if (!db()) return;
  const Status status = db()->Update([&](kv::Tx& tx) -> Status {
    auto bucket = tx.CreateBucketIfNotExists(kConfigsBucket);
    if (!bucket) {
      Notify(notices_, "error while creating bucket", Severity::Error);
      return Error::IOError("create bucket: " + bucket.error());
    }
    if (*bucket == nullptr) {
      Notify(notices_, "bucket not created", Severity::Error);
      return Error::IOError("bucket not created");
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

namespace {

// The stored form of a configuration's JSON tree, the password protected.
// The value is written into one buffer reserved for it: a finding-aid text
// of hundreds of megabytes would otherwise be copied again at every growth.
Result<std::string> EncodeTree(nlohmann::ordered_json json, std::size_t textSize) {
  if (auto* pass = PasswordNode(json)) {
    auto protectedPass = secret::Protect(pass->get_ref<const std::string&>(), IdOf(json));
    if (!protectedPass) return Error::IOError("Das FTP-Passwort kann nicht geschützt werden: " + protectedPass.error());
    *pass = *protectedPass;
  }
  std::string out;
  // Escaping adds a character for each quote and line break of the XML.
  out.reserve(textSize + textSize / 8 + 16384);
  // Text that is not UTF-8 is stored with replacement characters rather than refused.
  nlohmann::detail::serializer<nlohmann::ordered_json> serializer(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ', nlohmann::json::error_handler_t::replace);
  serializer.dump(json, false, false, 0);
  return out;
}

// Like EncodeStored, for a configuration handed over: a finding-aid text
// that no other record shares is moved into the tree instead of copied.
Result<std::string> EncodeStoredTaking(Config config) {
  const std::size_t textSize = config.Settings ? config.Settings->EAD.size() : 0;
  if (!config.Settings || config.Settings.use_count() != 1) return EncodeTree(ToJson(config), textSize);
  std::string text = std::exchange(config.Settings->EAD, std::string());
  nlohmann::ordered_json json = ToJson(config);
  json["config"]["ead"] = std::move(text);
  return EncodeTree(std::move(json), textSize);
}

}  // namespace

Result<std::string> EncodeStored(const Config& config) {
  return EncodeTree(ToJson(config), config.Settings ? config.Settings->EAD.size() : 0);
}

Result<Config> DecodeStored(std::string_view bytes) {
  auto decoded = Decode(bytes);
  if (!decoded) return decoded.error_value();
  return std::move(decoded->config);
}

Result<Config> Store::NewConfigFromBytes(std::string_view bytes) const { return DecodeWithNotice(notices_, bytes); }

Status Store::StoreConfig(Config config) const {
  if (!db()) return Error::IOError(kDbNotOpenMessage);
  config.CreatedAt = timefmt::Rfc822(timefmt::LocalNow());
  const std::string id = config.Id;
  auto value = EncodeStoredTaking(std::move(config));
  if (!value) {
    Notify(notices_, value.error(), Severity::Error);
    return value.error_value();
  }
  return db()->Update([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) return Error::NotFound(kv::kErrBucketNotFound);
    return bucket->PutOwned(id, std::move(*value));
  });
}

Status Store::ReadConfigs(const std::function<Status(kv::Bucket&)>& read) const {
  const Status status = db()->View([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) {
      Notify(notices_, kBucketMissing, Severity::Error);
      return Status::Ok();
    }
    return read(*bucket);
  });
  if (!status) {
    console::Line(status.error());
    Notify(notices_, kReadFailed, Severity::Error);
  }
  return status;
}

std::optional<Config> Store::GetConfigById(std::string_view id) const {
  if (NoDatabase()) return std::nullopt;
  std::optional<Config> result;
  const Status read = ReadConfigs([&](kv::Bucket& bucket) -> Status {
    auto value = bucket.GetView(id);
    if (!value) {
      Notify(notices_, kEntryMissing, Severity::Error);
      return Status::Ok();
    }
    auto config = DecodeWithNotice(notices_, *value);
    if (!config) return config.error_value();
    result = std::move(*config);
    return Status::Ok();
  });
  if (!read) return std::nullopt;
  return result;
}

std::optional<Config> Store::GetConfig(const Config& config) const { return GetConfigById(config.Id); }

std::optional<std::vector<std::optional<Config>>> Store::GetConfigs() const {
  if (NoDatabase()) return std::nullopt;
  std::optional<std::vector<std::optional<Config>>> list;
  const Status read = ReadConfigs([&](kv::Bucket& bucket) -> Status {
    const Status walk = bucket.ForEach([&](std::string_view key, std::string_view value, bool isBucket) {
      if (key == kZeroId) return Status::Ok();
      if (!list) list.emplace();
      // A nested bucket holds no configuration: it decodes like an empty value.
      auto config = DecodeWithNotice(notices_, isBucket ? std::string_view() : value);
      if (!config) {
        console::Line("Konfiguration " + std::string(key) + ": " + config.error());
        Notify(notices_, kReadFailed, Severity::Error);
        list->push_back(std::nullopt);
      } else {
        list->push_back(std::move(*config));
      }
      return Status::Ok();
    });
    if (!walk) Notify(notices_, kReadFailed, Severity::Error);
    return Status::Ok();
  });
  if (!read) return std::nullopt;
  return list;
}

std::optional<std::vector<ConfigSummary>> Store::GetConfigSummaries() const {
  if (NoDatabase()) return std::nullopt;
  std::vector<ConfigSummary> list;
  const Status read = ReadConfigs([&](kv::Bucket& bucket) -> Status {
    // The values are views into the file: only name and time are decoded.
    return bucket.ForEach([&](std::string_view key, std::string_view value, bool isBucket) {
      if (key == kZeroId || isBucket) return Status::Ok();
      auto members = RawMembers(value);
      if (!members) {
        console::Line("Konfiguration " + std::string(key) + ": " + members.error());
        Notify(notices_, kReadFailed, Severity::Error);
        return Status::Ok();
      }
      ConfigSummary summary{std::string(key), {}, {}};
      auto text = [&](std::string_view name, std::string& out) {
        const RawMember* member = FindMember(*members, name);
        if (!member) return;
        auto json = ParseSmall(member->value);
        if (json && json->is_string()) out = json->get<std::string>();
      };
      text("name", summary.Name);
      text("created_at", summary.CreatedAt);
      list.push_back(std::move(summary));
      return Status::Ok();
    });
  });
  if (!read) return std::nullopt;
  return list;
}

namespace {
Error NoSuchConfig(std::string_view id) {
  return Error::NotFound("Keine Konfiguration mit der ID „" + std::string(id) + "“");
}
}  // namespace

Status Store::ReadStoredValue(std::string_view id, const std::function<Status(std::string_view)>& read) const {
  if (!db()) return Error::IOError(kDbNotOpenMessage);
  return db()->View([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    auto value = bucket ? bucket->GetView(id) : std::nullopt;
    if (!value) return NoSuchConfig(id);
    return read(*value);
  });
}

Result<Config> Store::GetConfigWithoutText(std::string_view id, bool* hasText) const {
  *hasText = false;
  std::optional<Decoded> found;
  const Status status = ReadStoredValue(id, [&](std::string_view value) -> Status {
    auto decoded = DecodeWithoutText(value, hasText);
    if (!decoded) return Error::Corruption(std::string(kReadFailed) + ": " + decoded.error());
    found = std::move(*decoded);
    return Status::Ok();
  });
  if (!status) return status.error_value();
  TellLostPassword(notices_, *found);
  return std::move(found->config);
}

Result<std::string> Store::GetStoredText(std::string_view id) const {
  std::string text;
  const Status status = ReadStoredValue(id, [&](std::string_view value) -> Status {
    auto stored = TextOf(value);
    if (!stored) return Error::Corruption(std::string(kReadFailed) + ": " + stored.error());
    text = std::move(*stored);
    return Status::Ok();
  });
  if (!status) return status.error_value();
  return text;
}

Result<std::string> Store::StoredPassword(std::string_view id) const {
  std::string password;
  const Status status = ReadStoredValue(id, [&](std::string_view value) -> Status {
    bool hasText = false;
    auto decoded = DecodeWithoutText(value, &hasText);
    if (!decoded) return Error::Corruption(std::string(kReadFailed) + ": " + decoded.error());
    if (!decoded->lostPassword.empty())
      return Error::Corruption("Das FTP-Passwort der Konfiguration \"" + decoded->config.Name +
                               "\" kann nicht entschlüsselt werden und muss neu eingegeben werden.");
    const auto& settings = decoded->config.Settings;
    if (settings && settings->Connection) password = settings->Connection->FTPPass;
    return Status::Ok();
  });
  if (!status) return status.error_value();
  return password;
}

Result<std::string> Store::ResolveId(std::string_view text) const {
  if (!db()) return Error::IOError(kDbNotOpenMessage);
  std::vector<std::pair<std::string, std::string>> candidates;  // identifier, name
  bool exact = false;
  const Status status = db()->View([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) return Status::Ok();
    return bucket->ForEach([&](std::string_view key, std::string_view value, bool isBucket) {
      if (exact || key == kZeroId || isBucket) return Status::Ok();
      if (key == text) {
        exact = true;
        candidates = {{std::string(key), ""}};
        return Status::Ok();
      }
      // Only the name is needed: no password is revealed for the look-up.
      const auto json = nlohmann::json::parse(value, nullptr, false);
      const auto found = json.is_object() ? json.find("name") : json.end();
      const std::string name = found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
      const bool prefix = text.size() >= kMinIdPrefix && key.substr(0, text.size()) == text;
      if (prefix || (!text.empty() && name == text)) candidates.emplace_back(key, name);
      return Status::Ok();
    });
  });
  if (!status) return status.error_value();
  if (candidates.size() == 1) return candidates.front().first;
  const std::string quoted = "„" + std::string(text) + "“";
  if (candidates.empty())
    return Error::NotFound("Keine Konfiguration mit der ID, dem ID-Anfang oder dem Namen " + quoted);
  std::string list;
  for (const auto& [id, name] : candidates) list += "\n  " + id + (name.empty() ? "" : "  " + name);
  return Error::InvalidArgument(quoted + " passt auf mehrere Konfigurationen; bitte die ID angeben:" + list);
}

Status Store::RenameConfigById(std::string_view id, const std::string& name) const {
  if (NoDatabase()) return Error::IOError(kDbNotOpenMessage);
  bool renamed = false;
  const Status status = db()->Update([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) return Status::Ok();
    auto value = bucket->Get(id);
    if (!value) return Status::Ok();
    auto config = Decode(*value);
    if (!config) return config.error_value();
    // A password that could not be revealed would be stored empty: keep the
    // stored bytes instead of losing it.
    if (!config->lostPassword.empty())
      return Error::Corruption("Das FTP-Passwort der Konfiguration kann nicht entschlüsselt werden; nichts geändert");
    config->config.Name = name;
    auto encoded = EncodeStored(config->config);
    if (!encoded) return encoded.error_value();
    if (Status put = bucket->PutOwned(id, std::move(*encoded)); !put) return put;
    renamed = true;
    return Status::Ok();
  });
  if (!status) {
    Notify(notices_, status.error(), Severity::Error);
    return status;
  }
  if (!renamed) {
    Notify(notices_, kEntryMissing, Severity::Error);
    return Error::NotFound(kEntryMissing);
  }
  return Status::Ok();
}

Result<bool> Store::RemoveConfigById(std::string_view id) const {
  if (NoDatabase()) return Error::IOError(kDbNotOpenMessage);
  bool deleted = false;
  const Status status = db()->Update([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) {
      Notify(notices_, kBucketMissing, Severity::Error);
      return Status::Ok();
    }
    // Only whether the value is a stored object matters here: a finding aid
    // of hundreds of megabytes is not decoded to be deleted.
    auto value = bucket->GetView(id);
    if (!value || !RawMembers(*value)) {
      Notify(notices_, kEntryMissing, Severity::Error);
      return Status::Ok();
    }
    // Delete the entry that was asked for, whatever identifier its value names.
    const Status del = bucket->Delete(id);
    if (!del) {
      Notify(notices_, kEntryMissing, Severity::Error);
      console::Line(del.error());
      return del;
    }
    deleted = true;
    return Status::Ok();
  });
  if (!status) {
    Notify(notices_, kReadFailed, Severity::Error);
    return status.error_value();
  }
  return deleted;
}

Result<std::string> Store::CloneConfigById(std::string_view id) const {
  if (NoDatabase()) return Error::IOError(kDbNotOpenMessage);
  std::string cloneId;
  const Status status = db()->Update([&](kv::Tx& tx) -> Status {
    kv::Bucket* bucket = tx.GetBucket(kConfigsBucket);
    if (!bucket) {
      Notify(notices_, "Bucket nicht vorhanden", Severity::Error);
      return Status::Ok();
    }
    // Read in place: everything below uses it before the copy is stored.
    auto value = bucket->GetView(id);
    bool hasText = false;
    auto original = value ? DecodeWithoutText(*value, &hasText) : Result<Decoded>(Error::NotFound("missing"));
    if (!original) {
      Notify(notices_, "Eintrag im Bucket nicht vorhanden", Severity::Error);
      return Status::Ok();
    }
    Config copy;
    copy.Name = original->config.Name + "_clone";
    copy.Id = NewUUID();
    // The copy is the stored value with its name and identifier replaced: a
    // finding aid of hundreds of megabytes is neither decoded nor encoded
    // again, and the protected password stays as it is. A password that
    // cannot be revealed is cloned the old way (empty, with the notice).
    auto encoded = original->lostPassword.empty() ? RenamedCopy(*value, copy.Name, copy.Id)
                                                  : Result<std::string>(Error::NotFound("password"));
    if (!encoded) {
      auto full = DecodeWithNotice(notices_, *value);
      if (!full) return full.error_value();
      full->Name = copy.Name;
      full->Id = copy.Id;
      encoded = EncodeStored(*full);
    }
    if (!encoded) return encoded.error_value();
    const Status put = bucket->PutOwned(copy.Id, std::move(*encoded));
    if (!put) {
      Notify(notices_, "Eintrag im Bucket nicht kopiert", Severity::Error);
      // Name and identifier only: a console line never carries the password.
      console::Line("Konfiguration \"" + copy.Name + "\" (" + copy.Id + "): " + put.error());
      return put;
    }
    cloneId = copy.Id;
    return Status::Ok();
  });
  if (!status) {
    console::Line(status.error());
    Notify(notices_, "Fehler beim Kopieren der Konfiguration", Severity::Error);
    return status.error_value();
  }
  return cloneId;
}

namespace {

// The extension from the last dot of a file name on (".yaml"), or empty.
std::string Extension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The general configuration reader: picks the format by the extension.
// warnings: what the user should hear of a file that was read (unknown keys,
// an eadpath that cannot be read).
std::string ReadSettingsFile(const std::filesystem::path& path, FileValues& values,
                             std::vector<std::string>& warnings) {
  const std::string ext = AsciiLower(Extension(path.filename().string()));
  if (ext != ".yaml" && ext != ".yml")
    return (ext.empty() ? std::string("Dateien ohne Endung") : "Das Format „" + ext.substr(1) + "“") +
           " wird nicht unterstützt; Einstellungsdateien enden auf .yaml oder .yml";
  // An empty file holds no settings to import: refused like an unreadable one.
  const auto text = ReadWholeFile(path.string());
  if (!text) return "die Datei kann nicht gelesen werden";
  if (text->empty()) return "die Datei ist leer";
  if (std::string error = ReadYamlInto(*text, values); !error.empty()) return error;
  warnings = UnknownKeyWarnings(*text);
  if (std::string warning = TakeFindingAidFromPath(values); !warning.empty()) warnings.push_back(std::move(warning));
  return {};
}

}  // namespace

Result<std::vector<std::string>> SettingsFilesIn(const std::string& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  if (ec) return Error::IOError("open " + folder + ": " + ec.message());
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  std::vector<std::string> files;
  for (const auto& entry : entries) {
    const std::string ext = Extension(entry.filename().string());
    if (ext == ".yaml" || ext == ".yml" || ext == ".xml") files.push_back(entry.string());
  }
  return files;
}

Status Store::CheckFolder(const std::string& path, ImportReport* report) const {
  ImportReport ignored;
  ImportReport& out = report ? *report : ignored;
  out = {};
  auto files = SettingsFilesIn(path);
  if (!files) {
    Notify(notices_, files.error(), Severity::Error);
    return files.error_value();
  }
  if (files->empty()) {
    out.reason = "keine Einstellungsdatei (.yaml, .yml, .xml) gefunden";
    return Status::Ok();
  }
  return ImportSettingsFile(files->front(), &out);
}

Status Store::ImportSettingsFile(const std::string& file, ImportReport* report, const std::string* name) const {
  ImportReport ignored;
  ImportReport& out = report ? *report : ignored;
  out = {};
  out.file = file;
  FileValues values = InitFV();
  std::vector<std::string> warnings;
  if (const std::string error = ReadSettingsFile(file, values, warnings); !error.empty()) {
    console::Line(error);
    out.reason = error;
    return Status::Ok();
  }
  for (const auto& warning : warnings) Notify(notices_, warning, Severity::Warning);
  out.warnings = warnings;
  console::Line("Datei gefunden: " + file);
  Config config = NewConfig(values);
  if (name) config.Name = *name;
  if (GetConfig(config)) {
    Notify(notices_, "konfiguration bereits vorhanden", Severity::Error);
    return Error::Exists("konfiguration bereits vorhanden");
  }
  if (Status stored = StoreConfig(config); !stored) {
    const std::string error = "Konfiguration aus " + std::filesystem::path(file).filename().string() +
                              " konnte nicht gespeichert werden: " + stored.error();
    Notify(notices_, error, Severity::Error);
    return Error::IOError(error);
  }
  Notify(notices_, "ingest Konfiguration erfolgreich", Severity::Success);
  out.id = config.Id;
  return Status::Ok();
}

}  // namespace brevantis::config
