// A TCP relay on loopback that holds every byte back for a fixed time in
// each direction and changes nothing else: a link with latency for the
// transfer benchmark, where the kernel has no netem.
//
//   delay_relay DELAY_MS LISTEN_ADDR TARGET_ADDR PORT[-LAST] ...
//
// Listens on LISTEN_ADDR at every port named (a range for an FTP server's
// passive ports) and forwards each connection to the same port on
// TARGET_ADDR. With DELAY_MS 10 the round trip grows by 20 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds delay;

sockaddr_in Address(const char* ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// One direction: a reader stamps each chunk, a writer sends it when due.
// An empty chunk stands for the end of the stream.
class Direction {
 public:
  Direction(int from, int to) : from_(from), to_(to) {}

  void Run() {
    std::thread writer([this] { Write(); });
    std::vector<char> buffer(256 * 1024);
    for (;;) {
      const ssize_t n = read(from_, buffer.data(), buffer.size());
      std::lock_guard lock(mutex_);
      if (n <= 0) {
        queue_.push_back({Clock::now() + delay, {}});
        wake_.notify_all();
        break;
      }
      queue_.push_back({Clock::now() + delay, std::string(buffer.data(), static_cast<size_t>(n))});
      wake_.notify_all();
    }
    writer.join();
  }

 private:
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };

  void Write() {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      std::this_thread::sleep_until(chunk.due);
      if (chunk.bytes.empty()) {
        shutdown(to_, SHUT_WR);
        return;
      }
      size_t sent = 0;
      while (sent < chunk.bytes.size()) {
        const ssize_t n = write(to_, chunk.bytes.data() + sent, chunk.bytes.size() - sent);
        if (n <= 0) {
          shutdown(from_, SHUT_RD);  // the reader ends; its end marker ends us
          break;
        }
        sent += static_cast<size_t>(n);
      }
    }
  }

  int from_, to_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Chunk> queue_;
};

void Relay(int client, const char* target, int port) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = Address(target, port);
  if (connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(client);
    close(server);
    return;
  }
  const int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Direction up(client, server), down(server, client);
  std::thread upThread([&] { up.Run(); });
  down.Run();
  upThread.join();
  close(client);
  close(server);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s DELAY_MS LISTEN_ADDR TARGET_ADDR PORT[-LAST] ...\n", argv[0]);
    return 2;
  }
  // A peer that has gone (a client ended by a time limit) must end only its
  // own connection: a write to it raises SIGPIPE, which would end the relay
  // and with it every later run over the link.
  signal(SIGPIPE, SIG_IGN);
  delay = std::chrono::milliseconds(std::atoi(argv[1]));
  const char* listenAddr = argv[2];
  const char* target = argv[3];
  std::vector<pollfd> listeners;
  std::vector<int> ports;
  for (int i = 4; i < argc; ++i) {
    const std::string portRange = argv[i];  // "2121" or "30000-30009"
    const auto dash = portRange.find('-');
    const int first = std::atoi(portRange.substr(0, dash).c_str());
    const int last = dash == std::string::npos ? first : std::atoi(portRange.substr(dash + 1).c_str());
    for (int port = first; port <= last; ++port) {
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      const int one = 1;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a = Address(listenAddr, port);
      if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0) {
        std::fprintf(stderr, "cannot listen on %s:%d: %s\n", listenAddr, port, std::strerror(errno));
        return 1;
      }
      listeners.push_back({s, POLLIN, 0});
      ports.push_back(port);
    }
  }
  for (;;) {
    if (poll(listeners.data(), listeners.size(), -1) < 0) continue;
    for (size_t i = 0; i < listeners.size(); ++i) {
      if (!(listeners[i].revents & POLLIN)) continue;
      const int client = accept(listeners[i].fd, nullptr, nullptr);
      if (client >= 0) std::thread(Relay, client, target, ports[i]).detach();
    }
  }
}
