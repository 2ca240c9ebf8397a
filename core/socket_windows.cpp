/*
 * Does the socket work through Winsock, where errors come from WSAGetLastError and sockets are
 * handles. ConnectTcp starts Winsock, resolves the name and tries the addresses in turn, asking
 * check before each wait and wording system errors through WsaErrorText. The handle it answers
 * then goes to the other functions, which do not start Winsock themselves, and the caller owns it
 * until CloseSocket or CloseAfterPeer ends it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/socket.hpp"

namespace brevantis::platform {
namespace {

// INVALID_SOCKET has all bits set, so as an intptr_t it equals kNoSocket, and a handle comes
// through the casts both ways unchanged.
SOCKET Sock(NativeSocket socket) { return static_cast<SOCKET>(socket); }

// Answers the system's text for the code as UTF-8, without the line break such texts end in. Where
// the system has no text, the number stands in, as in "Fehler 10061".
std::string WsaErrorText(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0,
      nullptr);
  std::string text;
  if (n) {
    // The first call only measures, the second fills. The length n is passed explicitly, so no
    // terminating zero gets into the string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), size, nullptr, nullptr);
  } else {
    text = "Fehler " + std::to_string(code);
  }
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

short PollEvents(int events) {
  return static_cast<short>(((events & kReadable) ? POLLRDNORM : 0) | ((events & kWritable) ? POLLWRNORM : 0));
}

}  // namespace

void StartSockets() {
  static std::once_flag once;
  // Threads that arrive during the first start wait for its end, so none goes on with Winsock half
  // started.
  std::call_once(once, [] {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

bool WaitSocket(NativeSocket socket, int events, int timeoutMs) {
  WSAPOLLFD fd{Sock(socket), PollEvents(events), 0};
  for (;;) {
    const int n = ::WSAPoll(&fd, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n < 0 && ::WSAGetLastError() == WSAEINTR) continue;
    return n > 0;
  }
}

bool PeerStillThere(NativeSocket socket) {
  WSAPOLLFD fd{Sock(socket), POLLRDNORM, 0};
  if (::WSAPoll(&fd, 1, 0) <= 0) return true;
  if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  char byte;
  // Readable now: the peek does not wait.
  return ::recv(Sock(socket), &byte, 1, MSG_PEEK) > 0;
}

long ReceiveSome(NativeSocket socket, char* buffer, std::size_t size) {
  // Winsock takes the length as an int, so one call handles at most 1 GiB; a size of 3 GiB would
  // turn negative in the cast alone. Callers have to go by the count answered.
  const int chunk = static_cast<int>(std::min<std::size_t>(size, 1u << 30));
  int n;
  do n = ::recv(Sock(socket), buffer, chunk, 0);
  while (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR);
  return n;
}

long SendSome(NativeSocket socket, const char* data, std::size_t size) {
  const int chunk = static_cast<int>(std::min<std::size_t>(size, 1u << 30));
  int n;
  do n = ::send(Sock(socket), data, chunk, 0);
  while (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR);
  return n;
}

void ShutdownSocket(NativeSocket socket, bool both) { ::shutdown(Sock(socket), both ? SD_BOTH : SD_SEND); }

int CloseSocket(NativeSocket socket) { return ::closesocket(Sock(socket)); }

int CloseAfterPeer(NativeSocket socket, int lingerMs) {
  ::shutdown(Sock(socket), SD_SEND);
  char buffer[4096];
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lingerMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    // The wait comes first because the receive below has no flag against waiting and would hold up
    // a blocking socket past the deadline.
    if (left <= 0 || !WaitSocket(socket, kReadable, static_cast<int>(left))) break;
    if (::recv(Sock(socket), buffer, sizeof buffer, 0) <= 0) break;
  }
  return ::closesocket(Sock(socket));
}

void SocketAddress(NativeSocket socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  int len = sizeof addr;
  ip.clear();
  port = 0;
  const int rc = peer ? ::getpeername(Sock(socket), reinterpret_cast<sockaddr*>(&addr), &len)
                      : ::getsockname(Sock(socket), reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

TcpConnection ConnectTcp(const std::string& host, int port, int waitMs, const std::function<ConnectCheck()>& check) {
  StartSockets();
  TcpConnection result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list an address once per type, and the loop would try
  // it repeatedly.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    result.unknownHost = WsaErrorText(rc);
    return result;
  }
  result.failure = "keine Adresse";
  for (addrinfo* a = found; a; a = a->ai_next) {
    const SOCKET s = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) continue;
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    // Requests are small and each waits for its answer: never hold one back.
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 && ::WSAGetLastError() != WSAEWOULDBLOCK) {
      // The error is read before closesocket, which may replace it.
      result.failure = WsaErrorText(::WSAGetLastError());
      ::closesocket(s);
      continue;
    }
    for (;;) {
      const ConnectCheck go = check();
      if (go == ConnectCheck::kCancelled) {
        ::closesocket(s);
        ::freeaddrinfo(found);
        result.cancelled = true;
        return result;
      }
      if (go == ConnectCheck::kTimedOut) {
        result.failure = "Zeitüberschreitung";
        break;
      }
      // A refused connection shows among the exceptions, not as writable.
      fd_set writable, failed;
      // select overwrites both sets with its result, so they are filled again for each wait.
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      // Split into seconds and microseconds: 1500 ms become 1 and 500000.
      timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
      if (::select(0, nullptr, &writable, &failed, &wait) <= 0) continue;
      int error = 0;
      int length = sizeof error;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
      if (error == 0 && FD_ISSET(s, &writable)) {
        // The failure text may still be set here, from its start value or an earlier address, so
        // callers must judge by the socket.
        result.socket = static_cast<NativeSocket>(s);
        ::freeaddrinfo(found);
        return result;
      }
      // When only the exception set is marked and no error code is given, the attempt is reported
      // as refused.
      result.failure = WsaErrorText(error ? error : WSAECONNREFUSED);
      break;
    }
    ::closesocket(s);
  }
  ::freeaddrinfo(found);
  return result;
}

}  // namespace brevantis::platform
