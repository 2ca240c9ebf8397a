#include "transfer/sftp.hpp"

#include <algorithm>

#include "base/path.hpp"
#include "transfer/curl_session.hpp"
#include "core/console.hpp"

namespace brevantis::transfer {

SFTP::SFTP(std::string host, std::string user, std::string password, int64_t port, KnownHosts knownHosts)
    : Host(std::move(host)),
      User(std::move(user)),
      Password(std::move(password)),
      Port(port),
      knownHosts_(std::move(knownHosts)) {}

void SFTP::ModifyPath(const std::string& name) {
  // A leading "/" names a folder from the server's root, as FTP's CWD
  // reads it; anything else is relative to the current position.
  if (!name.empty() && name.front() == '/') {
    PathPrefix = CleanPath(name);
    return;
  }
  PathPrefix = CleanPath((PathPrefix.empty() ? std::string(".") : PathPrefix) + "/" + name);
}

Status SFTP::CheckAddress() const {
  auto url = CurlSession::BuildUrl("sftp", Host, Port, "/");
  if (!url) return url.error_value();
  return {};
}

std::string SFTP::Remote(const std::string& path) { return path.empty() ? "." : path; }

namespace {
// Below this, writes wait for confirmations even on a short link.
constexpr long kLeastInFlight = 256L * 1024;

// The key types trusted for the host, in the order a client should ask for
// them, for the key exchange.
std::string PreferredTypes(const std::vector<HostKey>& keys) {
  std::vector<std::string> types;
  for (const auto& key : keys)
    if (std::find(types.begin(), types.end(), key.Type()) == types.end()) types.push_back(key.Type());
  std::string joined;
  for (const auto& type : types) joined += (joined.empty() ? "" : ",") + type;
  return joined;
}
}  // namespace

Status SFTP::OpenChecked(const std::string& preferredKeyTypes) {
  ssh_ = std::make_unique<SshConnection>(cancel_);
  if (Status shaken = ssh_->Handshake(Host, Port, preferredKeyTypes); !shaken) return shaken;
  if (!ssh_->ServerKey()) return Error::IOError("Der Server hat keinen Host-Schlüssel gesendet");
  const HostKey& key = *ssh_->ServerKey();
  const HostKeyCheck check = knownHosts_.Check(Host, Port, key);
  if (!check.known) return Error::InvalidArgument(UntrustedKeyMessage(Host, Port, key, check));
  return {};
}

Status SFTP::Connect() {
  if (Status valid = CheckAddress(); !valid) return valid;
  Connection.reset();
  ssh_.reset();
  // Asking for the trusted types first, as OpenSSH does: a server that
  // holds keys of several types otherwise shows one the user never saw. A
  // server that offers none of them fails the key exchange before showing
  // any key; asked again without a preference it shows its own choice,
  // which is then checked like any other key.
  const std::string preferred = PreferredTypes(knownHosts_.TrustedKeys(Host, Port));
  Status status;
  for (bool prefer : {true, false}) {
    if (!prefer && preferred.empty()) break;
    status = OpenChecked(prefer ? preferred : "");
    if (status || ssh_->ServerKey() || status.IsCancelled()) break;
  }
  if (status) status = ssh_->Login(User, Password);
  if (status) status = ssh_->OpenSubsystem("sftp");
  if (status) {
    Connection = std::make_unique<SftpSession>(*ssh_);
    status = Connection->Start();
  }
  if (!status) {
    Connection.reset();
    ssh_.reset();
    if (status.IsCancelled()) return status;
    console::Line("Failed to connect to SSH server: " + status.error());
    return status;
  }
  console::Line("SFTP session opened successfully");
  return {};
}

Result<HostKey> SFTP::ReadHostKey() {
  if (Status valid = CheckAddress(); !valid) return valid.error_value();
  SshConnection probe(cancel_);
  const Status status = probe.Handshake(Host, Port, "");
  if (!probe.ServerKey()) return status ? Error::IOError("Der Server hat keinen Host-Schlüssel gesendet") : status.error_value();
  return *probe.ServerKey();
}

Status SFTP::Close() {
  if (!ssh_) return {};
  if (Connection && Connection->Prepared()) (void)Connection->DropPrepared();
  Connection.reset();
  ssh_.reset();  // ends the SFTP session and the SSH connection
  console::Line("SFTP session closed successfully");
  return {};
}

void SFTP::DropIfBroken(const Status& status) {
  if (status || !Connection) return;
  // A cancelled request leaves the server in the middle of it, and a broken
  // exchange leaves the two sides out of step: the connection ends.
  if (status.IsCancelled() || Connection->Broken()) {
    if (const std::string* prepared = Connection->Prepared()) lostPrepared_ = *prepared;
    Connection.reset();
    ssh_->Abandon();
    ssh_.reset();
  }
}

Status SFTP::ChangeDir(const std::string& name) {
  if (name == ".." || !Connection) {
    ModifyPath(name);
    return {};
  }
  const std::string before = PathPrefix;
  ModifyPath(name);
  auto found = Connection->StatMany({Remote(PathPrefix)});
  const std::string tried = PathPrefix;
  if (!found || !(*found)[0] || !(*found)[0]->folder) {
    DropIfBroken(found ? Status{} : Status(found.error_value()));
    PathPrefix = before;
    if (!found) return found.error_value();
    return Error::NotFound("Ordner " + tried + " gibt es auf dem Server nicht");
  }
  return {};
}

Result<std::vector<std::optional<RemoteFile>>> SFTP::Describe(const std::vector<std::string>& names) {
  if (!Connection) return Error::IOError("SFTP-Verbindung ist nicht geöffnet");
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back(Remote(Target(name)));
  auto described = Connection->StatMany(paths);
  if (!described) DropIfBroken(described.error_value());
  return described;
}

Result<std::string> SFTP::CurrentFolder() {
  if (!Connection) return Error::IOError("SFTP-Verbindung ist nicht geöffnet");
  auto path = Connection->RealPath(Remote(PathPrefix));
  if (!path) DropIfBroken(path.error_value());
  return path;
}

Status SFTP::RemoveDir(const std::string& name) {
  if (!Connection) return Error::IOError("SFTP-Verbindung ist nicht geöffnet");
  const Status status = Connection->RemoveDir(Remote(Target(name)));
  DropIfBroken(status);
  return status;
}

Status SFTP::RemoveFile(const std::string& name) {
  if (!Connection) return Error::IOError("SFTP-Verbindung ist nicht geöffnet");
  const Status status = Connection->Remove(Remote(Target(name)));
  DropIfBroken(status);
  return status;
}

bool SFTP::Exists(const std::string& path) {
  auto size = Connection->Size(Remote(path));
  return !size || size->has_value();
}

Status SFTP::CreateDir(const std::string& name) {
  ModifyPath(name);
  if (!Connection) return Error::IOError("SFTP-Verbindung ist nicht geöffnet");
  const Status status = Connection->MakeDir(Remote(PathPrefix));
  DropIfBroken(status);
  return status;
}

std::string SFTP::Target(const std::string& name) const {
  if (!name.empty() && name.front() == '/') return name;
  return (PathPrefix.empty() ? "." : PathPrefix) + "/" + name;
}

void SFTP::Upcoming(const std::string& name) { upcoming_ = name.empty() ? "" : Target(name); }

Status SFTP::RemovePartial(const std::string& name) {
  const std::string target = Target(name);
  // A cancelled store ends its connection; the file goes on a new one, which
  // the raised signal must not stop in turn.
  const auto cancel = std::move(cancel_);
  cancel_.reset();
  Status status = Connect();
  if (status) status = Connection->Remove(Remote(target));
  if (!status && Connection && !Connection->Broken() && !Exists(target)) status = {};  // the store never created it
  if (Connection && !lostPrepared_.empty()) {
    // Opened ahead only where no file existed: an empty file there is the
    // one this upload created.
    auto size = Connection->Size(lostPrepared_);
    if (size && *size && **size == 0) (void)Connection->Remove(lostPrepared_);
  }
  lostPrepared_.clear();
  Connection.reset();
  ssh_.reset();
  cancel_ = cancel;
  return status;
}

Status SFTP::WriteFile(const std::string& name, DataSource& data) {
  if (!Connection) return Error::IOError("SFTP-Verbindung ist nicht geöffnet");
  const std::string prefix = PathPrefix.empty() ? "." : PathPrefix;
  const std::string target = prefix + "/" + name;
  console::Line(target + " " + prefix);
  const size_t inFlight = static_cast<size_t>(std::max(uploadBuffer_, kLeastInFlight));
  const std::string next = upcoming_.empty() ? "" : Remote(upcoming_);
  upcoming_.clear();
  const Status status = Connection->Store(Remote(target), data, inFlight, next);
  DropIfBroken(status);
  // The upload stops here: the file opened ahead is not stored.
  if (!status && Connection && Connection->Prepared()) (void)Connection->DropPrepared();
  return status;
}

}  // namespace brevantis::transfer
