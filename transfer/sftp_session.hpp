// The SFTP protocol (version 3) on an SSH channel, with a store that keeps
// the line busy: all writes of a file and its close go out without waiting
// for the answers to earlier ones, so that a small file costs two round
// trips (open, then writes and close) however many pieces it has.
#pragma once

#include <cstdint>
#include <string>

#include "functions/result.hpp"
#include "transfer/ftp_wrapper.hpp"
#include "transfer/ssh_connection.hpp"

namespace brevantis::transfer {

class SftpSession {
 public:
  explicit SftpSession(SshConnection& ssh) : ssh_(ssh) {}

  // Agrees on the protocol version with the server.
  Status Start();
  // Paths are sent as given; relative ones start at the session's first
  // folder (the user's home folder on most servers).
  Status MakeDir(const std::string& path);
  Status Remove(const std::string& path);
  // Whether the path names anything on the server.
  Result<bool> Exists(const std::string& path);
  // Creates or replaces the file with the bytes of data, with at most
  // inFlightBytes written and not yet confirmed.
  Status Store(const std::string& path, DataSource& data, size_t inFlightBytes);

  // After an error from the connection itself (not a refusal by the
  // server) the session is out of step and must not be used again.
  bool Broken() const { return broken_; }

 private:
  struct Reply {
    uint8_t type = 0;
    uint32_t id = 0;
    std::string body;
  };
  uint32_t NextId() { return nextId_++; }
  Status Send(const std::string& packet);
  Result<Reply> Receive();
  // Sends a request and waits for its status.
  Status Simple(uint8_t type, uint32_t id, const std::string& payload, const std::string& what);

  SshConnection& ssh_;
  uint32_t nextId_ = 1;
  std::string received_;
  bool broken_ = false;
};

// The German text for an SFTP status the server answered (code and its own
// message).
std::string SftpStatusText(uint32_t code, const std::string& serverMessage);

}  // namespace brevantis::transfer
