// One libcurl easy handle that keeps its connection open between requests,
// with the settings every transfer client shares and a transcript of the
// FTP dialogue for reading the server's replies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "functions/result.hpp"
#include "transfer/ftp_wrapper.hpp"

namespace brevantis::transfer {

// The environment variable that names one extra PEM file of certificate
// authorities trusted in addition to the system's roots (for test servers
// with a certificate of a private authority). Nothing else weakens checks.
inline constexpr const char* kExtraCaEnv = "BREVANTIS_EXTRA_CA_FILE";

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
  // Stores the bytes of data on the current URL (upload).
  Status Upload(DataSource& data);

  // libcurl's code for the last request.
  CURLcode LastCode() const { return lastCode_; }
  // The dialogue of the last request (FTP only).
  const std::vector<FtpExchange>& Transcript() const { return transcript_; }

 private:
  static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* self);
  static size_t ReadData(char* buffer, size_t size, size_t count, void* self);
  std::string ErrorText(CURLcode code) const;

  CURL* curl_ = nullptr;
  // Holds the open connections between requests.
  CURLM* multi_ = nullptr;
  CURLcode lastCode_ = CURLE_OK;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  std::vector<FtpExchange> transcript_;
  std::string partialReply_;
  DataSource* source_ = nullptr;
  std::string sourceError_;
};

// Sets the TLS checks of a connection: the certificate checked against the
// system's roots (and the extra authority, if named) for the host name.
// TLS 1.2 only, or with newest also TLS 1.3.
void SetTlsOptions(CURL* curl, bool newest);

// How many certificates the roots hold without an extra authority: the
// system's trusted roots.
int SystemRootCount();

}  // namespace brevantis::transfer
