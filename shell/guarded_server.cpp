#include "shell/guarded_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace brevantis::shell {

using Clock = std::chrono::steady_clock;

struct GuardedServer::Connection {
  explicit Connection(int s) : sock(s) {}
  const int sock;
  std::atomic<bool> authenticated{false};
  bool closedForRoom = false;  // guarded by the server's mutex
  // Touched only by the connection's own thread.
  bool inHead = true;
  Clock::time_point headDeadline;
};

namespace {

thread_local GuardedServer::Connection* current = nullptr;

int Millis(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// Waits for events on the socket; true when one of them arrived in time.
bool Wait(int sock, short events, int timeoutMs) {
  pollfd fd{sock, events, 0};
  for (;;) {
    const int n = ::poll(&fd, 1, std::max(timeoutMs, 0));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

// A socket stream whose reads end at the connection's head deadline while
// a request head is being read. Reads are buffered: the request line and
// headers are read a byte at a time.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(GuardedServer::Connection& connection, int readMs, int writeMs)
      : c_(connection), readMs_(readMs), writeMs_(writeMs) {}

  bool is_readable() const override { return HasBuffered() || Wait(c_.sock, POLLIN, ReadTimeout()); }
  bool HasBuffered() const { return off_ < len_; }

  bool is_writable() const override {
    if (!Wait(c_.sock, POLLOUT, writeMs_)) return false;
    // A peer that went away shows as readable end of file.
    pollfd fd{c_.sock, POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0) {
      if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
      char byte;
      return ::recv(c_.sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    return true;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (off_ == len_) {
      if (!Wait(c_.sock, POLLIN, ReadTimeout())) return -1;
      ssize_t n;
      do n = ::recv(c_.sock, buffer_, sizeof buffer_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      off_ = 0;
      len_ = static_cast<size_t>(n);
    }
    const size_t taken = std::min(size, len_ - off_);
    std::copy_n(buffer_ + off_, taken, ptr);
    off_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!Wait(c_.sock, POLLOUT, writeMs_)) return -1;
    ssize_t n;
    do n = ::send(c_.sock, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(::getsockname, ip, port); }
  socket_t socket() const override { return c_.sock; }

 private:
  int ReadTimeout() const {
    if (!c_.inHead) return readMs_;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c_.headDeadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, readMs_));
  }

  template <class F>
  void Address(F get, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (get(c_.sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      port = ntohs(in6->sin6_port);
    }
    ip = text;
  }

  GuardedServer::Connection& c_;
  const int readMs_;
  const int writeMs_;
  char buffer_[4096];
  size_t off_ = 0;
  size_t len_ = 0;
};

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits) {}

void GuardedServer::MarkAuthenticated() {
  if (current) current->authenticated = true;
}

std::size_t GuardedServer::OpenConnections() {
  std::lock_guard lock(mutex_);
  return open_.size();
}

void GuardedServer::Open(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  const auto counted = std::count_if(open_.begin(), open_.end(), [](const auto& c) { return !c->closedForRoom; });
  if (static_cast<std::size_t>(counted) >= limits_.maxConnections) {
    auto oldest = std::find_if(open_.begin(), open_.end(),
                               [](const auto& c) { return !c->closedForRoom && !c->authenticated; });
    if (oldest != open_.end()) {
      // Its own thread sees the end of the stream and closes the socket; the
      // descriptor stays valid until then, since that thread removes the
      // entry under this lock before it closes.
      ::shutdown((*oldest)->sock, SHUT_RDWR);
      (*oldest)->closedForRoom = true;
    }
  }
  open_.push_back(connection);
}

void GuardedServer::Close(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  open_.remove(connection);
}

// Waits in short slices, so that a stopped server ends its idle connections
// at once.
bool GuardedServer::WaitForRequest(int sock, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (svr_sock_ != INVALID_SOCKET) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    if (Wait(sock, POLLIN, static_cast<int>(std::min<long long>(left, 100)))) return true;
  }
  return false;
}

// The keep-alive loop of the server library, with the connection known to
// the handlers and every head read against its deadline.
bool GuardedServer::process_and_close_socket(socket_t sock) {
  auto connection = std::make_shared<Connection>(sock);
  connection->headDeadline = Clock::now() + limits_.headDeadline;
  Open(connection);
  current = connection.get();

  DeadlineStream stream(*connection, Millis(read_timeout_sec_, read_timeout_usec_),
                        Millis(write_timeout_sec_, write_timeout_usec_));
  const auto keepAliveMs = static_cast<int>(keep_alive_timeout_sec_ * 1000);
  bool ok = false;
  bool first = true;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    // Waiting for the next request is bounded by the keep-alive time, and
    // the first request's wait also by the deadline counted from the start.
    int waitMs = keepAliveMs;
    if (first) {
      const auto toDeadline =
          std::chrono::duration_cast<std::chrono::milliseconds>(connection->headDeadline - Clock::now()).count();
      waitMs = static_cast<int>(std::clamp<long long>(toDeadline, 0, keepAliveMs));
    }
    if (!stream.HasBuffered() && !WaitForRequest(sock, waitMs)) break;
    if (!first) connection->headDeadline = Clock::now() + limits_.headDeadline;
    first = false;
    connection->inHead = true;
    bool closed = false;
    ok = process_request(stream, left == 1, closed, [&](httplib::Request&) { connection->inHead = false; });
    // A head that missed its deadline ends the connection, answered or not.
    if (!ok || closed || connection->inHead) break;
  }

  current = nullptr;
  Close(connection);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace brevantis::shell
