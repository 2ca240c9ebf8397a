// The few socket operations the program does itself (the SSH connection,
// the web server's connections, closing FTP data connections), behind one
// interface for Linux and Windows. Sockets are numbers on POSIX systems and
// handles on Windows; both fit an intptr_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace brevantis::platform {

using NativeSocket = std::intptr_t;
inline constexpr NativeSocket kNoSocket = -1;

enum SocketEvents : int { kReadable = 1, kWritable = 2 };

// Makes sockets usable (Windows' WSAStartup); called by every function here
// that makes a socket, so callers need not.
void StartSockets();

// Waits until the socket is readable or writable (as asked) or has failed;
// true when that happened within timeoutMs. An interrupted wait goes on.
bool WaitSocket(NativeSocket socket, int events, int timeoutMs);

// For a socket that is writable: false when its peer has gone (closed or
// failed), judged without waiting.
bool PeerStillThere(NativeSocket socket);

// recv and send, going on after interruptions; send never raises SIGPIPE.
// Answer the bytes moved, 0 at the end of the stream, below 0 on failure.
long ReceiveSome(NativeSocket socket, char* buffer, std::size_t size);
long SendSome(NativeSocket socket, const char* data, std::size_t size);

// Ends both directions (a thread waiting on the socket wakes up), or only
// the sending one.
void ShutdownSocket(NativeSocket socket, bool both);
int CloseSocket(NativeSocket socket);

// Closes a connection only after the peer has closed too, or lingerMs have
// passed, reading and dropping what still arrives: a socket closed with
// unread bytes sends a reset, and a reset makes the peer drop data it has
// not read yet.
int CloseAfterPeer(NativeSocket socket, int lingerMs);

// The address ("127.0.0.1", "::1") and port of the peer, or of the own end;
// empty and 0 when they cannot be told.
void SocketAddress(NativeSocket socket, bool peer, std::string& ip, int& port);

// Connects to host:port over TCP, trying each address the name has. Between
// short waits (waitMs) check is asked whether to go on: kTimedOut gives up
// this address, kCancelled everything. The socket is non-blocking and sends
// small writes at once (no Nagle delay).
enum class ConnectCheck { kGoOn, kTimedOut, kCancelled };
struct TcpConnection {
  NativeSocket socket = kNoSocket;
  bool cancelled = false;
  std::string unknownHost;  // the resolver's reason when the name has no address
  std::string failure;      // the last address's reason otherwise
};
TcpConnection ConnectTcp(const std::string& host, int port, int waitMs, const std::function<ConnectCheck()>& check);

}  // namespace brevantis::platform
