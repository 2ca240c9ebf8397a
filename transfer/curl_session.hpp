// One libcurl easy handle that keeps its connection open between requests,
// with the settings every transfer client shares and a transcript of the
// FTP dialogue for reading the server's replies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "core/result.hpp"
#include "transfer/cancel.hpp"
#include "transfer/ftp_wrapper.hpp"

namespace brevantis::transfer {

// The environment variable that names one extra PEM file of certificate
// authorities trusted in addition to the system's roots (for test servers
// with a certificate of a private authority). Nothing else weakens checks.
inline constexpr const char* kExtraCaEnv = "BREVANTIS_EXTRA_CA_FILE";

// The longest answer Fetch reads: a folder listing of some hundred thousand
// names.
inline constexpr size_t kMaxFetchBytes = 64UL * 1024 * 1024;

// Time limit for opening a connection, handshakes and login included.
inline constexpr long kConnectTimeoutSeconds = 5;

// One command sent on an FTP control connection and the server's final reply.
struct FtpExchange {
  std::string command;  // the password of PASS is never kept
  int code = 0;         // 0: no reply seen
  std::string reply;    // the reply's last line, without line break
};

class CurlSession {
 public:
  // transcript: keep the FTP dialogue (libcurl's verbose mode feeds it).
  explicit CurlSession(bool transcript = true);
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  CURL* handle() const { return curl_; }

  // "scheme://host:port<path>" with the host checked and the path sent as
  // given (already escaped, dot segments kept).
  static Result<std::string> BuildUrl(const std::string& scheme, const std::string& host, int64_t port,
                                      const std::string& escapedPath);

  // Runs one request with the options set on the handle. The error text is
  // the server's refusal where there is one, otherwise libcurl's message.
  Status Perform();
  // Stores the bytes of data on the current URL (upload), reading at most
  // bufferBytes ahead of the network.
  Status Upload(DataSource& data, long bufferBytes = kMaxUploadBuffer);
  // Reads what the current URL answers (for FTP a folder's listing), up to
  // kMaxFetchBytes.
  Result<std::string> Fetch();

  // A raised signal ends the running request (connecting included) within
  // a few milliseconds, with an error of code kCancelled.
  void SetCancel(std::shared_ptr<const CancelSignal> cancel) { cancel_ = std::move(cancel); }

  // libcurl's code for the last request.
  CURLcode LastCode() const { return lastCode_; }
  // The dialogue of the last request (FTP only).
  const std::vector<FtpExchange>& Transcript() const { return transcript_; }

 private:
  static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* self);
  static size_t ReadData(char* buffer, size_t size, size_t count, void* self);
  static size_t WriteData(char* data, size_t size, size_t count, void* self);
  std::string ErrorText(CURLcode code) const;

  CURL* curl_ = nullptr;
  // Holds the open connections between requests.
  CURLM* multi_ = nullptr;
  CURLcode lastCode_ = CURLE_OK;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  std::vector<FtpExchange> transcript_;
  std::string partialReply_;
  std::shared_ptr<const CancelSignal> cancel_;
  DataSource* source_ = nullptr;
  std::string* sink_ = nullptr;
  long uploadBuffer_ = 0;  // 0: libcurl's default
  std::string sourceError_;
};

// Sets the TLS checks of a connection: the certificate checked against the
// system's roots (and the extra authority, if named) for the host name.
// TLS 1.2 only, or with newest also TLS 1.3.
void SetTlsOptions(CURL* curl, bool newest);

// The TLS contexts of one FTP control connection and of the data
// connections it opens, counted in the order libcurl makes them.
struct FtpTlsContexts {
  int made = 0;
};

// TLS 1.2 or 1.3 with the checks of SetTlsOptions, for an FTP handle whose
// data connections must resume the control connection's TLS session.
//
// libcurl keeps one TLS session per server and offers it on every data
// connection. With TLS 1.3 OpenSSL retires a session once a connection has
// resumed it, and the replacement ticket arrives on the data connection
// after its handshake: an upload that ends before the ticket is read leaves
// the next data connection nothing to resume, and servers that require
// reuse (vsftpd's default) refuse it ("522 ... session reuse required").
// Data connections therefore neither retire nor replace the session: each
// resumes the one the control connection received, as the server expects.
void SetFtpTlsOptions(CURL* curl, FtpTlsContexts& contexts);

// How many certificates the roots hold without an extra authority: the
// system's trusted roots.
int SystemRootCount();

}  // namespace brevantis::transfer
