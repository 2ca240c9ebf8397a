/*
 * Looks for a newer signed release on a server and puts it in the place of the installed program.
 * CheckForRelease fetches manifest and signature, verifies them, compares versions and hands back
 * a Release; InstallRelease streams that release's artifact into a temporary file beside the
 * executable, checks size and SHA-256, and swaps the names. Both download through Get, which
 * passes the body piece by piece to a sink: Capped collects short texts in memory, Download hashes
 * and writes the artifact. Between runs, the highest version seen is kept in a file of its own.
 * Windows and POSIX differ in how the temporary file is held and swapped in.
 */
#include "update/client.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#undef ReplaceFile  // a macro of windows.h; the platform interface's is meant
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "base/hex.hpp"
#include "core/platform.hpp"
#include "transfer/curl_session.hpp"
#include "update/env_file.hpp"
#include "update/signature.hpp"

namespace brevantis::update {
namespace fs = std::filesystem;
namespace {

// Wall-clock time, since CheckApplies compares it with times written into a manifest elsewhere; a
// steady clock shares no zero point with them.
int64_t NowUnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// localhost, or an address (not a name) in 127.0.0.0/8 or ::1.
bool IsLoopbackHost(std::string host) {
  // libcurl hands out an IPv6 host in brackets, as "[::1]", which inet_pton would refuse.
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string Quoted(const std::string& text) { return "„" + text + "“"; }

// A system error as the reason in a German line: the failures a user can
// mend are told in German, others keep the system's text.
std::string Reason(int error) {
  switch (error) {
    case ENOSPC:
      return "Kein Speicherplatz mehr auf dem Datenträger";
#ifdef EDQUOT
    // Not every platform defines this quota error, hence the guard.
    case EDQUOT:
      return "Speicherkontingent auf dem Datenträger erschöpft";
#endif
    case EACCES:
    case EPERM:
      return "keine Berechtigung";
    case EROFS:
      return "der Datenträger ist schreibgeschützt";
    case ENOENT:
      return "Datei oder Ordner nicht vorhanden";
    default:
      return std::strerror(error);
  }
}

// "<what>: <reason of errno>".
std::string Errno(const std::string& what) { return what + ": " + Reason(errno); }

// How long and how slowly a download may take: a deadline for the whole
// of it, or a least rate over a window of seconds.
struct Limits {
  // 0 means no deadline: Get then leaves the total time open.
  long deadlineSeconds = 0;
  // 0 means no rate of its own: Get then asks for at least 1 byte per second.
  long minBytesPerSecond = 0;
  // The time over which the rate is judged; 0 becomes 60 seconds in Get.
  long windowSeconds = 0;
};

// Why a download failed, in German where the user can act on it.
std::string DownloadReason(CURL* h, CURLcode code, const char* errorBuffer, const Limits& limits) {
  // A missed deadline and a missed least rate both arrive as CURLE_OPERATION_TIMEDOUT, so the
  // limits that were set decide the wording. They are tested before the switch, whose own timeout
  // case is left for calls with neither limit.
  if (code == CURLE_OPERATION_TIMEDOUT && limits.deadlineSeconds > 0)
    return "keine vollständige Antwort innerhalb von " + std::to_string(limits.deadlineSeconds) + " Sekunden";
  if (code == CURLE_OPERATION_TIMEDOUT && limits.minBytesPerSecond > 0)
    return "der Server sendet zu langsam (weniger als " + std::to_string(limits.minBytesPerSecond) +
           " Bytes pro Sekunde über " + std::to_string(limits.windowSeconds) + " Sekunden)";
  // libcurl leaves the buffer empty when it has nothing specific to say; the general text for the
  // code then stands in.
  const std::string detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
  switch (code) {
    case CURLE_HTTP_RETURNED_ERROR: {
      long status = 0;
      // The status is read from the handle, so h must not have been cleaned up yet.
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      if (status == 404) return "die Datei gibt es dort nicht (HTTP-Status 404)";
      return "der Server antwortet mit HTTP-Status " + std::to_string(status);
    }
    case CURLE_COULDNT_RESOLVE_HOST:
      return "der Servername ist unbekannt (" + detail + ")";
    case CURLE_COULDNT_CONNECT:
      return "keine Verbindung zum Server (" + detail + ")";
    case CURLE_OPERATION_TIMEDOUT:
      return "Zeitüberschreitung (" + detail + ")";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "das Zertifikat des Servers ist nicht vertrauenswürdig (" + detail + ")";
    // The first address has already passed CheckBaseUrl as http or https, both of which Get
    // permits, so a refused protocol points to a redirect.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Weiterleitung auf eine Adresse ohne https (" + detail + ")";
    case CURLE_TOO_MANY_REDIRECTS:
      return "zu viele Weiterleitungen";
    default:
      return detail;
  }
}

// One GET with the transport's rules: TLS checked, redirects only to https,
// a connect limit, a stall limit, HTTP errors as failures. sink receives the
// body and answers false to stop.
using Sink = bool (*)(const char* data, size_t size, void* target);

// libcurl passes a single pointer to its write callback, so the sink and its target travel
// together in this struct. It lives on Get's stack for the length of the transfer.
struct SinkCall {
  Sink sink;
  void* target;
};

size_t WriteBody(char* data, size_t size, size_t count, void* self) {
  auto* call = static_cast<SinkCall*>(self);
  // Reporting fewer bytes than were delivered makes libcurl abort with CURLE_WRITE_ERROR, which is
  // how a sink's false ends the transfer.
  return call->sink(data, size * count, call->target) ? size * count : 0;
}

// Runs the transfer to its end on the calling thread. A sink that stops it yields Corruption, a
// transport or HTTP failure IOError, and a refused address the error of CheckBaseUrl; GetSmall
// relies on that difference. The sink may already have taken part of the body when an error comes
// back.
Status Get(const std::string& url, Sink sink, void* target, const Limits& limits) {
  static std::once_flag once;
  // Global setup has to come before the first handle and must run once per process, even when
  // several threads start downloads together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (Status allowed = CheckBaseUrl(url); !allowed) return allowed;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Error::IOError("Der Download von " + Quoted(url) + " lässt sich nicht starten");
  // Zeroed so that an empty first byte tells DownloadReason there is no detail; it must outlive
  // the transfer, as libcurl writes into it.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  SinkCall call{sink, target};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");  // http only passes CheckBaseUrl on loopback
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  // Checking the address covers just the first request; this carries the rule on to redirects, so
  // even a loopback http server can send the client on to https alone.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // A host that stops sending for a minute is given up on; one that sends
  // a trickle, once its deadline or its least rate is missed.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, limits.minBytesPerSecond));
  // With all limits at 0 this amounts to less than 1 byte per second for 60 seconds.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.windowSeconds > 0 ? limits.windowSeconds : 60L);
  if (limits.deadlineSeconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.deadlineSeconds);
  // Without this, the HTML page of a 404 would reach the sink as if it were the file.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &call);
  transfer::SetTlsOptions(h, true);
  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OK) return Status::Ok();
  const std::string text =
      "Der Download von " + Quoted(url) + " ist fehlgeschlagen: " + DownloadReason(h, code, errorBuffer, limits);
  // A write error means the sink said no, so the content is at fault rather than the connection;
  // the callers find out from their own target why it refused.
  if (code == CURLE_WRITE_ERROR) return Error::Corruption(text);
  return Error::IOError(text);
}

// A text under collection and the most bytes it may hold; GetSmall's sink keeps text.size() at or
// below max.
struct Capped {
  std::string text;
  size_t max;
};

// Fetches a whole body into memory, for files whose size has a known bound. The deadline covers
// the entire transfer, so a server that sends slowly but steadily cannot hold the call open beyond
// it.
Result<std::string> GetSmall(const std::string& url, size_t max, long deadlineSeconds) {
  Capped body{{}, max};
  Status got = Get(
      url,
      [](const char* data, size_t size, void* target) {
        auto* b = static_cast<Capped*>(target);
        // Tested before appending, so the text does not outgrow the cap: with max 100 and 60 bytes
        // held, a piece of 50 would make 110 and is refused whole.
        if (b->text.size() + size > b->max) return false;
        b->text.append(data, size);
        return true;
      },
      &body, Limits{deadlineSeconds, 0, 0});
  if (!got) {
    // This sink refuses for one reason, the cap, so Corruption can be reworded as "too large".
    if (got.IsCorruption())
      return Error::Corruption("Die Datei " + Quoted(url) + " ist größer als " + std::to_string(max) + " Bytes");
    return got.error_value();
  }
  // A member of a local is not moved by a plain return; std::move spares the copy.
  return std::move(body.text);
}

// The artifact as it streams into the temporary file.
struct Download {
  std::intptr_t fd = -1;  // a descriptor, or on Windows a platform::NativeFile
  // The size the signed manifest states; more than this ends the transfer.
  uint64_t expected = 0;
  // Bytes delivered so far, including a piece that was refused or could not be written.
  uint64_t received = 0;
  // Borrowed from InstallRelease, which owns and frees the context.
  EVP_MD_CTX* sha = nullptr;
  // 0 as long as writing works. It lets InstallRelease tell a full disk from an oversized file,
  // since Get reports both as Corruption.
  int writeErrno = 0;
};

bool WriteArtifact(const char* data, size_t size, void* target) {
  auto* d = static_cast<Download*>(target);
  // Counted before the check, so after a refusal received stays above expected and InstallRelease
  // can recognise the case.
  d->received += size;
  if (d->received > d->expected) return false;  // longer than signed: stop at once
  // Hashing the pieces as they pass spares reading the file back. If the write below fails, the
  // download ends and the digest is not used.
  EVP_DigestUpdate(d->sha, data, size);
#ifdef _WIN32
  // received already includes this piece, so its offset is the total before it: at 5096 received
  // with a piece of 1000, writing starts at 4096.
  if (!platform::WriteAt(d->fd, data, size, d->received - size)) {
    d->writeErrno = EIO;
    return false;
  }
  return true;
#else
  while (size > 0) {
    // write may take less than it was given: if 600 of 1000 bytes go out, data moves on by 600 and
    // the loop offers the remaining 400.
    const ssize_t n = ::write(d->fd, data, size);
    if (n < 0) {
      // A signal arrived before anything was written, so the same bytes are simply offered again.
      if (errno == EINTR) continue;
      d->writeErrno = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
#endif
}

#ifndef _WIN32
// A rename changes the folder, not the file, so it survives a power cut for certain only once the
// folder itself is synced.
Status SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::IOError(Errno("Der Ordner " + Quoted(folder.string()) + " lässt sich nicht öffnen"));
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0)
    return Error::IOError(
        Errno("Der Ordner " + Quoted(folder.string()) + " lässt sich nicht auf den Datenträger schreiben"));
  return Status::Ok();
}

// Keeps exe as previous: a second name for the same file where the file
// system allows, else a copy.
Status KeepPrevious(const fs::path& exe, const fs::path& previous) {
  // link refuses an existing name, so the older .previous has to go first. On a first update there
  // is none, and ENOENT is no error.
  if (::unlink(previous.c_str()) != 0 && errno != ENOENT)
    return Error::IOError(Errno(Quoted(previous.string()) + " lässt sich nicht entfernen"));
  // With a second name the old program's file lives on when exe is later replaced, and exe stays
  // present the whole time.
  if (::link(exe.c_str(), previous.c_str()) == 0) return Status::Ok();
  std::error_code ec;
  if (!fs::copy_file(exe, previous, fs::copy_options::overwrite_existing, ec))
    return Error::IOError(Quoted(exe.string()) + " lässt sich nicht nach " + Quoted(previous.string()) + " kopieren: " +
                          (ec.category() == std::system_category() ? Reason(ec.value()) : ec.message()));
  return Status::Ok();
}

// Removes the temporary file unless released.
class TempFile {
 public:
  explicit TempFile(fs::path pattern) : path_(std::move(pattern)) {
    std::string buffer = path_.string();
    // mkstemp fills in the trailing X characters inside the buffer, so it needs writable memory,
    // and the real name is read back from there.
    fd_ = ::mkstemp(buffer.data());
    path_ = buffer;
  }
  // Covers the early returns of InstallRelease: a download that fails or does not match leaves no
  // file behind.
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!released_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  Status Close() {
    const int rc = ::close(fd_);
    // Cleared even if close failed, so the destructor does not close the number again, which may
    // by then belong to another file.
    fd_ = -1;
    return rc == 0 ? Status::Ok()
                   : Status(Error::IOError(Errno(Quoted(path_.string()) + " lässt sich nicht schließen")));
  }
  // To be called once the file has taken its final name, as the destructor would otherwise remove
  // whatever bears the temporary one.
  void Release() { released_ = true; }

