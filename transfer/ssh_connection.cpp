/*
 * Drives libssh2 in non-blocking mode: a call that answers LIBSSH2_ERROR_EAGAIN is repeated after
 * Wait(), which sleeps on the socket for a few milliseconds and ends the loop on a cancel or a
 * passed deadline. Handshake, Login and OpenSubsystem have to run in this order, as they build on
 * one socket and session and share the deadline that the first sets and the last clears. After
 * that Send and Receive work on the channel. A step that fails leaves what it opened to Abandon(),
 * which the destructor calls too.
 */
#include "transfer/ssh_connection.hpp"

#include <cstring>
#include <mutex>

#include <libssh2.h>

#include "core/socket.hpp"
#include "transfer/curl_session.hpp"

namespace brevantis::transfer {
namespace {

// The longest a wait on the network goes without looking at the cancel
// signal.
constexpr int kCancelCheckMs = 5;

// libssh2_init is not thread-safe; call_once runs it for the first connection and holds back
// others constructed at the same moment until it is done.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

using Clock = std::chrono::steady_clock;

}  // namespace

// cancel may be null: the signal checks are then skipped and a wait ends by its deadline, if one
// is set.
SshConnection::SshConnection(std::shared_ptr<const CancelSignal> cancel) : cancel_(std::move(cancel)) {
  GlobalInit();
}

SshConnection::~SshConnection() {
  // Both goodbye loops share one limit of 500 ms: if closing the channel takes 400, the disconnect
  // has 100 left. Once the cancel signal is raised, Wait() fails at once and a loop ends at its
  // first EAGAIN. After Abandon() the members are cleared and this block is skipped.
  if (session_ && socket_ != platform::kNoSocket) {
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

// Frees from the inside out: the channel belongs to the session, and the session works on the
// socket. Clearing each member makes a second call harmless, such as the destructor's after an
// explicit one.
void SshConnection::Abandon() {
  if (channel_) libssh2_channel_free(channel_);
  channel_ = nullptr;
  if (session_) libssh2_session_free(session_);
  session_ = nullptr;
  if (socket_ != platform::kNoSocket) platform::CloseSocket(socket_);
  socket_ = platform::kNoSocket;
}

// One short sleep between two tries of a libssh2 call. Success means "try again", not that the
// socket is ready, so callers have to loop.
Status SshConnection::Wait() {
  if (cancel_ && cancel_->Raised()) return Error::Cancelled(kCancelledError);
  if (deadline_ && Clock::now() > *deadline_) return Error::Timeout("Zeitüberschreitung beim Verbinden mit dem SSH-Server");
  int events = 0;
  // libssh2 tells which way it is blocked; during a key exchange even a write may be waiting for
  // incoming bytes. Without a direction the wait is for readable.
  const int directions = session_ ? libssh2_session_block_directions(session_) : 0;
  if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) events |= platform::kReadable;
  if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) events |= platform::kWritable;
  platform::WaitSocket(socket_, events ? events : platform::kReadable, kCancelCheckMs);
  // Looked at again after the sleep, so that a cancel raised meanwhile is not followed by another
  // libssh2 call.
  if (cancel_ && cancel_->Raised()) return Error::Cancelled(kCancelledError);
  return {};
}

// The message text belongs to the session and is copied here, before a later call can replace it.
// Without a session or a message, what stands alone.
std::string SshConnection::LastError(const std::string& what) const {
  char* message = nullptr;
  if (session_) libssh2_session_last_error(session_, &message, nullptr, 0);
  return what + (message && *message ? std::string(": ") + message : std::string());
}

Status SshConnection::ConnectSocket(const std::string& host, int64_t port) {
  std::string name = host;
  // An IPv6 address may come in brackets, which name lookup does not take: "[::1]" becomes "::1".
  // The error texts below keep the host as it was given.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  const platform::TcpConnection connection =
      platform::ConnectTcp(name, static_cast<int>(port), kCancelCheckMs, [this] {
        if (cancel_ && cancel_->Raised()) return platform::ConnectCheck::kCancelled;
        // Reads the deadline without checking that there is one; Handshake sets it before calling
        // this method.
        if (Clock::now() > *deadline_) return platform::ConnectCheck::kTimedOut;
        return platform::ConnectCheck::kGoOn;
      });
  if (connection.cancelled) return Error::Cancelled(kCancelledError);
  if (!connection.unknownHost.empty())
    return Error::IOError("Der Host " + host + " ist nicht auffindbar: " + connection.unknownHost);
  if (connection.socket != platform::kNoSocket) {
    socket_ = connection.socket;
    return {};
  }
  const std::string& failure = connection.failure;
  return Error::IOError("Verbindung zu " + host + ":" + std::to_string(port) + " nicht möglich: " + failure);
}

Status SshConnection::Handshake(const std::string& host, int64_t port, const std::string& preferredKeyTypes) {
  // One limit for the whole opening: time spent on the TCP connection is missing later for key
  // exchange, login and subsystem.
  deadline_ = Clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
  if (Status connected = ConnectSocket(host, port); !connected) return connected;
  session_ = libssh2_session_init();
  if (!session_) return Error::IOError("SSH-Sitzung konnte nicht angelegt werden");
  // Set before the first exchange; a blocking handshake would not return to look at the cancel
  // signal.
  libssh2_session_set_blocking(session_, 0);
  // A type libssh2 does not know leaves the server's choice.
  if (!preferredKeyTypes.empty())
    (void)libssh2_session_method_pref(session_, LIBSSH2_METHOD_HOSTKEY, preferredKeyTypes.c_str());
  int rc;
  while ((rc = libssh2_session_handshake(session_, static_cast<libssh2_socket_t>(socket_))) == LIBSSH2_ERROR_EAGAIN)
    if (Status waited = Wait(); !waited) return waited;
  if (rc != 0) return Error::IOError(LastError("SSH-Verbindungsaufbau fehlgeschlagen"));
  size_t length = 0;
  int type = 0;
  // The key is binary and may contain zero bytes, hence the copy by length. It is stored before
  // Login, so that the caller can check it before a password is sent.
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
  // A refused password gets its own kind of error, apart from the connection failures below.
  if (rc == LIBSSH2_ERROR_AUTHENTICATION_FAILED || rc == LIBSSH2_ERROR_PASSWORD_EXPIRED)
    return Error::InvalidArgument("Anmeldung am SSH-Server abgelehnt (Benutzer oder Passwort falsch)");
  if (rc != 0) return Error::IOError(LastError("Anmeldung am SSH-Server fehlgeschlagen"));
  return {};
}

Status SshConnection::OpenSubsystem(const char* name) {
  // This call reports EAGAIN by a null pointer, so the session's last error has to tell "not yet"
  // from a real failure.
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
  // A write may take fewer bytes than offered: of 10 bytes with 4 taken, the next round offers the
  // remaining 6. After EAGAIN the same bytes are offered again.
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
    // Zero bytes mean the end if the channel is at EOF; otherwise nothing has arrived yet and the
    // loop waits.
    if (got == 0 && libssh2_channel_eof(channel_)) return Error::IOError("Der SSH-Server hat die Verbindung beendet");
    if (got < 0 && got != LIBSSH2_ERROR_EAGAIN) return Error::IOError(LastError("Empfang vom SSH-Server fehlgeschlagen"));
    if (Status waited = Wait(); !waited) return waited.error_value();
  }
}

}  // namespace brevantis::transfer
