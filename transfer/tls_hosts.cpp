/*
 * Keeps a text file with one "[host]:port" line per server. Seen() reads it anew at each call and
 * Remember() rewrites it with one line added, so no state is held in memory between calls.
 */
#include "transfer/tls_hosts.hpp"

#include <fstream>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/unicode.hpp"

namespace brevantis::transfer {
namespace {

// Host names compare without case; the port is part of the server.
std::string Key(const std::string& host, int64_t port) {
  // "FTP.Example" and port 21 give "[ftp.example]:21". Seen() compares whole lines, so a change to
  // this form would make stored servers count as unseen.
  return "[" + AsciiLower(host) + "]:" + std::to_string(port);
}

}  // namespace

TlsHosts TlsHosts::ForUser(const std::filesystem::path& programDir) { return TlsHosts(programDir / "tls_hosts"); }

bool TlsHosts::Seen(const std::string& host, int64_t port) const {
  if (file_.empty()) return false;
  const std::string key = Key(host, port);
  std::ifstream in(file_);
  std::string line;
  while (std::getline(in, line))
    if (line == key) return true;
  return false;
}

Status TlsHosts::Remember(const std::string& host, int64_t port) const {
  // Without a file this succeeds and stores nothing.
  if (file_.empty() || Seen(host, port)) return {};
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return Error::IOError("Ordner " + file_.parent_path().string() + " kann nicht angelegt werden: " + ec.message());
  std::string text;
  {
    std::ifstream in(file_);
    std::string line;
    // Empty lines are dropped, and a last line without a line break gets one, so that the new key
    // starts its own line.
    while (std::getline(in, line))
      if (!line.empty()) text += line + "\n";
  }
  text += Key(host, port) + "\n";
  const Status written = WriteFileAtomically(file_.string(), text, Durability::Synced, FileMode::Exactly(0600));
  if (!written) return Error::IOError("Datei " + file_.string() + " kann nicht geschrieben werden: " + written.error());
  return {};
}

}  // namespace brevantis::transfer
