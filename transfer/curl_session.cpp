#include "transfer/curl_session.hpp"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "core/platform.hpp"
#include "core/socket.hpp"

namespace brevantis::transfer {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The trusted roots, built once per process (and extra authority file): the
// system's roots as libcurl finds them, plus the extra authority. libcurl
// would otherwise parse the whole system bundle again for every connection,
// FTP data connections included, which costs more than the transfer of a
// small file.
X509_STORE* TrustedRoots(const std::string& extraFile) {
  static std::mutex mutex;
  // Kept for the process's life (never destroyed: connections may still use
  // a store while the process ends).
  static auto* stores = new std::map<std::string, X509_STORE*>();
  std::lock_guard lock(mutex);
  if (auto it = stores->find(extraFile); it != stores->end()) return it->second;
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  bool loaded = false;
  if (CURL* probe = curl_easy_init()) {
    char* file = nullptr;
    char* path = nullptr;
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &file);
    curl_easy_getinfo(probe, CURLINFO_CAPATH, &path);
    if (file && *file) loaded = X509_STORE_load_file(store, file) == 1 || loaded;
    if (path && *path) loaded = X509_STORE_load_path(store, path) == 1 || loaded;
    curl_easy_cleanup(probe);
  }
  for (const std::string& der : platform::SystemRootCertificates()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    if (X509* root = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()))) {
      loaded = X509_STORE_add_cert(store, root) == 1 || loaded;
      X509_free(root);
    }
  }
  if (!loaded) X509_STORE_set_default_paths(store);
  if (!extraFile.empty() && X509_STORE_load_file(store, extraFile.c_str()) != 1) {
    X509_STORE_free(store);
    return nullptr;
  }
  (*stores)[extraFile] = store;
  return store;
}

CURLcode UseTrustedRoots(CURL*, void* sslContext, void*) {
  const char* extra = std::getenv(kExtraCaEnv);
  X509_STORE* store = TrustedRoots(extra ? extra : "");
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
  return CURLE_OK;
}

CURLcode UseTrustedRootsForFtp(CURL* curl, void* sslContext, void* contexts) {
  if (CURLcode rc = UseTrustedRoots(curl, sslContext, nullptr); rc != CURLE_OK) return rc;
  // The first context is the control connection's; it alone feeds
  // libcurl's session cache. The data connections' contexts keep no cache:
  // OpenSSL then neither retires the resumed session nor replaces it.
  if (static_cast<FtpTlsContexts*>(contexts)->made++ > 0)
    SSL_CTX_set_session_cache_mode(static_cast<SSL_CTX*>(sslContext), SSL_SESS_CACHE_OFF);
  return CURLE_OK;
}

// Closes a connection only after the peer has closed too (or half a second
// has passed), reading and dropping what still arrives. A socket closed with
// unread bytes sends a reset, and a reset makes the peer drop data it has
// not read yet. TLS 1.3 servers send session tickets on every FTP data
// connection after its handshake; an upload never reads them, and vsftpd
// then lost the end of the file ("426 Failure reading network stream").
int CloseAfterPeer(void*, curl_socket_t socket) {
  return platform::CloseAfterPeer(static_cast<platform::NativeSocket>(socket), 500);
}

// Longest wait for network activity between two steps of a request.
constexpr int kMaxWaitMs = 1;

}  // namespace

int SystemRootCount() {
  X509_STORE* store = TrustedRoots("");
  return store ? sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) : 0;
}

void SetTlsOptions(CURL* curl, bool newest) {
  curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                   static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                       static_cast<long>(newest ? CURL_SSLVERSION_MAX_DEFAULT : CURL_SSLVERSION_MAX_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // The roots come from UseTrustedRoots alone.
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &UseTrustedRoots);
}

void SetFtpTlsOptions(CURL* curl, FtpTlsContexts& contexts) {
  SetTlsOptions(curl, true);
  contexts.made = 0;
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &UseTrustedRootsForFtp);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &contexts);
}

CurlSession::CurlSession(bool transcript) {
  GlobalInit();
  curl_ = curl_easy_init();
  multi_ = curl_multi_init();
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl_, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &CurlSession::Debug);
  curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(curl_, CURLOPT_VERBOSE, transcript ? 1L : 0L);
  curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &CurlSession::ReadData);
  curl_easy_setopt(curl_, CURLOPT_READDATA, this);
  curl_easy_setopt(curl_, CURLOPT_CLOSESOCKETFUNCTION, &CloseAfterPeer);
}

CurlSession::~CurlSession() {
  // The handle goes first so that its connections end in the multi handle's
  // cache, which sends QUIT (FTP) or closes the SSH session on cleanup.
  if (curl_) curl_easy_cleanup(curl_);
  if (multi_) curl_multi_cleanup(multi_);
}

