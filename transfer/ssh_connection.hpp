// One SSH connection (libssh2) carrying one channel: TCP, key exchange,
// password login and a subsystem such as "sftp". Every wait on the network
// ends soon after the cancel signal is raised.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "transfer/cancel.hpp"
#include "transfer/host_keys.hpp"

struct _LIBSSH2_SESSION;
struct _LIBSSH2_CHANNEL;

namespace brevantis::transfer {

class SshConnection {
 public:
  explicit SshConnection(std::shared_ptr<const CancelSignal> cancel);
  // Says goodbye to the server (briefly) unless the connection was abandoned.
  ~SshConnection();
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // Opens the TCP connection and runs the key exchange, asking the server
  // for the host key types in preferredKeyTypes ("a,b", empty: the server's
  // choice). Afterwards ServerKey() holds the key shown, if any.
  Status Handshake(const std::string& host, int64_t port, const std::string& preferredKeyTypes);
  const std::optional<HostKey>& ServerKey() const { return serverKey_; }
  Status Login(const std::string& user, const std::string& password);
  Status OpenSubsystem(const char* name);

  // Sends all bytes on the channel.
  Status Send(const char* data, size_t size);
  // Waits for bytes on the channel and hands out those that have arrived.
  Result<size_t> Receive(char* buffer, size_t size);

  // Drops the connection without a goodbye (after a cancel or a broken
  // exchange: the peer may be in the middle of anything).
  void Abandon();

 private:
  Status Wait();
  Status ConnectSocket(const std::string& host, int64_t port);
  std::string LastError(const std::string& what) const;

  std::shared_ptr<const CancelSignal> cancel_;
  std::intptr_t socket_ = -1;  // a platform::NativeSocket
  _LIBSSH2_SESSION* session_ = nullptr;
  _LIBSSH2_CHANNEL* channel_ = nullptr;
  std::optional<HostKey> serverKey_;
  // Opening the connection (handshake and login included) has a time limit;
  // a running transfer has none.
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace brevantis::transfer
