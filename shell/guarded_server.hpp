// An HTTP server that keeps slow or idle strangers from starving it: every
// request head must arrive within a deadline, and above a number of open
// connections the oldest ones that never showed the token are closed first.
// Connections of the page and of scripts that did show it are never closed
// to make room.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include <httplib.h>

#include "shell/connection_limits.hpp"

namespace brevantis::shell {

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits = {});

  // Marks the connection of the request being handled on this thread as
  // one that showed the token; call from a handler.
  void MarkAuthenticated();

  // Open connections, those closed to make room included until they end.
  std::size_t OpenConnections();

  struct Connection;

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool WaitForRequest(int sock, int timeoutMs);
  void Open(const std::shared_ptr<Connection>& connection);
  void Close(const std::shared_ptr<Connection>& connection);

  ConnectionLimits limits_;
  std::mutex mutex_;
  std::list<std::shared_ptr<Connection>> open_;  // oldest first
};

}  // namespace brevantis::shell
