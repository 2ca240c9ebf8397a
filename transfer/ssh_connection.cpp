#include "transfer/ssh_connection.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <libssh2.h>

#include "transfer/curl_session.hpp"

namespace brevantis::transfer {
namespace {

// The longest a wait on the network goes without looking at the cancel
// signal.
constexpr int kCancelCheckMs = 5;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

using Clock = std::chrono::steady_clock;

}  // namespace

SshConnection::SshConnection(std::shared_ptr<const CancelSignal> cancel) : cancel_(std::move(cancel)) {
  GlobalInit();
}

SshConnection::~SshConnection() {
  if (session_ && socket_ >= 0) {
    // A short goodbye: closing the channel ends the server's subsystem at
    // once, and the disconnect tells it why the connection goes.
    deadline_ = Clock::now() + std::chrono::milliseconds(500);
    if (channel_) {
      int rc;
      while ((rc = libssh2_channel_close(channel_)) == LIBSSH2_ERROR_EAGAIN && Wait()) {
      }
    }
    while (libssh2_session_disconnect(session_, "Shutdown") == LIBSSH2_ERROR_EAGAIN && Wait()) {
    }
  }
  Abandon();
}

void SshConnection::Abandon() {
  if (channel_) libssh2_channel_free(channel_);
  channel_ = nullptr;
  if (session_) libssh2_session_free(session_);
  session_ = nullptr;
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
}

Status SshConnection::Wait() {
  if (cancel_ && cancel_->Raised()) return Error::Cancelled(kCancelledError);
  if (deadline_ && Clock::now() > *deadline_) return Error::Timeout("Zeitüberschreitung beim Verbinden mit dem SSH-Server");
  short events = 0;
  const int directions = session_ ? libssh2_session_block_directions(session_) : 0;
  if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) events |= POLLIN;
  if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) events |= POLLOUT;
  pollfd waiting{socket_, static_cast<short>(events ? events : POLLIN), 0};
  poll(&waiting, 1, kCancelCheckMs);
  if (cancel_ && cancel_->Raised()) return Error::Cancelled(kCancelledError);
  return {};
}

std::string SshConnection::LastError(const std::string& what) const {
  char* message = nullptr;
  if (session_) libssh2_session_last_error(session_, &message, nullptr, 0);
  return what + (message && *message ? std::string(": ") + message : std::string());
}

Status SshConnection::ConnectSocket(const std::string& host, int64_t port) {
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    return Error::IOError("Der Host " + host + " ist nicht auffindbar: " + gai_strerror(rc));
  std::string failure = "keine Adresse";
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Requests are small and each waits for its answer: never hold one back.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      failure = std::strerror(errno);
      close(fd);
      continue;
    }
    for (;;) {
      if (cancel_ && cancel_->Raised()) {
        close(fd);
        freeaddrinfo(found);
        return Error::Cancelled(kCancelledError);
      }
      if (Clock::now() > *deadline_) {
        failure = "Zeitüberschreitung";
        break;
      }
      pollfd writable{fd, POLLOUT, 0};
      if (poll(&writable, 1, kCancelCheckMs) <= 0) continue;
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error == 0) {
        socket_ = fd;
        freeaddrinfo(found);
        return {};
      }
      failure = std::strerror(error);
      break;
    }
    close(fd);
  }
  freeaddrinfo(found);
  return Error::IOError("Verbindung zu " + host + ":" + std::to_string(port) + " nicht möglich: " + failure);
}

Status SshConnection::Handshake(const std::string& host, int64_t port, const std::string& preferredKeyTypes) {
  deadline_ = Clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
  if (Status connected = ConnectSocket(host, port); !connected) return connected;
  session_ = libssh2_session_init();
  if (!session_) return Error::IOError("SSH-Sitzung konnte nicht angelegt werden");
  libssh2_session_set_blocking(session_, 0);
  // A type libssh2 does not know leaves the server's choice.
  if (!preferredKeyTypes.empty())
    (void)libssh2_session_method_pref(session_, LIBSSH2_METHOD_HOSTKEY, preferredKeyTypes.c_str());
  int rc;
  while ((rc = libssh2_session_handshake(session_, socket_)) == LIBSSH2_ERROR_EAGAIN)
    if (Status waited = Wait(); !waited) return waited;
  if (rc != 0) return Error::IOError(LastError("SSH-Verbindungsaufbau fehlgeschlagen"));
  size_t length = 0;
  int type = 0;
  if (const char* key = libssh2_session_hostkey(session_, &length, &type); key && length > 0)
    serverKey_ = HostKey{std::string(key, length)};
  return {};
}

Status SshConnection::Login(const std::string& user, const std::string& password) {
  int rc;
  while ((rc = libssh2_userauth_password_ex(session_, user.data(), static_cast<unsigned>(user.size()),
                                            password.data(), static_cast<unsigned>(password.size()), nullptr)) ==
         LIBSSH2_ERROR_EAGAIN)
    if (Status waited = Wait(); !waited) return waited;
  if (rc == LIBSSH2_ERROR_AUTHENTICATION_FAILED || rc == LIBSSH2_ERROR_PASSWORD_EXPIRED)
    return Error::InvalidArgument("Anmeldung am SSH-Server abgelehnt (Benutzer oder Passwort falsch)");
  if (rc != 0) return Error::IOError(LastError("Anmeldung am SSH-Server fehlgeschlagen"));
  return {};
}

Status SshConnection::OpenSubsystem(const char* name) {
  while (!(channel_ = libssh2_channel_open_session(session_))) {
    if (libssh2_session_last_errno(session_) != LIBSSH2_ERROR_EAGAIN)
      return Error::IOError(LastError("SSH-Kanal konnte nicht geöffnet werden"));
    if (Status waited = Wait(); !waited) return waited;
  }
  int rc;
  while ((rc = libssh2_channel_subsystem(channel_, name)) == LIBSSH2_ERROR_EAGAIN)
    if (Status waited = Wait(); !waited) return waited;
  if (rc != 0) return Error::IOError(LastError(std::string("Der SSH-Server bietet kein ") + name + " an"));
  deadline_.reset();  // from here on a transfer may take as long as it takes
  return {};
}

Status SshConnection::Send(const char* data, size_t size) {
  if (!channel_) return Error::IOError("SSH-Verbindung ist nicht geöffnet");
  while (size > 0) {
    const ssize_t sent = libssh2_channel_write(channel_, data, size);
    if (sent == LIBSSH2_ERROR_EAGAIN) {
      if (Status waited = Wait(); !waited) return waited;
      continue;
    }
    if (sent < 0) return Error::IOError(LastError("Senden an den SSH-Server fehlgeschlagen"));
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return {};
}

Result<size_t> SshConnection::Receive(char* buffer, size_t size) {
  if (!channel_) return Error::IOError("SSH-Verbindung ist nicht geöffnet");
  for (;;) {
    const ssize_t got = libssh2_channel_read(channel_, buffer, size);
    if (got > 0) return static_cast<size_t>(got);
    if (got == 0 && libssh2_channel_eof(channel_)) return Error::IOError("Der SSH-Server hat die Verbindung beendet");
    if (got < 0 && got != LIBSSH2_ERROR_EAGAIN) return Error::IOError(LastError("Empfang vom SSH-Server fehlgeschlagen"));
    if (Status waited = Wait(); !waited) return waited.error_value();
  }
}

}  // namespace brevantis::transfer
