#include "transfer/sftp.hpp"

#include "base/path.hpp"
#include "base/percent_encoding.hpp"
#include "functions/console.hpp"

namespace brevantis::transfer {

SFTP::SFTP(std::string host, std::string user, std::string password, int64_t port, KnownHosts knownHosts)
    : Host(std::move(host)),
      User(std::move(user)),
      Password(std::move(password)),
      Port(port),
      knownHosts_(std::move(knownHosts)) {}

void SFTP::ModifyPath(const std::string& name) {
  const std::string base = CleanPath(PathPrefix);
  if (name == "..") {
    const auto slash = base.rfind('/');
    PathPrefix = slash == std::string::npos ? "." : base.substr(0, slash);
    if (PathPrefix.empty()) PathPrefix = "/";
    return;
  }
  PathPrefix = CleanPath(base + "/" + name);
}

int SFTP::OnHostKey(void* self, int, const char* key, size_t length) {
  auto* client = static_cast<SFTP*>(self);
  HostKey found{std::string(key, length)};
  client->seenKey_ = found;
  if (client->onlyReadKey_) return CURLKHMATCH_MISSING;  // stop before the login
  const HostKeyCheck check = client->knownHosts_.Check(client->Host, client->Port, found);
  if (check.known) return CURLKHMATCH_OK;
  client->keyError_ = UntrustedKeyMessage(client->Host, client->Port, found, check);
  return CURLKHMATCH_MISSING;
}

Result<std::string> SFTP::Url(const std::string& path) const {
  // "/~/" starts at the folder in which the session starts (the home folder).
  return CurlSession::BuildUrl("sftp", Host, Port, "/~/" + PercentEncodePath(path));
}

namespace {
void SetSshOptions(CURL* curl, const std::string& user, const std::string& password, void* self,
                   int (*onKey)(void*, int, const char*, size_t)) {
  curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD));
  curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYFUNCTION, onKey);
  curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYDATA, self);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
}
}  // namespace

Status SFTP::Connect() {
  auto url = Url("");
  if (!url) return url.error_value();
  Connection = std::make_unique<CurlSession>(false);
  CURL* curl = Connection->handle();
  SetSshOptions(curl, User, Password, this, &SFTP::OnHostKey);
  curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
  keyError_.clear();
  onlyReadKey_ = false;
  Status status = Connection->Perform();
  if (!status) {
    Connection.reset();
    const std::string error = keyError_.empty() ? status.error() : keyError_;
    console::Line("Failed to connect to SSH server: " + error);
    return Error{error};
  }
  console::Line("SFTP session opened successfully");
  return {};
}

Result<HostKey> SFTP::ReadHostKey() {
  auto url = Url("");
  if (!url) return url.error_value();
  CurlSession session(false);
  SetSshOptions(session.handle(), User, "", this, &SFTP::OnHostKey);
  curl_easy_setopt(session.handle(), CURLOPT_URL, url->c_str());
  seenKey_.reset();
  onlyReadKey_ = true;
  Status status = session.Perform();
  onlyReadKey_ = false;
  if (!seenKey_) return Error{status ? "Der Server hat keinen Host-Schlüssel gesendet" : status.error()};
  return *seenKey_;
}

Status SFTP::Close() {
  if (!Connection) return {};
  Connection.reset();  // ends the SFTP session and the SSH connection
  console::Line("SFTP session closed successfully");
  return {};
}

Status SFTP::ChangeDir(const std::string& name) {
  ModifyPath(name);
  return {};
}

namespace {
// An argument of a libcurl SFTP command, quoted so that blanks and quotes in
// names stay part of the name.
std::string Quoted(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

Status SFTP::CreateDir(const std::string& name) {
  ModifyPath(name);
  if (!Connection) return Error{"SFTP-Verbindung ist nicht geöffnet"};
  if (PathPrefix.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    return Error{"Ungültiger Name für den SFTP-Server (Zeilenumbruch): " + name};
  auto url = Url("");
  if (!url) return url.error_value();
  CURL* curl = Connection->handle();
  curl_slist* list = curl_slist_append(nullptr, ("mkdir " + Quoted(PathPrefix)).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
  curl_easy_setopt(curl, CURLOPT_QUOTE, list);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  Status status = Connection->Perform();
  curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
  curl_slist_free_all(list);
  return status;
}

Status SFTP::WriteFile(const std::string& name, DataSource& data) {
  if (!Connection) return Error{"SFTP-Verbindung ist nicht geöffnet"};
  const std::string prefix = PathPrefix.empty() ? "." : PathPrefix;
  const std::string target = prefix + "/" + name;
  console::Line(target + " " + prefix);
  auto url = Url(target);
  if (!url) return url.error_value();
  curl_easy_setopt(Connection->handle(), CURLOPT_URL, url->c_str());
  return Connection->Upload(data);
}

}  // namespace brevantis::transfer
