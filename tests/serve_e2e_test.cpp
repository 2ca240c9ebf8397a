// brevantis serve, end to end: the real executable on loopback, spoken to
// with a real HTTP client and raw sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include <brotli/decode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/frontend_assets.hpp"
#include "tests/run_brevantis.hpp"
#include "testsupport/files.hpp"
#include "testsupport/servers.hpp"
#include "testsupport/temp_dir.hpp"

// POSIX leaves this declaration to the program. Server passes it to posix_spawn, so a setenv made
// before a Server is built reaches that child, and one made afterwards does not.
extern char** environ;

namespace brevantis::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

// One running `brevantis serve` with a private home; standard error goes to
// a file in that home.
class Server {
 public:
  // configInHome: XDG_CONFIG_HOME points into the home (the chooser's start
  // folder and the password key); otherwise the environment stays as it is.
  explicit Server(const std::vector<std::string>& extra = {}, bool configInHome = true) {
    errPath_ = home_ / "serve.err";
    std::vector<std::string> args{BREVANTIS_EXE, "--verbose", "--home", home_.path().string(), "serve"};
    args.insert(args.end(), extra.begin(), extra.end());
    // argv points into the strings of args, so args must not grow or change until the spawn is
    // done. posix_spawn finds the end of the list by the null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they were added. The pipe's write end must
    // become descriptor 1 before out[1] is closed; afterwards only the copy is left, so the pipe
    // ends when the child's standard output does.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // The test runner's environment stays: XDG_CONFIG_HOME and HOME point
    // the choosers' start folder and their remembered folders into the home.
    if (configInHome) {
      // This changes the test process itself, and the next Server built with configInHome
      // overwrites both values with its own home. Unlike in RunBrevantis, XDG_CONFIG_HOME is the
      // home folder itself here, not a .config folder below it.
      setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
      setenv("HOME", home_.path().c_str(), 1);
    }
    if (posix_spawn(&pid_, BREVANTIS_EXE, &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end. A pipe reports its end only when the last
    // writer has closed it, so a child that died without printing would otherwise leave the read
    // below waiting forever.
    close(out[1]);
    // The loop blocks until the server has printed a whole line, so the constructor returns only
    // once the address is known. If the child exits early, the read meets the end of the pipe and
    // firstLine_ stays short or empty.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') firstLine_ += c;
    close(out[0]);
    std::smatch m;
    // The whole line must match. A line ending in :40123/?token=ab_c gives port_ 40123 and token_
    // "ab_c"; anything else leaves port_ at 0 without an exception, which is why the tests assert
    // on port_ before they send a request.
    if (std::regex_match(firstLine_, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([A-Za-z0-9_-]+))"))) {
      port_ = std::stoi(m[1]);
      token_ = m[2];
    }
  }
  // The destructor body runs before the members are destroyed, so the process is dead and reaped
  // before home_ goes. It does not shut the server down in an orderly way; a test that wants that
  // calls Stop first.
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Sends sig and answers the exit status (-1 when killed by a signal).
  int Stop(int sig) {
    kill(pid_, sig);
    int status = 0;
    // Waits without a time limit: a server that ignored the signal would hang the test here. Once
    // it returns, the process has written all it will ever write to errPath_.
    waitpid(pid_, &status, 0);
    // Marks the child as reaped, so the destructor leaves it alone. The check there matters,
    // because kill with -1 would signal every process the user may signal.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Each call makes a new client, so requests from different calls share no connection. The read
  // timeout turns a server that never answers into a failed result after 10 seconds.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    return client;
  }
  httplib::Headers Bearer() const { return {{"Authorization", "Bearer " + token_}}; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Origin() const { return "http://" + Host(); }

  // POST /api/call/<op> with the bearer token; answers status and body.
  std::pair<int, Json> Call(const std::string& op, const std::string& body) const {
    // The body goes out exactly as given, so tests can send broken JSON. A request that got no
    // answer comes back as status 0 with null; an answer that is not JSON becomes a discarded
    // value instead of an exception.
    auto res = Client().Post("/api/call/" + op, Bearer(), body, "application/json");
    if (!res) return {0, nullptr};
    return {res->status, Json::parse(res->body, nullptr, false)};
  }

  TempDir home_;
  std::filesystem::path errPath_;
  pid_t pid_ = -1;
  std::string firstLine_;
  int port_ = 0;
  std::string token_;
};

TEST(Serve, FirstLineIsTheAddressWithAFreshLongToken) {
  // Both servers run at the same time and neither is given a port, so each has to find a free one
  // of its own.
  Server a, b;
  ASSERT_GT(a.port_, 0) << a.firstLine_;
  // Even if each character carried only 4 bits, as in hexadecimal, 32 of them would make 128 bits.
  EXPECT_GE(a.token_.size(), 32u);  // 128 bits and more
  EXPECT_NE(a.token_, b.token_);
  EXPECT_NE(a.port_, b.port_);
}

// Cookies are shared by every port of a host: a cookie with the token would
// reach every other local server, and a second instance would replace the
// first one's. The address answers the page and sets none; the page takes
// the token from its address.
TEST(Serve, TheAddressWithTheTokenAnswersThePageAndSetsNoCookie) {
  Server s;
  ASSERT_GT(s.port_, 0);
  auto res = s.Client().Get("/?token=" + s.token_);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(res->has_header("Set-Cookie"));
  EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("text/html"));
  EXPECT_THAT(res->body, HasSubstr("<div id=\"app\">"));
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");

  // A reload of the tab asks for the page without the token.
  auto reload = s.Client().Get("/");
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->status, 200);
  EXPECT_FALSE(reload->has_header("Set-Cookie"));
  EXPECT_THAT(reload->body, HasSubstr("<div id=\"app\">"));
  // The plain address answers anyone who can reach the port, so the token must not appear in what
  // it sends.
  EXPECT_EQ(reload->body.find(s.token_), std::string::npos);
}

// A person who opens a spent or wrong address reads how to get a good one.
TEST(Serve, AWrongTokenInTheAddressShowsAGermanPageNotAnErrorObject) {
  Server s;
  ASSERT_GT(s.port_, 0);
  // An empty token counts as a wrong one, not as a missing one: "/?token=" must answer 401, while
  // plain "/" answers 200.
  for (const std::string path : {"/?token=0000", "/?token=", "/?launch=0000"}) {
    auto res = s.Client().Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 401) << path;
    EXPECT_THAT(res->get_header_value("Content-Type"), HasSubstr("text/html")) << path;
    EXPECT_THAT(res->body, HasSubstr("<html lang=\"de\">")) << path;
    EXPECT_THAT(res->body, HasSubstr("brevantis serve")) << path;
    EXPECT_THAT(res->body, HasSubstr("/?token=")) << path;
    EXPECT_FALSE(res->has_header("Set-Cookie")) << path;
  }
}

