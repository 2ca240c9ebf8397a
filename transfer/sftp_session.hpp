// The SFTP protocol (version 3) on an SSH channel, with a store that keeps
// the line busy: all writes of a file and its close go out without waiting
// for the answers to earlier ones, and the next file's open goes out with
// them, so that a small file costs about one round trip however many
// pieces it has.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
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
  // The size of what the path names; none where nothing is there.
  Result<std::optional<uint64_t>> Size(const std::string& path);
  // What each path names (size, modification time, whether a folder); none
  // where nothing is there. The requests go out together, so that many
  // paths cost about one round trip.
  Result<std::vector<std::optional<RemoteFile>>> StatMany(const std::vector<std::string>& paths);
  // The absolute, cleaned form of a path, as the server resolves it.
  Result<std::string> RealPath(const std::string& path);
  Status RemoveDir(const std::string& path);
  // Creates or replaces the file with the bytes of data, with at most
  // inFlightBytes written and not yet confirmed. next (if not empty) is the
  // path the following store will write: it is opened ahead, only if no
  // such file exists, so that an existing file is never touched before its
  // own store begins.
  Status Store(const std::string& path, DataSource& data, size_t inFlightBytes, const std::string& next = {});
  // The file opened ahead and not yet stored, if any (it may exist empty).
  const std::string* Prepared() const { return prepared_ ? &prepared_->path : nullptr; }
  // Removes the file opened ahead (it was created empty by this session).
  Status DropPrepared();

  // After an error from the connection itself (not a refusal by the
  // server) the session is out of step and must not be used again.
  bool Broken() const { return broken_; }

 private:
  struct Reply {
    uint8_t type = 0;
    uint32_t id = 0;
    std::string body;
  };
  struct Opening {
    std::string path;
    uint32_t id = 0;
  };
  uint32_t NextId() { return nextId_++; }
  Status Send(const std::string& packet);
  // The next reply as it arrives.
  Result<Reply> Receive();
  // The reply to request id; replies to others that arrive first are kept.
  Result<Reply> Await(uint32_t id);
  // The handle of the file opened ahead, if opening it worked.
  Result<std::optional<std::string>> TakePrepared();
  // Sends a request and waits for its status.
  Status Simple(uint8_t type, uint32_t id, const std::string& payload, const std::string& what);

  SshConnection& ssh_;
  uint32_t nextId_ = 1;
  std::string received_;
  std::map<uint32_t, Reply> early_;
  std::optional<Opening> prepared_;
  bool broken_ = false;
};

// The German text for an SFTP status the server answered (code and its own
// message).
std::string SftpStatusText(uint32_t code, const std::string& serverMessage);

}  // namespace brevantis::transfer
