#include "shell/web_shell.hpp"

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "base/fnv1a.hpp"
#include "base/hex.hpp"
#include "core/console.hpp"
#include "shell/guarded_server.hpp"

namespace brevantis::shell {

namespace {

constexpr const char* kRefusedToken = "Zugriff verweigert: Token fehlt oder ist falsch";
constexpr auto kLaunchValidity = std::chrono::seconds(60);

// Serves every connection on a thread of its own: a pool would let idle
// keep-alive connections and open event streams take all its threads and
// leave a call waiting.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    auto state = state_;
    {
      std::lock_guard lock(state->mutex);
      ++state->running;
    }
    std::thread([state, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(state->mutex);
      --state->running;
      state->idle.notify_all();
    }).detach();
  }

  // Connections notice the stopped server within a few milliseconds; one
  // that does not is left to finish on its own (its state outlives us).
  void shutdown() override {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait_for(lock, std::chrono::seconds(3), [&] { return state_->running == 0; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One open event stream: what was raised and not yet written to it.
struct Stream {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> pending;
  bool closed = false;
};

bool SameSecret(const std::string& given, const std::string& token) {
  return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string Dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Sends body without copying it: an answer can hold a whole finding aid.
void AnswerJson(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(shared->size(), "application/json",
                           [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
                           });
}

void Answer(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  AnswerJson(res, status, Dump(body));
}

// {"error": text, "code": name[, "setting": key]}: the text for people, the
// code (and the setting) for the page and scripts to branch on. Without a
// code the answer's status names it.
void Refuse(httplib::Response& res, int status, const std::string& text, std::string code = {},
            const std::string& setting = {}) {
  if (code.empty()) {
    switch (status) {
      case 400: code = "invalid_argument"; break;
      case 401: code = "unauthorized"; break;
      case 403: code = "forbidden"; break;
      case 404: code = "not_found"; break;
      default: code = "failed"; break;
    }
  }
  nlohmann::ordered_json body{{"error", text}, {"code", code}};
  if (!setting.empty()) body["setting"] = setting;
  Answer(res, status, body);
}

}  // namespace

std::string NewToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    console::Always("Zufallszahlen für das Zugangstoken fehlen");
    std::abort();
  }
  return HexLower(bytes, sizeof bytes);
}

struct WebShell::Impl {
  const Assets& assets;
  std::string token;
  int port = 0;
  GuardedServer server;
  Dispatcher dispatcher;

  std::mutex launchMutex;
  std::map<std::string, std::chrono::steady_clock::time_point> launches;  // code, end of validity
  Clock clock = [] { return std::chrono::steady_clock::now(); };

  std::mutex tagsMutex;
  std::map<const char*, std::string> tags;  // by the asset's first byte

  std::mutex streamsMutex;  // also orders events: all streams see one order
  std::vector<std::shared_ptr<Stream>> streams;
  // The number of the last event raised (guarded by streamsMutex). Each
  // event carries its number as the stream's "id", and each call's answer
  // names the last one raised before it: the answer travels on its own
  // connection and can overtake the events its operation raised, and with
  // the number the page holds the answer until those events are in.
  uint64_t lastEvent = 0;

  uint64_t LastEvent() {
    std::lock_guard lock(streamsMutex);
    return lastEvent;
  }

  Impl(const Assets& a, std::string t, ConnectionLimits limits)
      : assets(a), token(std::move(t)), server(limits) {}

  bool AllowedHost(const std::string& value) const {
    const std::string p = ":" + std::to_string(port);
    return value == "127.0.0.1" + p || value == "localhost" + p;
  }
  bool AllowedOrigin(const std::string& value) const {
    const std::string p = ":" + std::to_string(port);
    return value == "http://127.0.0.1" + p || value == "http://localhost" + p;
  }

  // Every request passes here before any handler runs. The page and its
  // files are the same for everybody and carry no secret, so they are
  // served on a loopback Host alone: a reload of the tab fetches "/" without
  // the token, which the page keeps for the tab and sends with each call.
  // No cookie ever carries the token: browsers send cookies to every port of
  // the host, that is to every other local server.
  httplib::Server::HandlerResponse Check(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    if (!AllowedHost(req.get_header_value("Host"))) {
      Refuse(res, 403, "Zugriff verweigert: unbekannter Host");
      return R::Handled;
    }
    const bool hasAuth = req.has_header("Authorization");
    const std::string auth = req.get_header_value("Authorization");
    const bool byBearer = auth.rfind("Bearer ", 0) == 0 && SameSecret(auth.substr(7), token);
    if (hasAuth && !byBearer) {
      Refuse(res, 401, kRefusedToken);
      return R::Handled;
    }
    const bool reads = req.method == "GET" || req.method == "HEAD";
    if (reads && !req.path.starts_with("/api/")) {
      if (req.path == "/" && req.has_param("launch")) {
        if (!TakeLaunchCode(req.get_param_value("launch"))) return RefusePage(res);
        server.MarkAuthenticated();
        PageWithToken(res);
        return R::Handled;
      }
      if (req.path == "/" && req.has_param("token")) {
        if (!SameSecret(req.get_param_value("token"), token)) return RefusePage(res);
        server.MarkAuthenticated();
      }
      return R::Unhandled;
    }
    if (!byBearer) {
      Refuse(res, 401, kRefusedToken);
      return R::Handled;
    }
    // Another site's page cannot learn the token, and a browser names the
    // page's origin on every post; a script sends none.
    if (!reads && req.has_header("Origin") && !AllowedOrigin(req.get_header_value("Origin"))) {
      Refuse(res, 403, "Zugriff verweigert: fremde Herkunft");
      return R::Handled;
    }
    server.MarkAuthenticated();
    return R::Unhandled;
  }

  // A German page instead of an error object: a person opened an address.
  static httplib::Server::HandlerResponse RefusePage(httplib::Response& res) {
    res.status = 401;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(AccessRefusedPage(), "text/html; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }

  // A fresh launch code, good once and for a minute.
  std::string NewLaunchCode() {
    std::string code = NewToken();
    std::lock_guard lock(launchMutex);
    const auto now = clock();
    std::erase_if(launches, [&](const auto& entry) { return entry.second <= now; });
    launches.emplace(code, now + kLaunchValidity);
    return code;
  }

  bool TakeLaunchCode(const std::string& code) {
    std::lock_guard lock(launchMutex);
    const auto now = clock();
    for (auto it = launches.begin(); it != launches.end(); ++it) {
      if (!SameSecret(code, it->first)) continue;
      const bool fresh = it->second > now;
      launches.erase(it);
      return fresh;
    }
    return false;
  }

  // The page with the token in a meta element, for the tab that came with a
  // launch code: the browser's arguments and history only ever saw the code.
  void PageWithToken(httplib::Response& res) {
    const auto* page = FindAsset(assets, "/");
    std::string html = page ? std::string(page->second) : std::string();
    const std::string meta = "<meta name=\"" + std::string(kTokenMetaName) + "\" content=\"" + token + "\">";
    const auto head = html.find("</head>");
    html.insert(head == std::string::npos ? 0 : head, meta);
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::move(html), "text/html; charset=utf-8");
  }

  void HandleCall(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    auto args = nlohmann::json::parse(req.body, nullptr, false);
    if (args.is_discarded() || !args.is_array()) {
      Refuse(res, 400, "Ungültiger Aufruf: erwartet wird ein JSON-Array der Argumente");
      return;
    }
    CallOutcome outcome;
    if (dispatcher) {
      outcome = dispatcher(name, args);
    } else {
      outcome.kind = CallOutcome::Kind::kUnknownOperation;
    }
    res.set_header(std::string(kLastEventHeader), std::to_string(LastEvent()));
    switch (outcome.kind) {
      case CallOutcome::Kind::kResult:
        // {"result":…} written around the result, which is not copied into a new object.
        AnswerJson(res, 200, "{\"result\":" + Dump(outcome.result) + "}");
        break;
      case CallOutcome::Kind::kError:
        Refuse(res, 200, outcome.error, outcome.code, outcome.setting);
        break;
      case CallOutcome::Kind::kUnknownOperation:
        Refuse(res, 404, outcome.error.empty() ? "Unbekannte Operation: " + name : outcome.error);
        break;
      case CallOutcome::Kind::kBadArguments:
        Refuse(res, 400, outcome.error);
        break;
    }
  }

  void HandleEvents(const httplib::Request&, httplib::Response& res) {
    auto stream = std::make_shared<Stream>();
    {
      // The stream starts at the number of the last event raised, which it
      // will not see: answers up to that one wait for nothing.
      std::lock_guard lock(streamsMutex);
      stream->pending.push_back("id: " + std::to_string(lastEvent) + "\n: open\n\n");
      streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](size_t, httplib::DataSink& sink) {
          std::deque<std::string> batch;
          {
            std::unique_lock lock(stream->mutex);
            // A comment every few seconds finds a page that went away.
            const bool woke = stream->ready.wait_for(lock, std::chrono::seconds(10),
                                                     [&] { return !stream->pending.empty() || stream->closed; });
            if (stream->closed) {
              sink.done();
              return true;
            }
            if (!woke) stream->pending.push_back(":\n\n");
            batch.swap(stream->pending);
          }
          for (const auto& text : batch)
            if (!sink.write(text.data(), text.size())) return false;
          return true;
        },
        [this, stream](bool) {
          std::lock_guard lock(streamsMutex);
          std::erase(streams, stream);
        });
  }

  // Sends the stored bytes as they are: compressed copies were made at build
  // time, and a body given through a provider of known length is never
  // compressed again by the server library (it would, per request and at
  // its slowest level, for a body set as content).
  void HandleAsset(const httplib::Request& req, httplib::Response& res) {
    const auto* asset = FindAsset(assets, req.path);
    if (!asset) {
      Refuse(res, 404, "Nicht gefunden: " + req.path);
      return;
    }
    const std::string& name = asset->first;
    std::string_view body = asset->second;
    std::string_view encoding;
    const auto brotli = assets.find(name + std::string(kBrotliSuffix));
    const auto gzip = assets.find(name + std::string(kGzipSuffix));
    const std::string accepted = req.get_header_value("Accept-Encoding");
    if (brotli != assets.end() && AcceptsEncoding(accepted, "br")) {
      body = brotli->second;
      encoding = "br";
    } else if (gzip != assets.end() && AcceptsEncoding(accepted, "gzip")) {
      body = gzip->second;
      encoding = "gzip";
    }
    if (brotli != assets.end() || gzip != assets.end()) res.set_header("Vary", "Accept-Encoding");
    // Each form has a tag of its own: a cache must not answer one with the other.
    const std::string etag = "\"" + ContentTag(asset->second) + (encoding.empty() ? "" : "-" + std::string(encoding)) + "\"";
    res.set_header("ETag", etag);
    // Files below assets/ carry their content's hash in their name.
    // The address with the token is never kept in a cache.
    res.set_header("Cache-Control", req.has_param("token")           ? "no-store"
                                    : name == "index.html"        ? "no-cache"
                                    : name.starts_with("assets/") ? "max-age=31536000, immutable"
                                                                  : "max-age=3600");
    if (name == "index.html") res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (TagMatches(req.get_header_value("If-None-Match"), etag)) {
      res.status = 304;
      return;
    }
    if (!encoding.empty()) res.set_header("Content-Encoding", std::string(encoding));
    res.set_content_provider(body.size(), std::string(AssetMimeType(name)),
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(body.data() + offset, std::min(length, body.size() - offset));
                             });
  }

  // A tag of the asset's bytes, worked out once per asset: 64 bits of FNV-1a.
  std::string ContentTag(std::string_view bytes) {
    std::lock_guard lock(tagsMutex);
    auto [it, fresh] = tags.try_emplace(bytes.data());
    if (fresh) {
      const uint64_t h = Fnv1a64(bytes);
      unsigned char big[8];
      for (int i = 0; i < 8; ++i) big[i] = static_cast<unsigned char>(h >> (56 - 8 * i));
      it->second = HexLower(big, sizeof big);
    }
    return it->second;
  }

  static bool TagMatches(const std::string& ifNoneMatch, const std::string& etag) {
    if (ifNoneMatch.empty()) return false;
    if (ifNoneMatch == "*") return true;
    size_t pos = 0;
    while (pos < ifNoneMatch.size()) {
      size_t end = ifNoneMatch.find(',', pos);
      if (end == std::string::npos) end = ifNoneMatch.size();
      std::string_view tag(ifNoneMatch.data() + pos, end - pos);
      while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
      while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
      if (tag.starts_with("W/")) tag.remove_prefix(2);
      if (tag == etag) return true;
      pos = end + 1;
    }
    return false;
  }
};

WebShell::WebShell(const Assets& assets, std::string token, ConnectionLimits limits)
    : impl_(std::make_unique<Impl>(assets, token.empty() ? NewToken() : std::move(token), limits)) {
  auto& server = impl_->server;
  server.new_task_queue = [] { return new ThreadPerConnection(); };
  // Address reuse after a restart, but never a port shared with a running
  // server (SO_REUSEPORT would split the connections between the two).
  server.set_socket_options([](socket_t sock) {
#ifdef _WIN32
    // On Windows SO_REUSEADDR would let another program bind the same port
    // and take connections; exclusive use is the safe form there.
    BOOL on = TRUE;
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
#else
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
  });
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return impl_->Check(req, res);
  });
  server.Post(R"(/api/call/([^/]*))", [this](const httplib::Request& req, httplib::Response& res) {
    impl_->HandleCall(req, res);
  });
  server.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
    impl_->HandleEvents(req, res);
  });
  server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { impl_->HandleAsset(req, res); });
}