// Each row sends one request and pins which check decides. A missing or wrong token gives 401,
// except that the page itself may be loaded without one. A Host or Origin that is not the server's
// own gives 403 even beside the right token, and the port counts as part of both.
TEST(Serve, EveryRequestIsCheckedBeforeAnythingRuns) {
  Server s;
  ASSERT_GT(s.port_, 0);
  // A cookie with the right value must count for nothing: the two rows that send it expect the
  // same 401 as a request without a token.
  const std::string cookie = "brevantis_token=" + s.token_;
  const std::string bearer = "Bearer " + s.token_;
  struct Case {
    const char* what;
    std::string method, path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"the page without token (a reload)", "GET", "/", {}, 200},
      {"wrong token in the address", "GET", "/?token=0000", {}, 401},
      {"wrong bearer", "GET", "/", {{"Authorization", "Bearer abc"}}, 401},
      {"no bearer scheme", "GET", "/", {{"Authorization", s.token_}}, 401},
      {"events without token", "GET", "/api/events", {}, 401},
      {"events with the token as a cookie", "GET", "/api/events", {{"Cookie", cookie}}, 401},
      {"call without token", "POST", "/api/call/CheckForConfigs", {{"Origin", s.Origin()}}, 401},
      {"call with the token as a cookie", "POST", "/api/call/CheckForConfigs",
       {{"Cookie", cookie}, {"Origin", s.Origin()}}, 401},
      {"post to the page without token", "POST", "/", {}, 401},
      {"foreign host", "GET", "/", {{"Authorization", bearer}, {"Host", "evil.example:" + std::to_string(s.port_)}}, 403},
      {"foreign host without token", "GET", "/", {{"Host", "evil.example:" + std::to_string(s.port_)}}, 403},
      {"right name, wrong port", "GET", "/", {{"Authorization", bearer}, {"Host", "localhost:1"}}, 403},
      {"localhost is fine", "GET", "/", {{"Authorization", bearer}, {"Host", "localhost:" + std::to_string(s.port_)}}, 200},
      {"bearer post, our origin", "POST", "/api/call/CheckForConfigs", {{"Authorization", bearer}, {"Origin", s.Origin()}}, 200},
      {"bearer post, localhost origin", "POST", "/api/call/CheckForConfigs",
       {{"Authorization", bearer}, {"Origin", "http://localhost:" + std::to_string(s.port_)}}, 200},
      {"script with bearer, no origin", "POST", "/api/call/CheckForConfigs", {{"Authorization", bearer}}, 200},
      {"bearer, foreign origin", "POST", "/api/call/CheckForConfigs",
       {{"Authorization", bearer}, {"Origin", "http://evil.example"}}, 403},
      {"bearer, our host on another port as origin", "POST", "/api/call/CheckForConfigs",
       {{"Authorization", bearer}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"unknown operation", "POST", "/api/call/NoSuchOperation", {{"Authorization", bearer}}, 404},
      {"a route of the page", "GET", "/logs/some-id", {}, 200},
      {"a missing asset", "GET", "/assets/missing.js", {}, 404},
  };
  for (const auto& c : cases) {
    auto client = s.Client();
    // httplib fills in the Host header unless the row brings its own, so the other rows pass the
    // host check. The body "[]" is an empty argument list, which CheckForConfigs accepts, so a
    // POST row is decided by its headers and path.
    httplib::Result res = c.method == "GET" ? client.Get(c.path, c.headers)
                                            : client.Post(c.path, c.headers, "[]", "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    EXPECT_FALSE(res->has_header("Set-Cookie")) << c.what;
  }
}

// Each instance has its own token; one never disturbs the other's callers.
TEST(Serve, TwoInstancesSideBySideEachAnswerTheirOwnTokenOnly) {
  Server a, b;
  ASSERT_GT(a.port_, 0);
  ASSERT_GT(b.port_, 0);
  EXPECT_EQ(a.Call("CheckForConfigs", "[]").first, 200);
  EXPECT_EQ(b.Call("CheckForConfigs", "[]").first, 200);
  // The token is genuine but belongs to the other instance, so it must be refused like any wrong
  // one. The call after it shows that the refusal did not disturb the instance's own caller.
  auto crossed = a.Client().Post("/api/call/CheckForConfigs", b.Bearer(), "[]", "application/json");
  ASSERT_TRUE(crossed);
  EXPECT_EQ(crossed->status, 401);
  EXPECT_EQ(a.Call("CheckForConfigs", "[]").first, 200);
}

// The status tells who refused. An operation that ran and failed still answers 200, with the error
// in the body; 400 means the body did not fit the operation's argument list, and 404 that no such
// operation exists. So "disk" as a kind gives 200, but a number in its place gives 400.
TEST(Serve, CallsAnswerResultOrErrorAndRefuseBadBodies) {
  Server s;
  ASSERT_GT(s.port_, 0);
  struct Case {
    const char* what;
    std::string op, body;
    int status;
    Json expected;  // the whole answer, or null: an "error" text and a code
    const char* code = "";
  };
  const std::vector<Case> cases = {
      {"a result", "CheckForConfigs", "[]", 200, Json{{"result", true}}},
      {"the operation's error", "ListFolder", R"(["file", "/no/such/folder"])", 200, nullptr, "not_found"},
      {"the operation refuses an argument", "ListFolder", R"(["disk", "/"])", 200, nullptr, "invalid_argument"},
      {"unknown operation", "NoSuchOperation", "[]", 404, nullptr, "not_found"},
      {"malformed body", "CheckForConfigs", "[", 400, nullptr, "invalid_argument"},
      {"not an array", "CheckForConfigs", "{}", 400, nullptr, "invalid_argument"},
      {"empty body", "CheckForConfigs", "", 400, nullptr, "invalid_argument"},
      {"too many arguments", "CheckForConfigs", "[1]", 400, nullptr, "invalid_argument"},
      {"argument of the wrong type", "ListFolder", "[1, 2]", 400, nullptr, "invalid_argument"},
  };
  for (const auto& c : cases) {
    auto [status, body] = s.Call(c.op, c.body);
    EXPECT_EQ(status, c.status) << c.what;
    if (!c.expected.is_null()) {
      EXPECT_EQ(body, c.expected) << c.what;
    } else {
      ASSERT_TRUE(body.is_object()) << c.what;
      // Exactly the error text and the code: a further field in error answers would fail here.
      EXPECT_EQ(body.size(), 2u) << c.what << ": " << body.dump();
      // The order of the conditions matters: get<std::string>() throws on a value of another type,
      // so the type is checked first.
      EXPECT_TRUE(body.contains("error") && body["error"].is_string() && !body["error"].get<std::string>().empty())
          << c.what << ": " << body.dump();
      EXPECT_EQ(body.value("code", ""), c.code) << c.what;
    }
  }
}

// The page's main script, as index.html names it.
std::string MainScriptPath() {
  const std::string index(FrontendAssets().at("index.html"));
  std::smatch m;
  if (!std::regex_search(index, m, std::regex(R"re(src="/(assets/[^"]+\.js)")re"))) return {};
  // The group leaves out the leading slash, because the asset table is keyed without it:
  // src="/assets/main.js" gives "assets/main.js". The request has to put the slash back. Without a
  // match the result is empty, which the caller asserts against.
  return m[1];
}

// Decodes a whole brotli body in pieces of up to 64 KB. All input is offered at once, so a decoder
// that asks for more has met a truncated body; that ends the loop just as an error does, and the
// caller gets the marker text, which equals no built file.
std::string Unbrotli(const std::string& packed) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t availIn = packed.size();
  auto* nextIn = reinterpret_cast<const uint8_t*>(packed.data());
  BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[65536];
    size_t availOut = sizeof buffer;
    uint8_t* nextOut = buffer;
    rc = BrotliDecoderDecompressStream(state, &availIn, &nextIn, &availOut, &nextOut, nullptr);
    // availOut is the room still free in the buffer: with 60000 of 65536 bytes left, the decoder
    // wrote 5536, and only those are appended.
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - availOut);
  }
  BrotliDecoderDestroyInstance(state);
  return rc == BROTLI_DECODER_RESULT_SUCCESS ? out : std::string("<not brotli>");
}

TEST(Serve, AssetsAreSentInTheEncodingTheClientAcceptsAndDecodeToTheBuiltFile) {
  Server s;
  ASSERT_GT(s.port_, 0);
  const std::string script = MainScriptPath();
  ASSERT_FALSE(script.empty());
  const std::string built(FrontendAssets().at(script));
  auto client = s.Client();
  client.set_decompress(false);  // the bytes as sent
  auto get = [&](const std::string& acceptEncoding) {
    httplib::Headers headers = s.Bearer();
    headers.emplace("Accept-Encoding", acceptEncoding);
    return client.Get("/" + script, headers);
  };

  auto plain = get("identity");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  // Compared inside EXPECT_TRUE, so a mismatch prints one sentence and not both whole files.
  EXPECT_TRUE(plain->body == built) << "identity body differs from the built file";

  // gzip stands first in the list, yet brotli is expected: with equal weights the client's order
  // does not decide. Vary tells caches to keep the encodings apart.
  auto brotli = get("gzip, deflate, br");
  ASSERT_TRUE(brotli);
  EXPECT_EQ(brotli->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(brotli->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_LT(brotli->body.size(), built.size());
  EXPECT_TRUE(Unbrotli(brotli->body) == built) << "brotli body does not decode to the built file";

  // Refused by weight zero: another form, never brotli.
  auto refused = get("br;q=0, gzip");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->get_header_value("Content-Encoding"), "gzip");

  // A cached copy with the same tag is confirmed without a body.
  httplib::Headers again = s.Bearer();
  again.emplace("Accept-Encoding", "br");
  again.emplace("If-None-Match", brotli->get_header_value("ETag"));
  auto confirmed = client.Get("/" + script, again);
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->status, 304);
  EXPECT_TRUE(confirmed->body.empty());
  // Each encoding needs a tag of its own. With a shared one, a cache holding the plain bytes could
  // have them confirmed in place of the brotli ones.
  EXPECT_NE(brotli->get_header_value("ETag"), plain->get_header_value("ETag"));
}

TEST(Serve, ListFolderStartsInTheHomeFolderWithTheChoosersTitle) {
  Server s;
  ASSERT_GT(s.port_, 0);
  // The new folder makes sure there is at least one folder for the check that folders come first.
  // The dot file shows that hidden names are listed, and its single byte is the size expected
  // below.
  std::filesystem::create_directories(s.home_ / "sub");
  WriteFile(s.home_ / ".hidden", "x");
  auto [status, body] = s.Call("ListFolder", R"(["folder", ""])");
  ASSERT_EQ(status, 200) << body.dump();
  const Json& listing = body["result"];
  EXPECT_EQ(listing["title"], "Ordner für die Bilderdateien öffnen");
  // Compared in canonical form, since the temporary folder may be reached through a symbolic link.
  EXPECT_EQ(std::filesystem::path(listing["path"].get<std::string>()), std::filesystem::canonical(s.home_.path()));
  std::vector<std::string> names;
  for (const auto& e : listing["entries"]) {
    names.push_back(e["name"]);
    if (e["name"] == ".hidden") {
      EXPECT_EQ(e["size"], 1);
      EXPECT_GT(e["modified"].get<std::int64_t>(), 1700000000);  // seconds since 1970, written just now
    }
  }
  EXPECT_THAT(names, ::testing::Contains(".hidden"));
  EXPECT_EQ(listing["entries"][0]["folder"], true);  // folders first

  auto [fileStatus, fileBody] = s.Call("ListFolder", R"(["file", ""])");
  EXPECT_EQ(fileBody["result"]["title"], "Ordner für die EAD-Datei öffnen");
}

TEST(Serve, EachPurposeStartsWhereTheUserLastChoseForIt) {
  Server s;
  ASSERT_GT(s.port_, 0);
  // Made canonical before use, so that the paths sent to the server and the ones it answers can be
  // compared as plain strings.
  const std::filesystem::path sub = std::filesystem::canonical(s.home_.path()) / "akten";
  std::filesystem::create_directories(sub);
  const auto start = [&](const std::string& kind, const std::string& purpose) {
    auto [status, body] = s.Call("ChooserStart", Json::array({kind, purpose}).dump());
    EXPECT_EQ(status, 200) << body.dump();
    return body["result"];
  };
  EXPECT_EQ(start("file", "ead")["folder"], std::filesystem::canonical(s.home_.path()).string());
  EXPECT_EQ(start("file", "ead")["title"], "Ordner für die EAD-Datei öffnen");
  EXPECT_EQ(start("folder", "export")["title"], "Ordner für den Export der Konfiguration wählen");
  // For a chosen file its folder is remembered: findbuch.xml in akten makes akten the next start.
  // The file itself is never created, so the operation must not insist on it.
  ASSERT_EQ(s.Call("RememberChosen", Json::array({"file", "ead", (sub / "findbuch.xml").string()}).dump()).first, 200);
  EXPECT_EQ(start("file", "ead")["folder"], sub.string());
  // Another purpose keeps its own start.
  EXPECT_EQ(start("folder", "images")["folder"], std::filesystem::canonical(s.home_.path()).string());
  // For a chosen folder the folder itself is remembered, not its parent as with a file.
  ASSERT_EQ(s.Call("RememberChosen", Json::array({"folder", "images", sub.string()}).dump()).first, 200);
  EXPECT_EQ(start("folder", "images")["folder"], sub.string());
  // A remembered folder that is gone gives way to the home folder.
  std::filesystem::remove_all(sub);
  EXPECT_EQ(start("file", "ead")["folder"], std::filesystem::canonical(s.home_.path()).string());
}

// On a fresh account the configuration folder does not exist yet: the
// chooser opens in the home folder instead of failing.
TEST(Serve, ListFolderStartsInTheHomeFolderWhileTheConfigurationFolderIsMissing) {
  TempDir home;
  // The environment belongs to the whole test process, so the old HOME is kept and put back for
  // later tests.
  const std::string previousHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  // Earlier servers in the same process may have left this set, and the new server would inherit
  // it.
  unsetenv("XDG_CONFIG_HOME");
  // With configInHome the constructor would overwrite the variables just prepared. The server's
  // --home is its own home_, a different folder from home, so the path checked below can only come
  // from HOME. The child got its copy of the environment when it was spawned, so HOME can be
  // restored right away.
  Server s({}, false);
  setenv("HOME", previousHome.c_str(), 1);
  ASSERT_GT(s.port_, 0);
  // The server's own start-up must not have made it.
  ASSERT_FALSE(std::filesystem::exists(home / ".config"));
  for (const char* kind : {"folder", "file"}) {
    auto [status, body] = s.Call("ListFolder", std::string(R"([")") + kind + R"(", ""])");
    ASSERT_EQ(status, 200) << body.dump();
    ASSERT_TRUE(body.contains("result")) << body.dump();
    EXPECT_EQ(std::filesystem::path(body["result"]["path"].get<std::string>()), std::filesystem::canonical(home.path()));
  }
}

// Collects one event stream on a thread of its own.
class EventStream {
 public:
  explicit EventStream(const Server& s) : client_(s.Client()) {
    // A stream may stay silent between events, so it gets more time than the 10 seconds of an
    // ordinary call before httplib gives up reading.
    client_.set_read_timeout(30, 0);
    // The thread is started in the constructor body, not in the initializer list: thread_ is
    // declared before mutex_, changed_ and text_, and the callback uses all three. The headers are
    // copied into the lambda, so the thread does not touch the Server.
    thread_ = std::thread([this, headers = s.Bearer()] {
      // Get does not return while the stream is open; the callback runs on this thread for each
      // piece that arrives, and returning true keeps the stream going. A piece need not be a whole
      // event, which is why the text is gathered and searched as one.
      client_.Get("/api/events", headers, [this](const char* data, size_t size) {
        std::lock_guard lock(mutex_);
        text_.append(data, size);
        changed_.notify_all();
        return true;
      });
    });
  }
  ~EventStream() {
    // stop() breaks off the Get that the thread is blocked in; without it join would wait for the
    // stream to end or time out. The join is needed as well, because destroying a running
    // std::thread ends the program.
    client_.stop();
    thread_.join();
  }
  // Waits until the stream has shown `part`; answers everything received.
  std::string WaitFor(const std::string& part) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so text that arrived earlier is found at
    // once. After 10 seconds the wait gives up without an error, and the caller has to check the
    // returned text itself.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return text_.find(part) != std::string::npos; });
    return text_;
  }

 private:
  httplib::Client client_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

#ifdef BREVANTIS_TEST_OPERATIONS
TEST(Serve, EventsReachEveryOpenStreamInOrderAndLateStreamsGetNoOldOnes) {
  Server s;
  ASSERT_GT(s.port_, 0);
  EventStream early(s);
  // The opening comment shows that the server has taken the stream on. Raising the event before
  // that could miss it.
  early.WaitFor(": open");
  ASSERT_EQ(s.Call("RaiseEvent", R"(["message", "vorher"])").first, 200);
  // The first event must have been delivered before the late stream opens; otherwise it could
  // still count as a new one for that stream.
  early.WaitFor("vorher");

  EventStream late(s);
  late.WaitFor(": open");
  for (int i = 1; i <= 20; ++i)
    ASSERT_EQ(s.Call("RaiseEvent", R"(["message", "Nachricht )" + std::to_string(i) + R"("])").first, 200);
  ASSERT_EQ(s.Call("RaiseEvent", R"(["progress", {"Total": 0, "Current": 0, "Percent": 0, "ERT": 0, "Message": "läuft"}])").first, 200);
  ASSERT_EQ(s.Call("RaiseEvent", R"(["infoscreen", "InfoModal"])").first, 200);

  // Each event carries its number: "vorher" was the first.
  std::string expected;
  // Message i has number i + 1, because "vorher" took number 1: message 1 has id 2 and message 20
  // has id 21, so the two events after them are 22 and 23.
  for (int i = 1; i <= 20; ++i)
    expected += "id: " + std::to_string(i + 1) + "\nevent: message\ndata: \"Nachricht " + std::to_string(i) + "\"\n\n";
  // The test operation hands the argument on as parsed, keys sorted.
  expected += "id: 22\nevent: progress\ndata: {\"Current\":0,\"ERT\":0,\"Message\":\"läuft\",\"Percent\":0,\"Total\":0}\n\n";
  expected += "id: 23\nevent: infoscreen\ndata: \"InfoModal\"\n\n";
  // InfoModal is the last event raised, so once it has shown up, everything before it on that
  // stream is there too.
  const std::string lateText = late.WaitFor("InfoModal");
  const std::string earlyText = early.WaitFor("InfoModal");
  EXPECT_EQ(lateText.find("vorher"), std::string::npos);
  EXPECT_THAT(lateText, HasSubstr("id: 1\n: open\n\n"));  // begins after the event it missed
  // The expected text is searched as one unbroken piece, so a missing, repeated or swapped event
  // fails the test.
  EXPECT_THAT(lateText, HasSubstr(expected));
  EXPECT_THAT(earlyText, HasSubstr(expected));

  EXPECT_EQ(s.Call("RaiseEvent", R"(["other", 1])").first, 200);  // refused as the operation's error
  EXPECT_TRUE(s.Call("RaiseEvent", R"(["other", 1])").second.contains("error"));
}
#endif

TEST(Serve, IdleConnectionsAndOpenStreamsNeverHoldUpACall) {
  Server s;
  ASSERT_GT(s.port_, 0);
  std::vector<int> idle;
  // Raw sockets, because an HTTP client would send complete requests. The even ones send nothing
  // at all; the odd ones stop before the blank line that ends the headers, so the server cannot
  // tell yet what is being asked.
  for (int i = 0; i < 20; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(s.port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (i % 2) {  // half of them send half a request and stall
      const std::string partial = "POST /api/call/CheckForConfigs HTTP/1.1\r\nHost: " + s.Host() + "\r\n";
      ASSERT_GT(write(fd, partial.data(), partial.size()), 0);
    }
    idle.push_back(fd);
  }
  EventStream a(s), b(s);
  a.WaitFor(": open");
  b.WaitFor(": open");

  // The clock starts only after both streams are open, so it measures the call alone.
  const auto start = std::chrono::steady_clock::now();
  auto [status, body] = s.Call("CheckForConfigs", "[]");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, (Json{{"result", true}}));
  EXPECT_LT(took, std::chrono::seconds(1));
  for (int fd : idle) close(fd);
}

// Strangers that open connections and never finish a request, more than
// the server keeps open: a call with the token is still answered, and so
// is a page that opened its event stream before them.
TEST(Serve, ACallIsAnsweredWhileHundredsOfSlowConnectionsAreOpen) {
  Server s;
  ASSERT_GT(s.port_, 0);
  // Opened before the rush, so this stream has to keep its place while the slow connections pile
  // up.
  EventStream before(s);
  before.WaitFor(": open");
  std::vector<int> slow;
  // The test process holds all 600 sockets at once, so its own limit on open files has to be
  // higher than that.
  for (int i = 0; i < 600; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(s.port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i;
    // Ends in the middle of a header value, so the request stays unfinished, and it carries no
    // token.
    const std::string partial = "GET /api/events HTTP/1.1\r\nHost: " + s.Host() + "\r\nX-Slow: ";
    ASSERT_GT(write(fd, partial.data(), partial.size()), 0);
    slow.push_back(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  auto [status, body] = s.Call("CheckForConfigs", "[]");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, (Json{{"result", true}}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
#ifdef BREVANTIS_TEST_OPERATIONS
  ASSERT_EQ(s.Call("RaiseEvent", R"(["message", "nach dem Ansturm"])").first, 200);
  // WaitFor also returns when its time is up, so the text has to be checked for the event here.
  EXPECT_THAT(before.WaitFor("nach dem Ansturm"), HasSubstr("nach dem Ansturm"));
#endif
  for (int fd : slow) close(fd);
}

// `serve --open` hands the browser a launch code, never the token: the
// browser's command line and history are readable by others.
TEST(Serve, OpenHandsTheBrowserASingleUseLaunchCodeAndPrintsTheAddressAsBefore) {
  TempDir bin;
  const auto seen = bin / "xdg-open.args";
  WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + seen.string() + ".tmp' && mv '" +
                                  seen.string() + ".tmp' '" + seen.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  // PATH must be changed before the server is spawned, as the child takes its copy then; it is put
  // back as soon as the constructor returns.
  setenv("PATH", (bin.path().string() + ":" + path).c_str(), 1);
  Server s({"--open"});
  setenv("PATH", path.c_str(), 1);
  ASSERT_GT(s.port_, 0) << s.firstLine_;  // the first line is the address with the token, as before
  // The constructor returns at the first printed line, and the opener may not have run by then.
  // This waits up to 100 times 50 ms, that is 5 seconds.
  for (int i = 0; i < 100 && !std::filesystem::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string handed = ReadFile(seen);
  EXPECT_EQ(handed.find(s.token_), std::string::npos) << handed;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(handed, m, std::regex(R"(^http://127\.0\.0\.1:(\d+)(/\?launch=[0-9a-f]+)\n$)"))) << handed;
  EXPECT_EQ(std::stoi(m[1]), s.port_);

  auto first = s.Client().Get(m[2]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  // The page fetched with the launch code carries the token in a content attribute; that is how
  // the browser gets it without having seen it in the address.
  EXPECT_THAT(first->body, HasSubstr("content=\"" + s.token_ + "\""));
  auto again = s.Client().Get(m[2]);
  ASSERT_TRUE(again);
  // The first request used the code up, so the same address is now refused like a wrong one, and
  // without giving the token away.
  EXPECT_EQ(again->status, 401);
  EXPECT_EQ(again->body.find(s.token_), std::string::npos);
}

// The page holds a placeholder for a stored password; the connection test
// of a stored configuration logs in with the password stored on the
// backend side.
TEST(Serve, TheConnectionTestOfAStoredConfigurationUsesTheStoredPassword) {
  if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
  TempDir scratch{TempDir::Access::Everyone};
  TestUser user(scratch / "home");
  ProtocolServer ftp(scratch.path(), false);
  // The server takes its environment at the spawn, so the variable must be set before and can go
  // right after; later servers then do not inherit it.
  setenv("BREVANTIS_EXTRA_CA_FILE", ftp.caFile.c_str(), 1);
  Server s;
  unsetenv("BREVANTIS_EXTRA_CA_FILE");
  ASSERT_GT(s.port_, 0);

  // Starts from the settings the server itself proposes and replaces only what the test needs. The
  // id also serves as the name.
  auto config = [&](const std::string& id, const std::string& password) {
    Json settings = Json::parse(s.Call("CreateNewConfig", "[]").second["result"]["config"].dump());
    settings["FTPConn"] = {{"ftphost", "127.0.0.1"}, {"ftpport", std::to_string(ftp.port)}, {"ftpuser", user.name()},
                           // A target folder is required (an empty one fails before any login); the
                           // test makes it in the user's home and removes it again.
                           {"ftppass", password},    {"ftppath", "up"}, {"ftpsshenable", false}, {"ftpenable", false}};
    settings["ead"] = "<ead/>";
    settings["imagefolder"] = (scratch / "bilder").string();
    settings["internetdir"] = "https://digital.example.org/bilder";
    return Json{{"config", settings}, {"name", id}, {"id", id}};
  };
  ASSERT_EQ(s.Call("NewConfig", Json::array({config("richtig", user.password())}).dump()).second["result"], true);
  ASSERT_EQ(s.Call("NewConfig", Json::array({config("falsch", "nicht-das-passwort")}).dump()).second["result"], true);

  auto [status, list] = s.Call("GetConfigs", "[]");
  ASSERT_EQ(status, 200);
  // Searches the whole answer, not just the password field, so the password may not turn up
  // anywhere else either.
  EXPECT_EQ(list.dump().find(user.password()), std::string::npos) << "the page received a stored password";
  std::map<std::string, Json> connections;
  for (const auto& c : list["result"]) connections[c["id"]] = c["config"]["FTPConn"];
  ASSERT_EQ(connections.size(), 2u);
  // The placeholder ends in the configuration's id. TestFTP is given nothing but the connection,
  // so this is what leads it to the right stored password.
  EXPECT_EQ(connections["richtig"]["ftppass"], "gespeichertes-Passwort:richtig");

  EXPECT_EQ(s.Call("TestFTP", Json::array({connections["richtig"]}).dump()).second, (Json{{"result", true}}))
      << ReadFile(s.errPath_);
  // A refused login is a normal answer, the result false, and not an error of the operation.
  EXPECT_EQ(s.Call("TestFTP", Json::array({connections["falsch"]}).dump()).second, (Json{{"result", false}}));
  // A password typed into the dialog is what the test then uses.
  Json typed = connections["falsch"];
  // Anything other than the placeholder counts as typed, so this login succeeds although the
  // stored password is still the wrong one.
  typed["ftppass"] = user.password();
  EXPECT_EQ(s.Call("TestFTP", Json::array({typed}).dump()).second, (Json{{"result", true}})) << ReadFile(s.errPath_);
  // Shows that the false above came from a refused login and not from a connection that never got
  // that far.
  EXPECT_THAT(ftp.ftp->Log(), HasSubstr("530 Login incorrect."));  // the stored wrong one was sent
}

TEST(Serve, InterruptAndTerminateRunQuitAndEndTheProcess) {
  for (int sig : {SIGINT, SIGTERM}) {
    Server s;
    ASSERT_GT(s.port_, 0);
    // The open stream is a response that never finishes by itself, so quitting has to end it
    // instead of waiting for it.
    EventStream open(s);
    open.WaitFor(": open");
    // Status 0 means the server handled the signal and left by itself; death by the signal would
    // give -1. Stop has waited for the end, so the error file read next is complete.
    EXPECT_EQ(s.Stop(sig), 0) << sig;
    const std::string err = ReadFile(s.errPath_);
    EXPECT_THAT(err, HasSubstr("App started"));
    EXPECT_THAT(err, HasSubstr("Quitting")) << sig;
  }
}

TEST(Serve, APortInUseIsReportedAndExitsOne) {
  // This server keeps the port occupied for the whole test, so the second one, told to use the
  // same port, cannot get it. The error text must name that port.
  Server first;
  ASSERT_GT(first.port_, 0);
  TempDir home;
  auto r = RunBrevantis(home.path(), {"serve", "--port", std::to_string(first.port_)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr(std::to_string(first.port_)));
}

}  // namespace
}  // namespace brevantis::testing
