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

#include "functions/events.hpp"
#include "functions/result.hpp"
#include "transfer/ftp_wrapper.hpp"
#include "types/settings/file_values.hpp"

namespace brevantis::transfer {

// A one-shot signal raised from any thread; raising again changes nothing.
class CancelSignal {
 public:
  void Raise() { raised_.store(true); }
  bool Raised() const { return raised_.load(); }

 private:
  std::atomic<bool> raised_{false};
};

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

// progress: the upload's figures, written only here; Total is set to total.
Status UploadDirectory(FTPWrapper& client, const std::string& localFolder, const std::string& remoteName,
                       const CancelSignal& cancel, ProgressForwarder& handoff, Progresstype& progress,
                       int64_t total);

inline constexpr const char* kCancelledError = "Übertragung abgebrochen";

}  // namespace brevantis::transfer