WebShell::~WebShell() { Stop(); }

void WebShell::Emit(const std::string& event, const nlohmann::ordered_json& argument) {
  Send("event: " + event + "\ndata: " + Dump(argument) + "\n\n");
}

void WebShell::EmitNotice(const std::string& text, const std::string& level) {
  Send("event: message\ndata: " + Dump(nlohmann::ordered_json(text)) + "\nlevel: " + level + "\n\n");
}

void WebShell::Send(const std::string& text) {
  std::lock_guard lock(impl_->streamsMutex);
  const std::string block = "id: " + std::to_string(++impl_->lastEvent) + "\n" + text;
  for (const auto& stream : impl_->streams) {
    std::lock_guard streamLock(stream->mutex);
    stream->pending.push_back(block);
    stream->ready.notify_one();
  }
}

Result<std::string> WebShell::OpenFile(const front_door::ChooserOptions&) { return std::string(); }

Result<std::string> WebShell::OpenDirectory(const front_door::ChooserOptions&) { return std::string(); }

void WebShell::Log(const std::string& text) { console::Line(text); }

void WebShell::SetDispatcher(Dispatcher dispatcher) { impl_->dispatcher = std::move(dispatcher); }

Result<int> WebShell::Bind(int port) {
  const int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                              : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return Error::IOError("Port " + std::to_string(port) + " auf 127.0.0.1 ist nicht verfügbar");
  impl_->port = bound;
  return bound;
}

