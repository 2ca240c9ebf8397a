#include "update/client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "transfer/curl_session.hpp"
#include "update/env_file.hpp"
#include "update/signature.hpp"

namespace brevantis::update {
namespace fs = std::filesystem;
namespace {

int64_t NowUnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// localhost, or an address (not a name) in 127.0.0.0/8 or ::1.
bool IsLoopbackHost(std::string host) {
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// One GET with the transport's rules: TLS checked, redirects only to https,
// a connect limit, a stall limit, HTTP errors as failures. sink receives the
// body and answers false to stop.
using Sink = bool (*)(const char* data, size_t size, void* target);

struct SinkCall {
  Sink sink;
  void* target;
};

size_t WriteBody(char* data, size_t size, size_t count, void* self) {
  auto* call = static_cast<SinkCall*>(self);
  return call->sink(data, size * count, call->target) ? size * count : 0;
}

Status Get(const std::string& url, Sink sink, void* target) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (Status allowed = CheckBaseUrl(url); !allowed) return allowed;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Error{"cannot start a download"};
  char errorBuffer[CURL_ERROR_SIZE] = {};
  SinkCall call{sink, target};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");  // http only passes CheckBaseUrl on loopback
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // A host that stops sending for a minute is given up on.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &call);
  transfer::SetTlsOptions(h, true);
  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OK) return Status::Ok();
  const std::string text = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
  if (code == CURLE_WRITE_ERROR) return Error::Corruption(url + ": " + text);
  return Error::IOError(url + ": " + text);
}

struct Capped {
  std::string text;
  size_t max;
};

Result<std::string> GetSmall(const std::string& url, size_t max) {
  Capped body{{}, max};
  Status got = Get(
      url,
      [](const char* data, size_t size, void* target) {
        auto* b = static_cast<Capped*>(target);
        if (b->text.size() + size > b->max) return false;
        b->text.append(data, size);
        return true;
      },
      &body);
  if (!got) {
    if (got.IsCorruption()) return Error::Corruption(url + ": larger than " + std::to_string(max) + " bytes");
    return got.error_value();
  }
  return std::move(body.text);
}

std::string Hex(const unsigned char* bytes, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The artifact as it streams into the temporary file.
struct Download {
  int fd = -1;
  uint64_t expected = 0;
  uint64_t received = 0;
  EVP_MD_CTX* sha = nullptr;
  int writeErrno = 0;
};

bool WriteArtifact(const char* data, size_t size, void* target) {
  auto* d = static_cast<Download*>(target);
  d->received += size;
  if (d->received > d->expected) return false;  // longer than signed: stop at once
  EVP_DigestUpdate(d->sha, data, size);
  while (size > 0) {
    const ssize_t n = ::write(d->fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      d->writeErrno = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

Status SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::IOError(Errno("open " + folder.string()));
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) return Error::IOError(Errno("fsync " + folder.string()));
  return Status::Ok();
}

// Keeps exe as previous: a second name for the same file where the file
// system allows, else a copy.
Status KeepPrevious(const fs::path& exe, const fs::path& previous) {
  if (::unlink(previous.c_str()) != 0 && errno != ENOENT) return Error::IOError(Errno("remove " + previous.string()));
  if (::link(exe.c_str(), previous.c_str()) == 0) return Status::Ok();
  std::error_code ec;
  if (!fs::copy_file(exe, previous, fs::copy_options::overwrite_existing, ec))
    return Error::IOError("copy " + exe.string() + " to " + previous.string() + ": " + ec.message());
  return Status::Ok();
}

// Removes the temporary file unless released.
class TempFile {
 public:
  explicit TempFile(fs::path pattern) : path_(std::move(pattern)) {
    std::string buffer = path_.string();
    fd_ = ::mkstemp(buffer.data());
    path_ = buffer;
  }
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
    fd_ = -1;
    return rc == 0 ? Status::Ok() : Status(Error::IOError(Errno("close " + path_.string())));
  }
  void Release() { released_ = true; }

 private:
  fs::path path_;
  int fd_ = -1;
  bool released_ = false;
};

}  // namespace

Status TakeIdentifiers(const std::map<std::string, std::string>& envFile, ClientSettings& settings) {
  for (auto [key, out] : {std::pair{kAccountKey, &settings.account}, std::pair{kProductKey, &settings.product}}) {
    auto it = envFile.find(key);
    if (it == envFile.end()) return Error::InvalidArgument(std::string(key) + " missing in the built-in settings");
    if (!IsUuid(it->second)) return Error::InvalidArgument(std::string(key) + " is not a UUID");
    *out = it->second;
  }
  return Status::Ok();
}

Status CheckBaseUrl(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || url.empty() || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return Error::InvalidArgument("release address \"" + url + "\" is not a URL");
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  const std::string s = scheme ? scheme : "", h = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (s == "https") return Status::Ok();
  if (s == "http" && IsLoopbackHost(h)) return Status::Ok();
  return Error::InvalidArgument("release address \"" + url + "\" is not https");
}

std::string ReleaseFolderUrl(const ClientSettings& s) {
  std::string base = s.baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + s.account + "/" + s.product + "/" + s.platform.channel + "/" + s.platform.os + "-" +
         s.platform.arch + "/";
}

Result<std::optional<Release>> CheckForRelease(const ClientSettings& settings) {
  if (Status ok = CheckBaseUrl(settings.baseUrl); !ok) return ok.error_value();
  if (!IsUuid(settings.account) || !IsUuid(settings.product))
    return Error::InvalidArgument("release identifiers are not UUIDs");
  auto current = SemVer::Parse(settings.currentVersion);
  if (!current) return current.error_value();
  const std::string folder = ReleaseFolderUrl(settings);

  auto manifestText = GetSmall(folder + "manifest.json", kMaxManifestBytes);
  if (!manifestText) return manifestText.error_value();
  auto signature = GetSmall(folder + "manifest.json.sig", kMaxSignatureBytes);
  if (!signature) return signature.error_value();
  // Nothing of the manifest is read before its signature verifies.
  if (Status ok = VerifyManifestSignature(settings.publicKey, *manifestText, *signature); !ok) return ok.error_value();
  auto manifest = Manifest::Parse(*manifestText);
  if (!manifest) return manifest.error_value();
  if (Status ok = CheckApplies(*manifest, settings.platform, NowUnixSeconds()); !ok) return ok.error_value();
  if (Compare(manifest->semver, *current) <= 0) return std::optional<Release>();
  Release release{std::move(*manifest), {}};
  release.artifactUrl = folder + release.manifest.artifact.name;
  return std::optional<Release>(std::move(release));
}

Status InstallRelease(const ClientSettings& settings, const Release& release, const fs::path& exe) {
  // A manifest kept from an earlier check may have expired since.
  if (Status ok = CheckApplies(release.manifest, settings.platform, NowUnixSeconds()); !ok) return ok;
  struct stat info {};
  if (::stat(exe.c_str(), &info) != 0) return Error::IOError(Errno("stat " + exe.string()));
  if (!S_ISREG(info.st_mode)) return Error::InvalidArgument(exe.string() + " is not a file");

  TempFile temp(exe.string() + ".download-XXXXXX");
  if (temp.fd() < 0) return Error::IOError(Errno("create a file beside " + exe.string()));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) return Error{"cannot start SHA-256"};
  Download download{temp.fd(), release.manifest.artifact.size, 0, sha.get(), 0};
  Status got = Get(release.artifactUrl, &WriteArtifact, &download);
  if (download.writeErrno != 0)
    return Error::IOError(temp.path().string() + ": " + std::strerror(download.writeErrno));
  if (download.received > download.expected)
    return Error::Corruption("artifact is larger than its manifest says (" + std::to_string(download.expected) + " bytes)");
  if (!got) return got;

  if (download.received != download.expected)
    return Error::Corruption("artifact has " + std::to_string(download.received) + " bytes, its manifest says " +
                             std::to_string(download.expected));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  EVP_DigestFinal_ex(sha.get(), digest, &digestSize);
  if (Hex(digest, digestSize) != release.manifest.artifact.sha256)
    return Error::Corruption("artifact's SHA-256 does not match its manifest");

  if (::fchmod(temp.fd(), info.st_mode & 07777) != 0) return Error::IOError(Errno("chmod " + temp.path().string()));
  if (::fsync(temp.fd()) != 0) return Error::IOError(Errno("fsync " + temp.path().string()));
  if (Status closed = temp.Close(); !closed) return closed;
  if (Status kept = KeepPrevious(exe, exe.string() + ".previous"); !kept) return kept;
  if (::rename(temp.path().c_str(), exe.c_str()) != 0) return Error::IOError(Errno("rename to " + exe.string()));
  temp.Release();
  return SyncFolder(exe.parent_path().empty() ? fs::path(".") : exe.parent_path());
}

}  // namespace brevantis::update
