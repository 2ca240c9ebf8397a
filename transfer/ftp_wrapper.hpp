// The interface of a connected transfer client. The upload moves through the
// remote tree with CreateDir (create a folder and enter it) and
// ChangeDir("..") (leave it) and stores each file under its bare name in the
// current remote folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "transfer/cancel.hpp"

namespace brevantis::transfer {

// Bytes to store, handed out piece by piece so that a file never has to be
// held whole in memory.
class DataSource {
 public:
  virtual ~DataSource() = default;
  // Fills up to size bytes; 0 at the end. An error ends the store.
  virtual Result<size_t> Read(char* buffer, size_t size) = 0;
  // Number of bytes the source will hand out, -1 when unknown.
  virtual int64_t Size() const = 0;
};

// A regular file on disk, streamed. A link is not followed, and a path that
// is no regular file (pipe, device, socket) is never read: it is opened
// without waiting and checked before the first read.
class FileSource : public DataSource {
 public:
  // Opens the file; a failure leaves the source answering the error.
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // The error of opening, empty when the file is open.
  const std::string& OpenError() const { return openError_; }
  // What the path turned out to be when it is no regular file (a link, a
  // pipe, a device), for the log; empty otherwise. Nothing has been read.
  const std::string& SkipKind() const { return skipKind_; }
  Result<size_t> Read(char* buffer, size_t size) override;
  int64_t Size() const override { return size_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  int64_t size_ = -1;
  std::string openError_;
  std::string skipKind_;
};

// Bytes held in memory.
class BytesSource : public DataSource {
 public:
  explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> Read(char* buffer, size_t size) override;
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::string bytes_;
  size_t offset_ = 0;
};

// What the server holds under a name, as far as the protocol tells.
struct RemoteFile {
  uint64_t size = 0;
  // Last modification, seconds since 1970 (UTC), rounded down to
  // mtimePrecision seconds; none where the server does not tell.
  std::optional<int64_t> mtime;
  int64_t mtimePrecision = 1;
  bool folder = false;
};

// The most bytes a connection reads ahead of the network in one piece (the
// most libcurl takes): large pieces keep the SFTP write pipeline and the TLS
// writes full.
inline constexpr long kMaxUploadBuffer = 2L * 1024 * 1024;

class FTPWrapper {
 public:
  virtual ~FTPWrapper() = default;
  // From now on every wait on the network, connecting included, ends soon
  // after the signal is raised, with an error of code kCancelled.
  void SetCancel(std::shared_ptr<const CancelSignal> cancel) { cancel_ = std::move(cancel); }
  // How many bytes of a file each store reads ahead of the network at most
  // (kMaxUploadBuffer unless set); applies from the next store on.
  void SetUploadBuffer(long bytes) { uploadBuffer_ = bytes; }
  virtual Status ChangeDir(const std::string& name) = 0;
  virtual Status Close() = 0;
  virtual Status Connect() = 0;
  virtual Status CreateDir(const std::string& name) = 0;
  // What the server holds under each name (relative to the current remote
  // folder; "/" separates folders), none where nothing is there. A client
  // that cannot tell answers none for all, so that everything is sent.
  virtual Result<std::vector<std::optional<RemoteFile>>> Describe(const std::vector<std::string>& names) {
    return std::vector<std::optional<RemoteFile>>(names.size());
  }
  // The modification time of one file to the second, where the protocol
  // has a command for it; none otherwise.
  virtual Result<std::optional<int64_t>> ExactModTime(const std::string&) { return std::optional<int64_t>(); }
  // The current remote folder as an absolute path on the server.
  virtual Result<std::string> CurrentFolder() { return Error::InvalidArgument("Ordner auf dem Server unbekannt"); }
  // Removes an empty folder or a file in the current remote folder.
  virtual Status RemoveDir(const std::string&) { return Error::InvalidArgument("Löschen nicht unterstützt"); }
  virtual Status RemoveFile(const std::string&) { return Error::InvalidArgument("Löschen nicht unterstützt"); }
  // The remaining reading and renaming operations are not used by the
  // program: they answer empty and contact nothing.
  virtual Result<std::vector<std::string>> ReadDir() { return std::vector<std::string>{}; }
  virtual Result<std::string> ReadFile(const std::string&) { return std::string{}; }
  virtual Status RenameDir(const std::string&, const std::string&) { return {}; }
  virtual Status RenameFile(const std::string&, const std::string&) { return {}; }
  virtual Status WriteFile(const std::string& name, DataSource& data) = 0;
  // Names the file the next WriteFile will store (empty: none), so that a
  // client may prepare it while the current store ends. A client must leave
  // an existing file untouched until its own store begins, and remove what
  // it prepared for a store that never comes.
  virtual void Upcoming(const std::string&) {}
  // Deletes the file name in the current remote folder, which a cancelled
  // store left incomplete; uses a connection of its own, since the store's
  // connection ended with it. Best effort: the error says why it failed.
  virtual Status RemovePartial(const std::string& name) = 0;
  // Whether the login sent the password unencrypted (known after Connect).
  virtual bool PlainTextLogin() const { return false; }

 protected:
  std::shared_ptr<const CancelSignal> cancel_;
  long uploadBuffer_ = kMaxUploadBuffer;
};

}  // namespace brevantis::transfer
