// FTP servers that have completed TLS with this user once, remembered by
// host and port in a small file of the user's configuration folder. A server
// listed there that later refuses AUTH TLS is not logged in to in plain
// text: an attacker on the way could have removed its answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace brevantis::transfer {

class TlsHosts {
 public:
  // No file: nothing is remembered, every server counts as never seen.
  TlsHosts() = default;
  explicit TlsHosts(std::filesystem::path file) : file_(std::move(file)) {}

  // <programDir>/tls_hosts, programDir being the program's folder in the
  // user's configuration folder.
  static TlsHosts ForUser(const std::filesystem::path& programDir);

  bool Seen(const std::string& host, int64_t port) const;
  // Adds host and port (once); the file is replaced whole.
  Status Remember(const std::string& host, int64_t port) const;

  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace brevantis::transfer
