// The directory upload: mirrors a local folder tree below the client's
// current remote folder, in name order, reporting progress and stopping on
// request before the next entry.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/events.hpp"
#include "core/result.hpp"
#include "transfer/cancel.hpp"
#include "transfer/ftp_wrapper.hpp"
#include "types/settings/file_values.hpp"

namespace brevantis::transfer {

// The cancel signal of the upload that runs now: each upload starts with a
// fresh one; CancelFTP and quitting raise it. Cancelling when no upload ever
// started changes nothing. Safe to use from any thread.
class CurrentUpload {
 public:
  std::shared_ptr<CancelSignal> Start();
  void Cancel();

 private:
  std::mutex mutex_;
  std::shared_ptr<CancelSignal> signal_;
};

// Hands progress from the transfer to the user interface without ever
// making the transfer wait: it keeps the latest figures and sends at most one
// event per interval. Stop() sends figures not yet shown at once, then ends
// the forwarding thread.
class ProgressForwarder {
 public:
  using Emit = std::function<void(const Progresstype&)>;
  explicit ProgressForwarder(Emit emit, std::chrono::milliseconds interval = std::chrono::seconds(1));
  ~ProgressForwarder();
  ProgressForwarder(const ProgressForwarder&) = delete;
  ProgressForwarder& operator=(const ProgressForwarder&) = delete;

  void Send(const Progresstype& progress);
  void Stop();

 private:
  void Run();

  Emit emit_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Progresstype> pending_;
  bool ended_ = false;
  std::thread thread_;
};

// The remote folder an upload goes to: ftppath, and for a job that is not a
// batch job ftppath + "/" + the last element of the image folder's path.
std::string RemoteRoot(const std::string& ftpPath, bool batch, const std::string& imageFolder);

// The first empty connection field in check order (host, port, user,
// password, path), as the German message and the English error; nothing
// when all are set. An absent connection counts as an empty one.
struct MissingField {
  std::string message;
  std::string error;
};
std::optional<MissingField> CheckConnectionFields(const FTPConn* conn);

// What the walk meets besides folders and regular files.
using SkipReport = std::function<void(const std::string& path, const std::string& kind)>;

// progress: the upload's figures, written only here; Total is set to total.
// Only folders and regular files are uploaded: symbolic links (to files or
// folders) are not followed, and links, pipes, sockets and devices are
// passed to skipped (in walk order) and left out. A cancel ends a running
// store too; its incomplete remote file is deleted.
Status UploadDirectory(FTPWrapper& client, const std::string& localFolder, const std::string& remoteName,
                       const CancelSignal& cancel, ProgressForwarder& handoff, Progresstype& progress,
                       int64_t total, const SkipReport& skipped = {});

// Opens one more connection to the same server as the client of an upload,
// standing where its login placed it.
using ConnectMore = std::function<Result<std::unique_ptr<FTPWrapper>>()>;

inline constexpr int kDefaultParallel = 4;
inline constexpr int kMaxParallel = 16;

// Memory for reading ahead, shared by all connections of an upload: every
// connection holds up to its buffer, and libssh2 a copy of it for the SFTP
// writes in flight. Up to four connections get the largest buffer; more
// share the budget, so that memory stays flat however many there are.
inline constexpr long kUploadBufferBudget = 4 * kMaxUploadBuffer;
inline constexpr long kMinUploadBuffer = 256L * 1024;
long UploadBufferFor(int connections);

// The same upload over up to `parallel` connections at once: the client (at
// the remote root) creates every folder first, in walk order, then it and
// the connections made with more (each entering remoteRoot) store the
// files. Progress sums all connections; a cancel stops all of them.
// Completed files are reported in walk order whatever order they complete
// in, so console and log read as those of a serial upload.
Status UploadParallel(FTPWrapper& client, const ConnectMore& more, int parallel, const std::string& localFolder,
                      const std::string& remoteRoot, const CancelSignal& cancel, ProgressForwarder& handoff,
                      Progresstype& progress, int64_t total, const SkipReport& skipped = {});

// One file an upload sends: read from local, stored as name below the
// remote root ("a/b/x.tif").
struct UploadItem {
  std::string local;
  std::string name;
  int64_t size = 0;
  int64_t mtime = 0;  // last modification, seconds since 1970
};

// What a planned upload did.
struct UploadReport {
  size_t sent = 0;
  int64_t bytesSent = 0;
  // On the server already with the same size and not older: not sent.
  size_t unchanged = 0;
  // Files found to be no regular file when their turn came: path, kind.
  std::vector<std::pair<std::string, std::string>> skipped;
};

// Whether the server's copy stands for the local file: the same size and,
// where the server tells a time, not older. kAsk: the server's time is
// rounded down so far that only an exact time can tell.
enum class RemoteState { kSame, kDiffers, kAsk };
RemoteState CompareRemote(const RemoteFile& remote, int64_t size, int64_t mtime);

// Sends the listed files below the client's current remote folder (the
// remote root, as remoteRoot names it for the user): creates the folders
// they need, leaves out those the server holds unchanged (a file stored
// only in part differs in size and is sent again whole), then stores the
// rest over up to `parallel` connections. Progress counts only the bytes
// to send. A file that is no regular file when its turn comes is skipped
// (reported in order); a failed store stops the upload with its error.
Status UploadPlanned(FTPWrapper& client, const ConnectMore& more, int parallel, std::vector<UploadItem> items,
                     const std::string& remoteRoot, const CancelSignal& cancel, ProgressForwarder& handoff,
                     Progresstype& progress, UploadReport& report, const SkipReport& skipped = {});

// One file of an upload that sends a chosen list rather than a whole tree.
struct UploadFile {
  std::string local;     // its path on this machine
  std::string relative;  // its path below the remote root, "/"-separated
  int order = 0;         // breaks ties between equal relative paths when sorting
};

}  // namespace brevantis::transfer