void WebShell::Serve() { impl_->server.listen_after_bind(); }

void WebShell::Stop() {
  {
    std::lock_guard lock(impl_->streamsMutex);
    for (const auto& stream : impl_->streams) {
      std::lock_guard streamLock(stream->mutex);
      stream->closed = true;
      stream->ready.notify_one();
    }
  }
  impl_->server.stop();
}

const std::string& WebShell::Token() const { return impl_->token; }

std::string WebShell::Address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

void WebShell::SetClock(Clock clock) {
  std::lock_guard lock(impl_->launchMutex);
  impl_->clock = std::move(clock);
}

std::string WebShell::NewLaunchAddress() {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?launch=" + impl_->NewLaunchCode();
}

std::string AccessRefusedPage() {
  return R"(<!doctype html>
<html lang="de">
<head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Brevantis – Adresse nicht mehr gültig</title>
<style>body{font-family:sans-serif;max-width:40rem;margin:4rem auto;padding:0 1rem;line-height:1.5}code{background:#eee;padding:0 .2em}</style>
</head>
<body>
<h1>Diese Adresse ist nicht (mehr) gültig</h1>
<p>Brevantis lässt diese Seite nur mit dem Zugangsschlüssel zu, den <code>brevantis serve</code> beim Start ausgibt.
Jeder Start erzeugt einen neuen Schlüssel; eine Startadresse von <code>--open</code> gilt nur einmal und nur eine Minute.</p>
<p>So erhalten Sie eine gültige Adresse: Öffnen Sie die Adresse, die <code>brevantis serve</code> als erste Zeile
ausgegeben hat (<code>http://127.0.0.1:&lt;Port&gt;/?token=…</code>), vollständig in diesem Browser.
Läuft Brevantis nicht mehr, starten Sie es neu und nehmen Sie die neu ausgegebene Adresse.
Ein neuer Tab braucht diese Adresse ebenfalls.</p>
</body>
</html>
)";
}

}  // namespace brevantis::shell
