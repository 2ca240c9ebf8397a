/*
 * Carries out the socket operations with POSIX calls on file descriptors. ConnectTcp makes a
 * non-blocking socket, and the other functions take that socket, or one made elsewhere, by its
 * number. They keep no state between calls, so the caller owns the socket until CloseSocket or
 * CloseAfterPeer ends it. WaitSocket does the waiting, for ConnectTcp too, while ReceiveSome and
 * SendSome make a single transfer that may move fewer bytes than asked.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/socket.hpp"

namespace brevantis::platform {
namespace {

int Fd(NativeSocket socket) { return static_cast<int>(socket); }

short PollEvents(int events) {
  return static_cast<short>(((events & kReadable) ? POLLIN : 0) | ((events & kWritable) ? POLLOUT : 0));
}

}  // namespace

void StartSockets() {}

// A negative timeout becomes 0, because poll would take it as waiting forever. Errors and hang-ups
// are reported by poll even when not asked for, so true does not promise that data can move.
bool WaitSocket(NativeSocket socket, int events, int timeoutMs) {
  pollfd fd{Fd(socket), PollEvents(events), 0};
  for (;;) {
    const int n = ::poll(&fd, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

bool PeerStillThere(NativeSocket socket) {
  // A peer that went away shows as readable end of file.
  pollfd fd{Fd(socket), POLLIN, 0};
  // Nothing pending, or a failed poll, counts as the peer being there.
  if (::poll(&fd, 1, 0) <= 0) return true;
  if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  char byte;
  // The peek leaves the byte queued for the next real read. An answer of 0 is the end of the
  // stream, which shows only once the data sent before it has been read.
  return ::recv(Fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

long ReceiveSome(NativeSocket socket, char* buffer, std::size_t size) {
  ssize_t n;
  do n = ::recv(Fd(socket), buffer, size, 0);
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long SendSome(NativeSocket socket, const char* data, std::size_t size) {
  ssize_t n;
  do n = ::send(Fd(socket), data, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

void ShutdownSocket(NativeSocket socket, bool both) { ::shutdown(Fd(socket), both ? SHUT_RDWR : SHUT_WR); }

int CloseSocket(NativeSocket socket) { return ::close(Fd(socket)); }

int CloseAfterPeer(NativeSocket socket, int lingerMs) {
  ::shutdown(Fd(socket), SHUT_WR);
  char buffer[4096];
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lingerMs);
  for (;;) {
    // Taken anew each round, so a peer that keeps sending cannot stretch the wait past the
    // deadline. A lingerMs of 0 or less closes without reading.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd readable{Fd(socket), POLLIN, 0};
    if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) break;
    if (::recv(Fd(socket), buffer, sizeof buffer, MSG_DONTWAIT) <= 0) break;
  }
  return ::close(Fd(socket));
}

void SocketAddress(NativeSocket socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ip.clear();
  port = 0;
  const int rc = peer ? ::getpeername(Fd(socket), reinterpret_cast<sockaddr*>(&addr), &len)
                      : ::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

TcpConnection ConnectTcp(const std::string& host, int port, int waitMs, const std::function<ConnectCheck()>& check) {
  TcpConnection result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    result.unknownHost = ::gai_strerror(rc);
    return result;
  }
  result.failure = "keine Adresse";
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Requests are small and each waits for its answer: never hold one back.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // EINPROGRESS is the usual answer of a non-blocking connect: the attempt goes on, and the loop
    // below waits for its end.
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      result.failure = std::strerror(errno);
      ::close(fd);
      continue;
    }
    for (;;) {
      const ConnectCheck go = check();
      if (go == ConnectCheck::kCancelled) {
        ::close(fd);
        ::freeaddrinfo(found);
        result.cancelled = true;
        return result;
      }
      if (go == ConnectCheck::kTimedOut) {
        // Ends only this address. The next one asks check again, so a check that goes on answering
        // kTimedOut gives up the rest in turn.
        result.failure = "Zeitüberschreitung";
        break;
      }
      if (!WaitSocket(fd, kWritable, waitMs)) continue;
      // Being writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error == 0) {
        result.socket = fd;
        ::freeaddrinfo(found);
        return result;
      }
      result.failure = std::strerror(error);
      break;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return result;
}

}  // namespace brevantis::platform
