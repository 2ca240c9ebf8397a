#include "transfer/sftp.hpp"

#include <stdlib.h>
#include <unistd.h>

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

namespace {

// The host's trusted keys in a private file of their own, for libcurl, which
// asks the server first for the type of the first key it finds there (as
// OpenSSH prefers the types it knows for a host). Removed with the object.
class PreferredKeysFile {
 public:
  PreferredKeysFile(const std::string& host, int64_t port, const std::vector<HostKey>& keys) {
    if (keys.empty()) return;
    char name[] = "/tmp/brevantis-hostkeys-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return;  // no preference: the server's order applies
    std::string text;
    for (const auto& key : keys)
      text += KnownHosts::HostPattern(host, port) + " " + key.Type() + " " + key.Base64() + "\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    path_ = name;
    if (!written) path_.clear(), unlink(name);
  }
  ~PreferredKeysFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  PreferredKeysFile(const PreferredKeysFile&) = delete;
  PreferredKeysFile& operator=(const PreferredKeysFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

Status SFTP::Connect() {
  auto url = Url("");
  if (!url) return url.error_value();
  keyError_.clear();
  onlyReadKey_ = false;
  Status status;
  {
    PreferredKeysFile preferred(Host, Port, knownHosts_.TrustedKeys(Host, Port));
    // A server that no longer offers the preferred type fails the key
    // exchange before showing any key; asked again without a preference it
    // shows its own choice, which is then checked like any other key.
    for (bool prefer : {true, false}) {
      if (!prefer && preferred.path().empty()) break;
      Connection = std::make_unique<CurlSession>(false);
      CURL* curl = Connection->handle();
      SetSshOptions(curl, User, Password, this, &SFTP::OnHostKey);
      if (prefer && !preferred.path().empty())
        curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, preferred.path().c_str());
      curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
      if (cancel_) Connection->SetCancel(cancel_);
      seenKey_.reset();
      status = Connection->Perform();
      if (status || seenKey_ || status.IsCancelled()) break;
    }
  }
  if (!status) {
    Connection.reset();
    if (status.IsCancelled()) return status;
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

Status SFTP::Command(const std::string& command, const std::string& path) {
  if (!Connection) return Error{"SFTP-Verbindung ist nicht geöffnet"};
  if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    return Error{"Ungültiger Name für den SFTP-Server (Zeilenumbruch): " + path};
  auto url = Url("");
  if (!url) return url.error_value();
  CURL* curl = Connection->handle();
  curl_slist* list = curl_slist_append(nullptr, (command + " " + Quoted(path)).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
  curl_easy_setopt(curl, CURLOPT_QUOTE, list);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  Status status = Connection->Perform();
  curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
  curl_slist_free_all(list);
  return status;
}

bool SFTP::Exists(const std::string& path) {
  auto url = Url(path);
  if (!url) return true;
  // A request without body that asks for the file's time: libcurl stats the
  // file and reports no time (-1) where there is none.
  CURL* curl = Connection->handle();
  curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
  const Status status = Connection->Perform();
  curl_easy_setopt(curl, CURLOPT_FILETIME, 0L);
  curl_off_t time = -1;
  curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &time);
  return !status || time != -1;
}

Status SFTP::CreateDir(const std::string& name) {
  ModifyPath(name);
  return Command("mkdir", PathPrefix);
}

Status SFTP::RemovePartial(const std::string& name) {
  const std::string target = (PathPrefix.empty() ? "." : PathPrefix) + "/" + name;
  // A cancelled store ends its connection; the file goes on a new one, which
  // the raised signal must not stop in turn.
  const auto cancel = std::move(cancel_);
  cancel_.reset();
  Status status = Connect();
  if (status) status = Command("rm", target);
  if (!status && Connection && !Exists(target)) status = {};  // the store never created it
  Connection.reset();
  cancel_ = cancel;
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
  return Connection->Upload(data, uploadBuffer_);
}

}  // namespace brevantis::transfer
