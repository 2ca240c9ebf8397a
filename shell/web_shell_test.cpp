// The web front door with small connection limits, spoken to over raw
// sockets: strangers that never finish a request are closed, and the
// connections that showed the token are not.
#include "shell/web_shell.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

namespace brevantis::shell {
namespace {

using ::testing::HasSubstr;

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Send(int fd, const std::string& text) { (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Whether the server closed the connection within timeoutMs; whatever it
// sent before (an error answer) is read and dropped.
bool ClosedWithin(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// Appends what arrives within timeoutMs to out; false once the server closed.
bool ReadSome(int fd, int timeoutMs, std::string& out) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return true;
  char buffer[1024];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n > 0) out.append(buffer, static_cast<size_t>(n));
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

class WebShellLimits : public ::testing::Test {
 protected:
  void Start(ConnectionLimits limits) {
    web_ = std::make_unique<WebShell>(assets_, "", limits);
    web_->SetDispatcher([](const std::string&, const nlohmann::json&) {
      CallOutcome outcome;
      outcome.result = true;
      return outcome;
    });
    auto port = web_->Bind(0);
    ASSERT_TRUE(port) << port.error();
    port_ = *port;
    serving_ = std::thread([this] { web_->Serve(); });
  }
  void TearDown() override {
    if (!web_) return;
    web_->Stop();
    serving_.join();
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  httplib::Headers Bearer() const { return {{"Authorization", "Bearer " + web_->Token()}}; }
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    return client;
  }

  Assets assets_{{"index.html", "<!doctype html><html><head><title>t</title></head><body><div id=\"app\"></div></body></html>"}};
  std::unique_ptr<WebShell> web_;
  std::thread serving_;
  int port_ = 0;
};

TEST_F(WebShellLimits, AHeadThatTricklesInIsClosedAtItsDeadline) {
  Start({std::chrono::milliseconds(300), 64});
  const int fd = Connect(port_);
  ASSERT_GE(fd, 0);
  Send(fd, "GET / HTTP/1.1\r\nHost: " + Host() + "\r\n");
  bool closed = false;
  // A byte every 100 ms: each read succeeds long before a read timeout, only
  // the deadline for the whole head ends it.
  for (int i = 0; i < 50 && !closed; ++i) {
    Send(fd, "X");
    closed = ClosedWithin(fd, 100);
  }
  EXPECT_TRUE(closed);
  ::close(fd);

  // A request that comes whole is answered as ever.
  auto page = Client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST_F(WebShellLimits, OverTheCapTheOldestStrangersGoAndTokenHoldersStay) {
  Start({std::chrono::seconds(30), 8});
  // The oldest connection of all showed the token: an event stream.
  const int stream = Connect(port_);
  ASSERT_GE(stream, 0);
  Send(stream, "GET /api/events HTTP/1.1\r\nHost: " + Host() + "\r\nAuthorization: Bearer " + web_->Token() + "\r\n\r\n");
  std::string opened;
  for (int i = 0; i < 100 && opened.find(": open") == std::string::npos; ++i) ASSERT_TRUE(ReadSome(stream, 100, opened));
  ASSERT_THAT(opened, HasSubstr(": open"));

  std::vector<int> strangers;
  for (int i = 0; i < 30; ++i) {
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    Send(fd, "POST /api/call/X HTTP/1.1\r\nHost: " + Host() + "\r\n");
    strangers.push_back(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // keeps their order
  }
  auto answer = Client().Post("/api/call/CheckForConfigs", Bearer(), "[]", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "{\"result\":true}");

  EXPECT_TRUE(ClosedWithin(strangers.front(), 5000)) << "the oldest stranger is still open";
  EXPECT_FALSE(ClosedWithin(strangers.back(), 200)) << "the newest stranger was closed";
  web_->Emit("message", "noch da");
  std::string events;
  for (int i = 0; i < 100 && events.find("noch da") == std::string::npos; ++i)
    ASSERT_TRUE(ReadSome(stream, 100, events)) << "the event stream was closed";
  EXPECT_THAT(events, HasSubstr("data: \"noch da\""));
  for (int fd : strangers) ::close(fd);
  ::close(stream);
}

TEST_F(WebShellLimits, ALaunchCodeOpensThePageWithTheTokenOnce) {
  Start({});
  const std::string address = web_->NewLaunchAddress();
  const std::string prefix = "http://" + Host() + "/?launch=";
  ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
  ASSERT_EQ(address.find(web_->Token()), std::string::npos);
  const std::string path = address.substr(std::string("http://").size() + Host().size());

  auto first = Client().Get(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_THAT(first->body, HasSubstr("<meta name=\"brevantis-token\" content=\"" + web_->Token() + "\"></head>"));
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-store");
  EXPECT_FALSE(first->has_header("Set-Cookie"));

  auto again = Client().Get(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 401);
  EXPECT_EQ(again->body.find(web_->Token()), std::string::npos);
  EXPECT_THAT(again->body, HasSubstr("<html lang=\"de\">"));

  // Two codes are independent of each other.
  const std::string a = web_->NewLaunchAddress();
  const std::string b = web_->NewLaunchAddress();
  EXPECT_NE(a, b);
  EXPECT_EQ(Client().Get(b.substr(b.find("/?")))->status, 200);
  EXPECT_EQ(Client().Get(a.substr(a.find("/?")))->status, 200);
}

// A notice's level is a field of its own beside the data: a reader that
// knows only "event" and "data" gets the text exactly as before.
TEST_F(WebShellLimits, ANoticeCarriesItsLevelBesideItsText) {
  Start({std::chrono::seconds(30), 64});
  const int stream = Connect(port_);
  ASSERT_GE(stream, 0);
  Send(stream, "GET /api/events HTTP/1.1\r\nHost: " + Host() + "\r\nAuthorization: Bearer " + web_->Token() + "\r\n\r\n");
  std::string events;
  for (int i = 0; i < 100 && events.find(": open") == std::string::npos; ++i) ASSERT_TRUE(ReadSome(stream, 100, events));
  web_->EmitNotice("Upload fehlgeschlagen", "error");
  web_->Emit("message", "ohne Stufe");
  for (int i = 0; i < 100 && events.find("ohne Stufe") == std::string::npos; ++i) ASSERT_TRUE(ReadSome(stream, 100, events));
  EXPECT_THAT(events, HasSubstr("event: message\ndata: \"Upload fehlgeschlagen\"\nlevel: error\n\n"));
  EXPECT_THAT(events, HasSubstr("event: message\ndata: \"ohne Stufe\"\n\n"));
  ::close(stream);
}

// An answer travels on its own connection and can overtake the events its
// operation raised: it names the number of the last one, and the stream
// gives every event its number, so the page can wait for them.
TEST_F(WebShellLimits, AnAnswerNamesTheLastEventRaisedBeforeIt) {
  Start({std::chrono::seconds(30), 64});
  web_->Emit("message", "vorher");
  web_->SetDispatcher([this](const std::string&, const nlohmann::json&) {
    web_->EmitNotice("Starte Speichervorgang", "info");
    web_->EmitNotice("Speichern beendet", "success");
    CallOutcome outcome;
    outcome.result = true;
    return outcome;
  });
  const int stream = Connect(port_);
  ASSERT_GE(stream, 0);
  Send(stream, "GET /api/events HTTP/1.1\r\nHost: " + Host() + "\r\nAuthorization: Bearer " + web_->Token() + "\r\n\r\n");
  std::string events;
  for (int i = 0; i < 100 && events.find(": open") == std::string::npos; ++i) ASSERT_TRUE(ReadSome(stream, 100, events));
  EXPECT_THAT(events, HasSubstr("id: 1\n: open\n\n"));

  auto answer = Client().Post("/api/call/NewConfig", Bearer(), "[]", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get_header_value(std::string(kLastEventHeader)), "3");
  for (int i = 0; i < 100 && events.find("beendet") == std::string::npos; ++i) ASSERT_TRUE(ReadSome(stream, 100, events));
  EXPECT_THAT(events, HasSubstr("id: 2\nevent: message\ndata: \"Starte Speichervorgang\"\nlevel: info\n\n"));
  EXPECT_THAT(events, HasSubstr("id: 3\nevent: message\ndata: \"Speichern beendet\"\nlevel: success\n\n"));
  ::close(stream);
}

TEST_F(WebShellLimits, ALaunchCodeIsWorthlessAfterAMinute) {
  Start({});
  std::atomic<std::chrono::steady_clock::rep> ticks{std::chrono::steady_clock::now().time_since_epoch().count()};
  web_->SetClock([&] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load())); });
  auto pathOf = [](const std::string& address) { return address.substr(address.find("/?")); };
  auto later = [&](std::chrono::milliseconds step) {
    ticks += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step).count();
  };
  const std::string early = web_->NewLaunchAddress();
  const std::string late = web_->NewLaunchAddress();
  later(std::chrono::seconds(59));
  EXPECT_EQ(Client().Get(pathOf(early))->status, 200);
  later(std::chrono::seconds(1));
  auto expired = Client().Get(pathOf(late));
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->status, 401);
  EXPECT_EQ(expired->body.find(web_->Token()), std::string::npos);
  // A code made after that has its own minute.
  const std::string fresh = web_->NewLaunchAddress();
  later(std::chrono::seconds(30));
  EXPECT_EQ(Client().Get(pathOf(fresh))->status, 200);
}

// The window answers a refused call with the same object as the web API,
// so the page branches on its code in either front door.
TEST(RefusalJson, CarriesTheTextTheCodeAndTheSettingOfARefusedCall) {
  using Kind = CallOutcome::Kind;
  struct Case {
    CallOutcome outcome;
    const char* expected;
  };
  const Case cases[] = {
      {{Kind::kError, nullptr, "Bilderverzeichnis ist leer", "invalid_argument", "imagefolder"},
       R"({"error":"Bilderverzeichnis ist leer","code":"invalid_argument","setting":"imagefolder"})"},
      {{Kind::kError, nullptr, "Nicht gefunden", "not_found"}, R"({"error":"Nicht gefunden","code":"not_found"})"},
      {{Kind::kUnknownOperation, nullptr, "Unbekannte Operation: X"},
       R"({"error":"Unbekannte Operation: X","code":"not_found"})"},
      {{Kind::kBadArguments, nullptr, "Falsche Argumente"}, R"({"error":"Falsche Argumente","code":"invalid_argument"})"},
      {{Kind::kError, nullptr, "ohne Code"}, R"({"error":"ohne Code","code":"failed"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalJson(c.outcome).dump(), c.expected);
}

}  // namespace
}  // namespace brevantis::shell
