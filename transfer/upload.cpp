#include "transfer/upload.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/path.hpp"
#include "base/staged_temp.hpp"
#include "functions/console.hpp"

namespace brevantis::transfer {
std::shared_ptr<CancelSignal> CurrentUpload::Start() {
  std::lock_guard lock(mutex_);
  signal_ = std::make_shared<CancelSignal>();
  return signal_;
}

void CurrentUpload::Cancel() {
  std::lock_guard lock(mutex_);
  if (signal_) signal_->Raise();
}

ProgressForwarder::ProgressForwarder(Emit emit, std::chrono::milliseconds interval)
    : emit_(std::move(emit)), interval_(interval), thread_([this] { Run(); }) {}

ProgressForwarder::~ProgressForwarder() { Stop(); }

void ProgressForwarder::Send(const Progresstype& progress) {
  {
    std::lock_guard lock(mutex_);
    pending_ = progress;
  }
  wake_.notify_all();
}

void ProgressForwarder::Stop() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ProgressForwarder::Run() {
  std::unique_lock lock(mutex_);
  std::optional<std::chrono::steady_clock::time_point> lastSent;
  for (;;) {
    wake_.wait(lock, [this] { return pending_.has_value() || ended_; });
    if (!pending_) return;  // ended with nothing left to show
    if (lastSent) {
      // Keep the pace; newer figures may replace the pending ones meanwhile.
      // The end does not wait: the last figures go out at once.
      const auto due = *lastSent + interval_;
      while (!ended_ && std::chrono::steady_clock::now() < due) wake_.wait_until(lock, due);
    }
    const Progresstype progress = *pending_;
    pending_.reset();
    lock.unlock();
    emit_(progress);
    lock.lock();
    lastSent = std::chrono::steady_clock::now();
  }
}

std::string RemoteRoot(const std::string& ftpPath, bool batch, const std::string& imageFolder) {
  if (batch) return ftpPath;
  // The image folder's own name; separators at its end do not count, and
  // the root (or no folder at all) has no name to add.
  const std::string name = BaseName(imageFolder);
  return ftpPath + "/" + (imageFolder.empty() || name == "/" ? "" : name);
}

std::optional<MissingField> CheckConnectionFields(const FTPConn* conn) {
  static const FTPConn empty;
  const FTPConn& c = conn ? *conn : empty;
  if (c.FTPHost.empty()) return MissingField{"FTP-Host ist leer", "FTP-Host is nil"};
  if (c.FTPPort.empty()) return MissingField{"FTP-Port ist leer", "FTP-Port is nil"};
  if (c.FTPUser.empty()) return MissingField{"FTP-User ist leer", "FTP-User is nil"};
  if (c.FTPPass.empty()) return MissingField{"FTP-Passwort ist leer", "FTP-Pass is nil"};
  if (c.FTPPath.empty()) return MissingField{"FTP-Pfad ist leer", "FTP-Path is nil"};
  return std::nullopt;
}

Status UploadDirectory(FTPWrapper& client, const std::string& localFolder, const std::string& remoteName,
                       const CancelSignal& cancel, ProgressForwarder& handoff, Progresstype& progress,
                       int64_t total) {
  namespace fs = std::filesystem;
  progress.Total = total;
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(localFolder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return Error{"open " + localFolder + ": " + ec.message()};
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().string() < b.path().filename().string();
  });

  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    const std::string fullPath = (fs::path(localFolder) / name).string();
    if (cancel.Raised()) return Error{kCancelledError};
    if (IsStagedTempName(name)) continue;  // a file still (or never completely) written
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      (void)client.CreateDir(name);  // an existing folder is normal
      if (auto status = UploadDirectory(client, fullPath, name, cancel, handoff, progress, total); !status)
        return status;
      if (auto status = client.ChangeDir(".."); !status) return status;
      continue;
    }
    // Files, and links, which are followed.
    FileSource source(fullPath);
    if (!source.OpenError().empty()) return Error{source.OpenError()};
    if (auto status = client.WriteFile(name, source); !status) return status;
    progress.Current += source.Size();
    progress.Percent = progress.Total == 0
                           ? 0
                           : static_cast<int64_t>(static_cast<double>(progress.Current) /
                                                  static_cast<double>(progress.Total) * 100.0);
    progress.ERT = 0;
    handoff.Send(progress);
    console::Line("Übertragen: " + fullPath);
  }
  (void)remoteName;  // carried along; the remote position is the client's
  return {};
}

}  // namespace brevantis::transfer