Result<std::string> CurlSession::BuildUrl(const std::string& scheme, const std::string& host, int64_t port,
                                          const std::string& escapedPath) {
  if (port < 1 || port > 65535) return Error::InvalidArgument("Ungültiger Port: " + std::to_string(port));
  std::string hostPart = host;
  if (hostPart.find(':') != std::string::npos && hostPart.front() != '[') hostPart = "[" + hostPart + "]";
  CURLU* url = curl_url();
  std::string result;
  CURLUcode rc = curl_url_set(url, CURLUPART_SCHEME, scheme.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (!rc) rc = curl_url_set(url, CURLUPART_HOST, hostPart.c_str(), 0);
  if (!rc) rc = curl_url_set(url, CURLUPART_PORT, std::to_string(port).c_str(), 0);
  if (!rc) rc = curl_url_set(url, CURLUPART_PATH, "/", 0);
  if (!rc) {
    char* text = nullptr;
    rc = curl_url_get(url, CURLUPART_URL, &text, 0);
    if (!rc) {
      result = text;
      curl_free(text);
    }
  }
  curl_url_cleanup(url);
  if (rc) return Error::InvalidArgument("Ungültiger Host \"" + host + "\": " + curl_url_strerror(rc));
  // The path is appended as text: the URL parser would drop ".." elements.
  result.pop_back();
  return result + (escapedPath.empty() || escapedPath.front() != '/' ? "/" : "") + escapedPath;
}

int CurlSession::Debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  auto* session = static_cast<CurlSession*>(self);
  if (type == CURLINFO_HEADER_OUT) {
    std::string command(data, size);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
    if (command.rfind("PASS ", 0) == 0) command = "PASS";
    session->transcript_.push_back({std::move(command), 0, {}});
  } else if (type == CURLINFO_HEADER_IN) {
    // Reply lines; a reply ends with the line "DDD text".
    session->partialReply_.append(data, size);
    size_t end;
    while ((end = session->partialReply_.find('\n')) != std::string::npos) {
      std::string line = session->partialReply_.substr(0, end);
      session->partialReply_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const bool final = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                         std::isdigit(static_cast<unsigned char>(line[1])) &&
                         std::isdigit(static_cast<unsigned char>(line[2])) && (line.size() == 3 || line[3] == ' ');
      if (!final) {
        if (session->transcript_.empty() || session->transcript_.back().code != 0)
          session->transcript_.push_back({"", 0, {}});
        session->transcript_.back().reply += line + "\n";
        continue;
      }
      if (session->transcript_.empty() || session->transcript_.back().code != 0)
        session->transcript_.push_back({"", 0, {}});  // greeting or unsolicited reply
      auto& last = session->transcript_.back();
      last.code = std::atoi(line.substr(0, 3).c_str());
      last.reply += line;
    }
  }
  return 0;
}

size_t CurlSession::ReadData(char* buffer, size_t size, size_t count, void* self) {
  auto* session = static_cast<CurlSession*>(self);
  if (!session->source_) return 0;
  auto read = session->source_->Read(buffer, size * count);
  if (!read) {
    session->sourceError_ = read.error();
    return CURL_READFUNC_ABORT;
  }
  return *read;
}

size_t CurlSession::WriteData(char* data, size_t size, size_t count, void* self) {
  auto* session = static_cast<CurlSession*>(self);
  const size_t bytes = size * count;
  if (!session->sink_ || session->sink_->size() + bytes > kMaxFetchBytes) return 0;  // ends the request
  session->sink_->append(data, bytes);
  return bytes;
}

Result<std::string> CurlSession::Fetch() {
  std::string answer;
  sink_ = &answer;
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlSession::WriteData);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
  Status status = Perform();
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, nullptr);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
  sink_ = nullptr;
  if (!status) return status.error_value();
  return answer;
}

std::string CurlSession::ErrorText(CURLcode code) const {
  if (!sourceError_.empty()) return sourceError_;
  // The server's own refusal says more than libcurl's summary of it.
  for (auto it = transcript_.rbegin(); it != transcript_.rend(); ++it) {
    if (it->code == 0) continue;
    if (it->code >= 400) {
      const auto lastLine = it->reply.rfind('\n');
      return lastLine == std::string::npos ? it->reply : it->reply.substr(lastLine + 1);
    }
    break;
  }
  return errorBuffer_[0] ? std::string(errorBuffer_) : std::string(curl_easy_strerror(code));
}

Status CurlSession::Perform() {
  transcript_.clear();
  partialReply_.clear();
  errorBuffer_[0] = 0;
  sourceError_.clear();
  // Driven through the multi interface with a short wait: with the easy
  // interface libcurl 7.88 sometimes sleeps a whole second after a PASV
  // reply before it opens the data connection, which caps an upload of
  // small files at about one file per second.
  CURLcode code = CURLE_OK;
  if (CURLMcode added = curl_multi_add_handle(multi_, curl_); added != CURLM_OK) {
    code = CURLE_FAILED_INIT;
  } else {
    int running = 1;
    bool cancelled = false;
    while (running) {
      if (cancel_ && cancel_->Raised()) {
        cancelled = true;
        break;
      }
      if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
      if (running) curl_multi_poll(multi_, nullptr, 0, kMaxWaitMs, nullptr);
    }
    code = CURLE_OK;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left))
      if (message->msg == CURLMSG_DONE && message->easy_handle == curl_) code = message->data.result;
    // Removing a handle in the middle of a request ends that request; libcurl
    // closes its connection rather than reusing it.
    curl_multi_remove_handle(multi_, curl_);
    if (cancelled) {
      lastCode_ = CURLE_ABORTED_BY_CALLBACK;
      return Error::Cancelled(kCancelledError);
    }
  }
  lastCode_ = code;
  if (code != CURLE_OK) return Error::IOError(ErrorText(code));
  return {};
}

Status CurlSession::Upload(DataSource& data, long bufferBytes) {
  source_ = &data;
  // Set only on a change: libcurl drops its buffer with every setting.
  if (bufferBytes != uploadBuffer_) {
    curl_easy_setopt(curl_, CURLOPT_UPLOAD_BUFFERSIZE, bufferBytes);
    uploadBuffer_ = bufferBytes;
  }
  curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.Size()));
  Status status = Perform();
  curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
  source_ = nullptr;
  return status;
}

}  // namespace brevantis::transfer
