#include "transfer/ftp.hpp"

#include <algorithm>
#include <chrono>
#include <map>

#include "base/percent_encoding.hpp"
#include "base/trim.hpp"
#include "core/console.hpp"
#include "transfer/ftp_listing.hpp"

namespace brevantis::transfer {
namespace {

// A name goes into a command line: a line break in it would start a command
// of its own on the control connection.
Status CheckName(const std::string& name) {
  if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    return Error::InvalidArgument("Ungültiger Name für den FTP-Server (Zeilenumbruch): " + name);
  return {};
}

bool ListsUtf8(const FtpExchange& feat) {
  size_t start = 0;
  while (start < feat.reply.size()) {
    size_t end = feat.reply.find('\n', start);
    if (end == std::string::npos) end = feat.reply.size();
    if (Trim(feat.reply.substr(start, end - start)) == "UTF8") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

FTP::FTP(std::string host, std::string user, std::string password, int64_t port, TlsHosts tlsHosts)
    : Host(std::move(host)),
      User(std::move(user)),
      Password(std::move(password)),
      Port(port),
      tlsHosts_(std::move(tlsHosts)) {}

Status FTP::Connect() {
  auto url = CurlSession::BuildUrl("ftp", std::string(Trim(Host)), Port, "/");
  if (!url) return url.error_value();
  url_ = *url;
  const std::string host(Trim(Host));
  secure_ = true;
  Open(true);
  auto feat = Commands({"FEAT"});
  if (!feat && !feat.IsCancelled() && RefusedTls()) {
    // Only a refusal of AUTH TLS lets a login go on in plain text, only when
    // the configuration says so, and only with a server that never spoke
    // TLS with us: a refusal can be forged by anyone on the way.
    if (!PlainAllowed) {
      Connection.reset();
      return Error::IOError(kTlsRefusedError);
    }
    if (tlsHosts_.Seen(host, Port)) {
      Connection.reset();
      return Error::IOError("Der FTP-Server " + host + ":" + std::to_string(Port) +
                            " lehnt TLS ab, obwohl er früher verschlüsselt verbunden war. Das kann ein Angriff "
                            "sein, der die Anmeldung im Klartext erzwingen will. Es wurde kein Passwort gesendet; "
                            "bitte beim Betreiber des Servers nachfragen.");
    }
    secure_ = false;
    Open(false);
    feat = Commands({"FEAT"});
  }
  if (!feat) {
    Connection.reset();
    return feat.error_value();
  }
  if (secure_) (void)tlsHosts_.Remember(host, Port);  // a failure only costs the protection later
  console::Line(secure_ ? "FTP-Verbindung mit TLS" : "FTP-Verbindung ohne TLS (AUTH TLS abgelehnt)");
  if (!feat->empty() && ListsUtf8(feat->front())) {
    auto utf8 = Commands({"OPTS UTF8 ON"});
    if (!utf8) return utf8.error_value();
  }
  missingDepth_ = 0;
  position_.clear();
  return {};
}

bool FTP::RefusedTls() const {
  if (!Connection || Connection->LastCode() != CURLE_USE_SSL_FAILED) return false;
  bool asked = false;
  for (const auto& exchange : Connection->Transcript()) {
    if (exchange.command.rfind("AUTH ", 0) != 0) continue;
    if (exchange.code == 234 || exchange.code == 0) return false;
    asked = true;
  }
  return asked;
}

void FTP::Open(bool tls) {
  Connection = std::make_unique<CurlSession>();
  if (cancel_) Connection->SetCancel(cancel_);
  CURL* curl = Connection->handle();
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_USERNAME, User.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, Password.c_str());
  // With TLS required libcurl sends no USER before the handshake and the
  // certificate check succeeded, and stores nothing unless the server
  // accepted PROT P: neither the password nor a file travels in the clear
  // to a server that agreed to TLS.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(tls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
  SetFtpTlsOptions(curl, tlsContexts_);
  curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);
  curl_easy_setopt(curl, CURLOPT_FTP_USE_EPRT, 0L);
  curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
  // Names are sent as they are, relative to the server's current folder,
  // which CreateDir and ChangeDir move.
  curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
}

Result<std::vector<FtpExchange>> FTP::Commands(const std::vector<std::string>& commands) {
  if (!Connection) return Error::IOError("FTP-Verbindung ist nicht geöffnet");
  CURL* curl = Connection->handle();
  // "*" lets a refusal through without closing the connection; the reply
  // codes are read from the transcript instead.
  curl_slist* list = nullptr;
  for (const auto& command : commands) list = curl_slist_append(list, ("*" + command).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_QUOTE, list);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  Status status = Connection->Perform();
  curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  curl_slist_free_all(list);
  if (!status) return status.error_value();
  std::vector<FtpExchange> replies;
  for (const auto& command : commands) {
    FtpExchange answer{command, 0, {}};
    for (const auto& exchange : Connection->Transcript())
      if (exchange.command == command) answer = exchange;
    replies.push_back(answer);
  }
  return replies;
}

Status FTP::CheckSameConnection() {
  if (!Connection) return {};
  // libcurl logs in again on its own when the control connection broke; the
  // new one stands in the login folder.
  for (const auto& exchange : Connection->Transcript())
    if (exchange.command.rfind("USER ", 0) == 0)
    return Error::IOError("Die FTP-Verbindung wurde unterbrochen und neu aufgebaut; die Position auf dem Server ist verloren");
  return {};
}

namespace {
Status Expect(const FtpExchange& exchange, int code) {
  if (exchange.code == code) return {};
  if (exchange.code == 0) return Error::IOError("Keine Antwort des Servers auf " + exchange.command);
  const auto lastLine = exchange.reply.rfind('\n');
  return Error::IOError(lastLine == std::string::npos ? exchange.reply : exchange.reply.substr(lastLine + 1));
}
}  // namespace

Status FTP::ChangeDir(const std::string& name) {
  if (missingDepth_ > 0 && name == "..") {
    --missingDepth_;  // leaving a folder that was never entered
    return {};
  }
  if (auto ok = CheckName(name); !ok) return ok;
  auto replies = Commands({"CWD " + name});
  if (!replies) return replies.error_value();
  if (auto same = CheckSameConnection(); !same) return same;
  Status entered = Expect(replies->front(), 250);
  if (entered) {
    if (name != "..") position_.push_back(name);
    else if (!position_.empty()) position_.pop_back();
  }
  return entered;
}

Status FTP::CreateDir(const std::string& name) {
  if (auto ok = CheckName(name); !ok) return ok;
  if (missingDepth_ > 0) {
    ++missingDepth_;
    return Error::IOError(missingError_);
  }
  auto replies = Commands({"PWD", "MKD " + name, "CWD " + name});
  if (!replies) return replies.error_value();
  if (auto same = CheckSameConnection(); !same) return same;
  console::Line("PWD: " + (*replies)[0].reply);
  Status made = Expect((*replies)[1], 257);
  Status entered = Expect((*replies)[2], 250);
  if (!entered) {
    // Stay where we are, but remember that the caller believes it stands in
    // the new folder: stores must not land in the parent instead.
    missingDepth_ = 1;
    missingError_ = "Verzeichnis " + name + " konnte nicht angelegt oder geöffnet werden: " + entered.error();
  } else {
    position_.push_back(name);
  }
  if (!made) return made;
  return entered;
}

Status FTP::WriteFile(const std::string& name, DataSource& data) {
  if (!Connection) return Error::IOError("FTP-Verbindung ist nicht geöffnet");
  if (missingDepth_ > 0) return Error::IOError(missingError_);
  if (auto ok = CheckName(name); !ok) return ok;
  CURL* curl = Connection->handle();
  const std::string target = url_ + PercentEncodePath(name);
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  Status status = Connection->Upload(data, uploadBuffer_);
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  if (auto same = CheckSameConnection(); !same) return status ? same : status;
  return status;
}

Status FTP::RemovePartial(const std::string& name) {
  if (auto ok = CheckName(name); !ok) return ok;
  std::string path;
  for (const auto& folder : position_) path += folder + "/";
  path += name;
  // A cancelled store ends its connection; the file goes on a new one, which
  // the raised signal must not stop in turn.
  const auto cancel = std::move(cancel_);
  cancel_.reset();
  const auto position = position_;
  const int missing = missingDepth_;
  Status status = Connect();
  if (status) {
    // A store cancelled before the server created the file leaves nothing
    // to delete: a refused DELE counts only when SIZE still finds the file.
    auto replies = Commands({"DELE " + path, "SIZE " + path});
    if (!replies) status = replies.error_value();
    else if ((*replies)[0].code != 250 && (*replies)[1].code == 213) status = Expect((*replies)[0], 250);
  }
  Connection.reset();
  cancel_ = cancel;
  position_ = position;
  missingDepth_ = missing;
  return status;
}

Result<std::vector<std::optional<RemoteFile>>> FTP::Describe(const std::vector<std::string>& names) {
  if (!Connection) return Error::IOError("FTP-Verbindung ist nicht geöffnet");
  if (missingDepth_ > 0) return std::vector<std::optional<RemoteFile>>(names.size());
  std::map<std::string, std::vector<size_t>> byFolder;
  for (size_t i = 0; i < names.size(); ++i) {
    const auto slash = names[i].rfind('/');
    byFolder[slash == std::string::npos ? "" : names[i].substr(0, slash)].push_back(i);
  }
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<std::optional<RemoteFile>> described(names.size());
  CURL* curl = Connection->handle();
  for (const auto& [folder, indices] : byFolder) {
    if (auto ok = CheckName(folder); !ok) return ok.error_value();
    const std::string target = url_ + PercentEncodePath(folder.empty() ? "" : folder + "/");
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    auto listing = Connection->Fetch();
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    if (auto same = CheckSameConnection(); !same) return same.error_value();
    // A folder that is not there yet holds nothing: its files are all sent.
    if (!listing) {
      if (listing.IsCancelled()) return listing.error_value();
      continue;
    }
    const auto entries = ParseUnixListing(*listing, now);
    for (size_t i : indices) {
      const auto slash = names[i].rfind('/');
      const std::string base = slash == std::string::npos ? names[i] : names[i].substr(slash + 1);
      if (auto it = entries.find(base); it != entries.end()) described[i] = it->second;
    }
  }
  return described;
}

Result<std::optional<int64_t>> FTP::ExactModTime(const std::string& name) {
  if (auto ok = CheckName(name); !ok) return ok.error_value();
  auto replies = Commands({"MDTM " + name});
  if (!replies) return replies.error_value();
  if (auto same = CheckSameConnection(); !same) return same.error_value();
  const FtpExchange& answer = replies->front();
  if (answer.code != 213) return std::optional<int64_t>();
  const auto space = answer.reply.rfind(' ');
  return ParseMdtmTime(space == std::string::npos ? answer.reply : answer.reply.substr(space + 1));
}

Result<std::string> FTP::CurrentFolder() {
  auto replies = Commands({"PWD"});
  if (!replies) return replies.error_value();
  if (auto same = CheckSameConnection(); !same) return same.error_value();
  const FtpExchange& answer = replies->front();
  if (Status ok = Expect(answer, 257); !ok) return ok.error_value();
  // 257 "/path" ...; a quote inside the path is doubled.
  const auto open = answer.reply.find('"');
  if (open == std::string::npos) return Error::IOError("Unerwartete Antwort des Servers auf PWD: " + answer.reply);
  std::string path;
  for (size_t i = open + 1; i < answer.reply.size(); ++i) {
    if (answer.reply[i] != '"') {
      path += answer.reply[i];
    } else if (i + 1 < answer.reply.size() && answer.reply[i + 1] == '"') {
      path += '"';
      ++i;
    } else {
      return path;
    }
  }
  return Error::IOError("Unerwartete Antwort des Servers auf PWD: " + answer.reply);
}

Status FTP::RemoveDir(const std::string& name) {
  if (auto ok = CheckName(name); !ok) return ok;
  auto replies = Commands({"RMD " + name});
  if (!replies) return replies.error_value();
  if (auto same = CheckSameConnection(); !same) return same;
  return Expect(replies->front(), 250);
}

Status FTP::RemoveFile(const std::string& name) {
  if (auto ok = CheckName(name); !ok) return ok;
  auto replies = Commands({"DELE " + name});
  if (!replies) return replies.error_value();
  if (auto same = CheckSameConnection(); !same) return same;
  return Expect(replies->front(), 250);
}

Status FTP::Close() {
  // Cleaning up the handle sends QUIT and closes the connection.
  Connection.reset();
  missingDepth_ = 0;
  return {};
}

}  // namespace brevantis::transfer
