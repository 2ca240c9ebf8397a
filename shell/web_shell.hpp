// The loopback web front door: a local HTTP server that serves the built
// user interface and lets a browser page call bound operations and listen
// to events. It binds 127.0.0.1 only and admits every request only with a
// loopback Host header; calls and events need the per-run token as
// `Authorization: Bearer`, and posts from a page a loopback Origin. The page
// itself and its files carry no secret and need no token; the page takes
// the token from its address (or from the page a launch code opens) and
// keeps it for its tab. No cookie ever carries it.
//
// Thread safety: Emit may be called from any thread at once. Every
// connection is served on a thread of its own, so idle connections and open
// event streams never hold up a call.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/assets.hpp"
#include "shell/connection_limits.hpp"
#include "core/front_door.hpp"

namespace brevantis::shell {

// What one bound call answered, as the web front door reports it.
struct CallOutcome {
  enum class Kind { kResult, kError, kUnknownOperation, kBadArguments };
  Kind kind = Kind::kResult;
  nlohmann::ordered_json result;  // kResult
  std::string error;              // the other kinds
  std::string code = {};          // kError: the error's code name
  std::string setting = {};       // kError: the settings key it concerns, if any
};

// A refused call as both front doors answer it: {"error": text, "code":
// name[, "setting": key]}. An operation's error carries its own code; the
// call itself refused is "not_found" (no such operation) or
// "invalid_argument" (arguments that do not fit).
inline nlohmann::ordered_json RefusalJson(const CallOutcome& outcome) {
  std::string code = outcome.code;
  if (code.empty())
    code = outcome.kind == CallOutcome::Kind::kUnknownOperation ? "not_found"
           : outcome.kind == CallOutcome::Kind::kBadArguments   ? "invalid_argument"
                                                                 : "failed";
  nlohmann::ordered_json body{{"error", outcome.error}, {"code", code}};
  if (!outcome.setting.empty()) body["setting"] = outcome.setting;
  return body;
}

// Runs one bound operation by name with its JSON argument array.
using Dispatcher = std::function<CallOutcome(const std::string& operation, const nlohmann::json& args)>;

class WebShell : public front_door::FrontDoor {
 public:
  // token: the per-run secret; empty makes a fresh random one.
  explicit WebShell(const Assets& assets, std::string token = {}, ConnectionLimits limits = {});
  ~WebShell() override;
  WebShell(const WebShell&) = delete;
  WebShell& operator=(const WebShell&) = delete;

  void Emit(const std::string& event, const nlohmann::ordered_json& argument) override;
  // A "message" event with a "level" field beside its data; readers of the
  // stream that know no such field skip it.
  void EmitNotice(const std::string& text, const std::string& level) override;
  // The page answers the choosers itself (it cannot reach a dialog of the
  // server); a direct call finds no one to ask and answers the empty text.
  Result<std::string> OpenFile(const front_door::ChooserOptions& options) override;
  Result<std::string> OpenDirectory(const front_door::ChooserOptions& options) override;
  bool PageChooses() const override { return true; }
  void Log(const std::string& text) override;

  void SetDispatcher(Dispatcher dispatcher);

  // Binds 127.0.0.1:port (0 picks a free port) and answers the bound port.
  Result<int> Bind(int port);
  // Serves until Stop; call after Bind.
  void Serve();
  // Ends Serve and closes every event stream; safe from any thread.
  void Stop();

  const std::string& Token() const;

  // "http://127.0.0.1:<port>/?token=<token>"
  std::string Address() const;
  // "http://127.0.0.1:<port>/?launch=<code>": the code opens the page with
  // the token once, within a minute, and is worthless afterwards. For the
  // browser's command line and history, which other local users may see.
  std::string NewLaunchAddress();

  // The clock that launch codes expire by; steady_clock::now unless a test
  // needs to move time on.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void SetClock(Clock clock);

 private:
  // Hands one event's block of stream text to every open stream.
  void Send(const std::string& block);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};


// 32 random bytes as 64 lower-case hex digits.
std::string NewToken();

// The header of every call's answer that names the number (the stream's
// "id") of the last event raised before the answer was written.
inline constexpr std::string_view kLastEventHeader = "X-Brevantis-Last-Event";

// The name of the meta element that hands the page its token after a launch code.
inline constexpr std::string_view kTokenMetaName = "brevantis-token";

// The German page shown for an address whose token or launch code is wrong or spent.
std::string AccessRefusedPage();

}  // namespace brevantis::shell
