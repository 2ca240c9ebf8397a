/*
 * Turns connection settings into a ready but unconnected transfer client. NewFTPClient reads the
 * port text with ParsePort, builds an SFTP or FTP connector from the settings, and returns it
 * together with those settings. Port text that does not parse falls back to 21 instead of raising
 * an error.
 */
#include "transfer/ftp_client.hpp"

#include <charconv>

#include "transfer/ftp.hpp"
#include "transfer/sftp.hpp"

namespace brevantis::transfer {

int64_t ParsePort(const std::string& text) {
  size_t start = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    start = 1;
  }
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  // Only one sign is taken, so "", "+" and "+-5" all end here.
  if (first == last || *first < '0' || *first > '9') return 21;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(first, last, magnitude);
  if (ec != std::errc() || end != last) return 21;
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMax + 1) return 21;
    // The magnitude of INT64_MIN is one above INT64_MAX, so it cannot be cast first and negated
    // afterwards.
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMax) return 21;
  return static_cast<int64_t>(magnitude);
}

FTPClient NewFTPClient(std::shared_ptr<FTPConn> settings, const KnownHosts& knownHosts, const TlsHosts& tlsHosts) {
  if (!settings) settings = std::make_shared<FTPConn>();
  const int64_t port = ParsePort(settings->FTPPort);
  FTPClient client;
  if (settings->FTPSSHEnable) {
    client.Connector =
        std::make_unique<SFTP>(settings->FTPHost, settings->FTPUser, settings->FTPPass, port, knownHosts);
  } else {
    auto ftp = std::make_unique<FTP>(settings->FTPHost, settings->FTPUser, settings->FTPPass, port, tlsHosts);
    ftp->PlainAllowed = settings->FTPPlain;
    client.Connector = std::move(ftp);
  }
  // Moved last, as the branches above still read settings.
  client.Conn = std::move(settings);
  return client;
}

}  // namespace brevantis::transfer