 private:
  fs::path path_;
  int fd_ = -1;
  bool released_ = false;
};
#else
// The download beside the executable, through the platform interface (a
// handle shared for deletion, so the swap below can rename it).
class TempFile {
 public:
  explicit TempFile(fs::path pattern) {
    std::string name = platform::PathToUtf8(pattern);
    auto stream = platform::CreateUniqueStream(name);
    // Both members stay empty on failure, so fd() gives -1, which InstallRelease tests, and the
    // destructor has nothing to do.
    if (!stream) return;
    stream_ = *stream;
    path_ = platform::PathFromUtf8(name);
  }
  ~TempFile() {
    if (stream_) std::fclose(stream_);
    std::error_code ignored;  // a leftover download is only a hidden file
    if (!released_ && !path_.empty()) fs::remove(path_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::intptr_t fd() const { return stream_ ? platform::NativeOf(stream_) : -1; }
  const fs::path& path() const { return path_; }
  Status Close() {
    // Syncing needs the open handle and so comes first. Its result is judged after fclose, so the
    // stream is closed even when the sync failed.
    const Status synced = platform::SyncData(fd());
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!synced) return Error::IOError(Quoted(platform::PathToUtf8(path_)) + " lässt sich nicht auf den Datenträger schreiben");
    if (!closed) return Error::IOError(Quoted(platform::PathToUtf8(path_)) + " lässt sich nicht schließen");
    return Status::Ok();
  }
  void Release() { released_ = true; }

 private:
  fs::path path_;
  std::FILE* stream_ = nullptr;
  bool released_ = false;
};

// A running program cannot be overwritten on Windows, but it can be
// renamed: it becomes .previous, and the new one takes its name. When the
// second step fails the first is undone, so a startable program stays.
Status SwapExecutable(const fs::path& fresh, const fs::path& exe) {
  const std::string previous = platform::PathToUtf8(exe) + ".previous";
  if (Status kept = platform::ReplaceFile(platform::PathToUtf8(exe), previous, true); !kept)
    return Error::IOError(Quoted(platform::PathToUtf8(exe)) + " lässt sich nicht in " + Quoted(previous) +
                          " umbenennen: " + kept.error());
  if (Status placed = platform::ReplaceFile(platform::PathToUtf8(fresh), platform::PathToUtf8(exe), true); !placed) {
    (void)platform::ReplaceFile(previous, platform::PathToUtf8(exe), true);
    return Error::IOError(Quoted(platform::PathToUtf8(fresh)) + " lässt sich nicht in " +
                          Quoted(platform::PathToUtf8(exe)) + " umbenennen: " + placed.error());
  }
  return Status::Ok();
}
#endif

// Hex digits of a UUID may be written in either case, so "AB" and "ab" must count as equal. The
// casts matter because tolower is undefined for negative char values.
bool SameUuid(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The signature verifies with one of the key lines.
Status VerifyWithAnyKey(const std::string& keys, const std::string& manifest, const std::string& signature) {
  // Stands if the text holds no key at all; otherwise the outcome of the key tried last is
  // returned.
  Status result = Error::InvalidArgument("Kein Release-Schlüssel eingebaut");
  size_t at = 0;
  while (at < keys.size()) {
    const size_t start = keys.find_first_not_of(" \t\r\n", at);
    if (start == std::string::npos) break;
    // The last key may end without a line break; find_first_of then gives npos, which min turns
    // into the length of the text, and the loop ends.
    const size_t end = std::min(keys.find_first_of(" \t\r\n", start), keys.size());
    result = VerifyManifestSignature(std::string_view(keys).substr(start, end - start), manifest, signature);
    // One match is enough, so an old and a new key can stand side by side.
    if (result) return result;
    at = end;
  }
  return result;
}

// The highest version seen, where one is kept and readable.
std::optional<SemVer> SeenVersion(const fs::path& file) {
  // No path, no file, an empty file and an unreadable version all count as "none seen";
  // CheckForRelease then writes the file anew.
  if (file.empty()) return std::nullopt;
  std::ifstream in(file);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  auto version = SemVer::Parse(text);
  if (!version) return std::nullopt;
  return *version;
}

// Keeps the version, replacing the file whole: a kill leaves the old one.
Status KeepSeenVersion(const fs::path& file, const std::string& version) {
  // An empty path turns the memory off and is not an error.
  if (file.empty()) return Status::Ok();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  const fs::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << version << "\n";
    // A folder that could not be created or a file that did not open shows up here too, since the
    // stream is then already in a failed state. The block closes the stream before the rename.
    if (!out.flush()) return Error::IOError(Errno(Quoted(temp.string()) + " lässt sich nicht schreiben"));
  }
  if (Status renamed = platform::ReplaceFile(platform::PathToUtf8(temp), platform::PathToUtf8(file), false); !renamed)
    return Error::IOError(Quoted(temp.string()) + " lässt sich nicht umbenennen: " + renamed.error());
  return Status::Ok();
}

}  // namespace

// Copies account and product into the settings, stopping at the first that is missing or no UUID.
// The account may therefore already be set when the product fails, so settings should not be used
// after an error.
Status TakeIdentifiers(const std::map<std::string, std::string>& envFile, ClientSettings& settings) {
  for (auto [key, out] : {std::pair{kAccountKey, &settings.account}, std::pair{kProductKey, &settings.product}}) {
    auto it = envFile.find(key);
    if (it == envFile.end())
      return Error::InvalidArgument(std::string(key) + " fehlt in den eingebauten Release-Einstellungen");
    if (!IsUuid(it->second))
      return Error::InvalidArgument(std::string(key) +
                                    " in den eingebauten Release-Einstellungen ist keine UUID: " + Quoted(it->second));
    *out = it->second;
  }
  return Status::Ok();
}

// Accepts https for any host and http for loopback alone. Get applies it to each full address it
// is given, so the rule also holds for artifact addresses and for FetchSmall.
Status CheckBaseUrl(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || url.empty() || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return Error::InvalidArgument("Die Release-Adresse " + Quoted(url) + " ist keine gültige Adresse");
  char* scheme = nullptr;
  char* host = nullptr;
  // libcurl allocates these strings for the caller, so they are copied before being freed; a part
  // it could not supply stays null and becomes an empty text.
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  const std::string s = scheme ? scheme : "", h = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (s == "https") return Status::Ok();
  if (s == "http" && IsLoopbackHost(h)) return Status::Ok();
  return Error::InvalidArgument("Die Release-Adresse " + Quoted(url) + " ist keine https-Adresse");
}

// Trailing slashes of the base are dropped, so a base with none, one or two gives the same result.
// The folder ends in a slash, so callers append a bare file name.
std::string ReleaseFolderUrl(const ClientSettings& s) {
  std::string base = s.baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + s.account + "/" + s.product + "/" + s.platform.channel + "/" + s.platform.os + "-" +
         s.platform.arch + "/";
}

// Three outcomes: an error, an empty optional when there is nothing to install, or a Release whose
// manifest has passed the signature, identity and applicability checks. The order of these checks
// matters, since each one relies on those before it.
Result<std::optional<Release>> CheckForRelease(const ClientSettings& settings) {
  if (Status ok = CheckBaseUrl(settings.baseUrl); !ok) return ok.error_value();
  if (!IsUuid(settings.account) || !IsUuid(settings.product))
    return Error::InvalidArgument("Die Kennungen von Konto und Produkt für Releases sind keine UUIDs");
  // A current version that does not parse is an error, as there would be nothing to measure the
  // manifest against.
  auto current = SemVer::Parse(settings.currentVersion);
  if (!current) return current.error_value();
  const std::string folder = ReleaseFolderUrl(settings);

  auto manifestText = GetSmall(folder + "manifest.json", kMaxManifestBytes, settings.manifestDeadlineSeconds);
  if (!manifestText) return manifestText.error_value();
  auto signature = GetSmall(folder + "manifest.json.sig", kMaxSignatureBytes, settings.manifestDeadlineSeconds);
  if (!signature) return signature.error_value();
  // Nothing of the manifest is read before its signature verifies.
  if (Status ok = VerifyWithAnyKey(settings.publicKey, *manifestText, *signature); !ok) return ok.error_value();
  auto manifest = Manifest::Parse(*manifestText);
  if (!manifest) return manifest.error_value();
  // A valid signature shows who signed, not for which product; one key may sign several, and this
  // ties the manifest to the configured one.
  if (!SameUuid(manifest->account, settings.account) || !SameUuid(manifest->product, settings.product))
    return Error::InvalidArgument("Die Release-Beschreibung gilt für ein anderes Konto oder Produkt (" +
                                  manifest->account + "/" + manifest->product + ")");
  if (Status ok = CheckApplies(*manifest, settings.platform, NowUnixSeconds()); !ok) return ok.error_value();
  // Remembered once the manifest is believed; a replayed older one is then
  // no update.
  const std::optional<SemVer> seen = SeenVersion(settings.seenVersionFile);
  // With 1.4.0 seen and 1.2.0 running, a manifest for 1.3.0 yields nothing although it is newer
  // than the program. One for 1.4.0 is still offered, so an update put off earlier remains
  // available.
  if (seen && Compare(manifest->semver, *seen) < 0) return std::optional<Release>();
  // The result is dropped on purpose: being unable to store the version does not stop the update.
  // It is stored even if the running program is already as new.
  if (!seen || Compare(manifest->semver, *seen) > 0) (void)KeepSeenVersion(settings.seenVersionFile, manifest->version);
  if (Compare(manifest->semver, *current) <= 0) return std::optional<Release>();
  Release release{std::move(*manifest), {}};
  // Read from release because manifest has just been moved from.
  release.artifactUrl = folder + release.manifest.artifact.name;
  return std::optional<Release>(std::move(release));
}

// Nothing at exe changes until the whole artifact has been received and matches the manifest's
// size and hash. The temporary file removes itself on the way out of any failure before the swap.
Status InstallRelease(const ClientSettings& settings, const Release& release, const fs::path& exe) {
  // A manifest kept from an earlier check may have expired since.
  if (Status ok = CheckApplies(release.manifest, settings.platform, NowUnixSeconds()); !ok) return ok;
#ifdef _WIN32
  platform::EntryStatus info;
  if (platform::StatEntry(platform::kWorkingFolderFd, platform::PathToUtf8(exe), true, info))
    return Error::IOError("Die Programmdatei " + Quoted(platform::PathToUtf8(exe)) + " ist nicht erreichbar");
  if (info.kind != platform::EntryStatus::Kind::kRegular)
    return Error::InvalidArgument("Die Programmdatei " + Quoted(platform::PathToUtf8(exe)) + " ist keine Datei");
#else
  struct stat info {};
  if (::stat(exe.c_str(), &info) != 0)
    return Error::IOError(Errno("Die Programmdatei " + Quoted(exe.string()) + " ist nicht erreichbar"));
  if (!S_ISREG(info.st_mode))
    return Error::InvalidArgument("Die Programmdatei " + Quoted(exe.string()) + " ist keine Datei");
#endif

  // Placed in the same folder as exe, because a rename is a single step only within one file
  // system.
  TempFile temp(exe.string() + ".download-XXXXXX");
  if (temp.fd() < 0) return Error::IOError(Errno("Neben " + Quoted(exe.string()) + " lässt sich keine Datei anlegen"));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
    return Error::IOError("Die SHA-256-Prüfsumme lässt sich nicht berechnen");
  // Holds borrowed handles: temp and sha must outlive the transfer, and the file must not be
  // closed before it ends.
  Download download{temp.fd(), release.manifest.artifact.size, 0, sha.get(), 0};
  // An artifact can be large and a line slow, so no total deadline is set here, just a least rate.
  Status got = Get(release.artifactUrl, &WriteArtifact, &download,
                   Limits{0, settings.artifactMinBytesPerSecond, settings.artifactRateWindowSeconds});
  // This and the size check come before got, whose general text would hide the actual reason for
  // the refusal.
  if (download.writeErrno != 0)
    return Error::IOError(Quoted(temp.path().string()) + " lässt sich nicht schreiben: " + Reason(download.writeErrno));
  if (download.received > download.expected)
    return Error::Corruption("Die Datei " + Quoted(release.artifactUrl) +
                             " ist größer, als die Release-Beschreibung angibt (" + std::to_string(download.expected) +
                             " Bytes)");
  if (!got) return got;

  // Too many bytes were dealt with above, so this catches a body that ended early, for example 900
  // bytes where 1000 were signed.
  if (download.received != download.expected)
    return Error::Corruption("Die Datei " + Quoted(release.artifactUrl) + " hat " + std::to_string(download.received) +
                             " Bytes, die Release-Beschreibung nennt " + std::to_string(download.expected));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  EVP_DigestFinal_ex(sha.get(), digest, &digestSize);
  // The comparison is exact, so the manifest's hash has to be in lower-case hex as HexLower writes
  // it.
  if (HexLower(digest, digestSize) != release.manifest.artifact.sha256)
    return Error::Corruption("Die SHA-256-Prüfsumme von " + Quoted(release.artifactUrl) +
                             " stimmt nicht mit der Release-Beschreibung überein");

#ifdef _WIN32
  // The data must be on disk and the stream closed before the names are swapped.
  if (Status closed = temp.Close(); !closed) return closed;
  if (Status swapped = SwapExecutable(temp.path(), exe); !swapped) return swapped;
  temp.Release();
  return Status::Ok();
#else
  // mkstemp creates files with mode 0600, which could not be executed. The new program takes over
  // the old one's bits: 0100755 & 07777 drops the file type and leaves 0755.
  if (::fchmod(temp.fd(), info.st_mode & 07777) != 0)
    return Error::IOError(Errno("Die Rechte von " + Quoted(temp.path().string()) + " lassen sich nicht setzen"));
  // Before the rename, so that a power cut cannot leave exe naming a file whose content never
  // reached the disk.
  if (::fsync(temp.fd()) != 0)
    return Error::IOError(Errno(Quoted(temp.path().string()) + " lässt sich nicht auf den Datenträger schreiben"));
  if (Status closed = temp.Close(); !closed) return closed;
  // Done this late so that a failed download leaves the earlier .previous untouched.
  if (Status kept = KeepPrevious(exe, exe.string() + ".previous"); !kept) return kept;
  // rename replaces the name in one step: anyone starting exe gets the old program or the new one,
  // whole.
  if (::rename(temp.path().c_str(), exe.c_str()) != 0)
    return Error::IOError(
        Errno(Quoted(temp.path().string()) + " lässt sich nicht in " + Quoted(exe.string()) + " umbenennen"));
  temp.Release();
  // A bare name such as "prog" has an empty parent path, which stands for the working folder. The
  // new program is already in place here, even if the sync reports an error.
  return SyncFolder(exe.parent_path().empty() ? fs::path(".") : exe.parent_path());
#endif
}

// Offers GetSmall outside this unit, with the constant deadline, as there are no ClientSettings to
// take one from.
Result<std::string> FetchSmall(const std::string& url, size_t max) { return GetSmall(url, max, kManifestDeadlineSeconds); }

}  // namespace brevantis::update
