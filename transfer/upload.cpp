#include "transfer/upload.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/path.hpp"
#include "base/staged_temp.hpp"
#include "core/console.hpp"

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

namespace {

namespace fs = std::filesystem;

// How the log names what the walk leaves out; empty for folders and
// regular files.
std::string SpecialKind(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
    case fs::file_type::regular:
      return "";
    case fs::file_type::symlink:
      return "symbolische Verknüpfung";
    case fs::file_type::fifo:
      return "benannte Pipe (FIFO)";
    case fs::file_type::socket:
      return "Socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "Gerätedatei";
    default:
      return "Sonderdatei";
  }
}

struct LocalEntry {
  std::string name;
  std::string path;
  fs::file_type type;  // of the entry itself: links are not followed
};

Result<std::vector<LocalEntry>> SortedEntries(const std::string& folder) {
  std::vector<LocalEntry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsStagedTempName(name)) continue;  // a file still (or never completely) written
    std::error_code typeError;
    const fs::file_type type = it->symlink_status(typeError).type();
    entries.push_back({name, (fs::path(folder) / name).string(), typeError ? fs::file_type::unknown : type});
  }
  if (ec) return Error::IOError("open " + folder + ": " + ec.message());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

std::string JoinRemote(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A store's failure, naming both ends; the code stays the cause's.
Error StoreFailed(const std::string& local, const std::string& remote, const Error& cause) {
  return Error::WithCode(cause.code, "Upload von " + local + " nach " + remote + " fehlgeschlagen: " + cause.message);
}

struct Stored {
  int64_t bytes = 0;
  std::string skippedAs;  // the file turned out to be a link or special file
};

// Stores one local file under name (as the client addresses it; remote is
// the same file as the user reads it). A cancelled store's incomplete file
// is deleted, or named in the error where that fails.
Result<Stored> StoreFile(FTPWrapper& client, const std::string& local, const std::string& name,
                         const std::string& remote) {
  FileSource source(local);
  if (!source.SkipKind().empty()) return Stored{0, source.SkipKind()};
  if (!source.OpenError().empty()) return StoreFailed(local, remote, Error::IOError(source.OpenError()));
  const Status status = client.WriteFile(name, source);
  if (status) return Stored{source.Size(), ""};
  if (!status.IsCancelled()) return StoreFailed(local, remote, status.error_value());
  if (const Status removed = client.RemovePartial(name); !removed) {
    Error cancelled = Error::Cancelled({});
    cancelled.detail = "die unvollständige Datei " + remote + " auf dem Server konnte nicht gelöscht werden: " +
                       removed.error();
    cancelled.message = std::string(kCancelledError) + "; " + cancelled.detail;
    return cancelled;
  }
  return Error::Cancelled(kCancelledError);
}

void AddBytes(Progresstype& progress, int64_t bytes) {
  progress.Current += bytes;
  progress.Percent = progress.Total == 0 ? 0
                                         : static_cast<int64_t>(static_cast<double>(progress.Current) /
                                                                static_cast<double>(progress.Total) * 100.0);
  progress.ERT = 0;
}

struct Walk {
  FTPWrapper& client;
  const CancelSignal& cancel;
  ProgressForwarder& handoff;
  Progresstype& progress;
  const SkipReport& skipped;
};

void Skip(const SkipReport& skipped, const std::string& path, const std::string& kind) {
  console::Line("Übersprungen (" + kind + "): " + path);
  if (skipped) skipped(path, kind);
}

Status UploadFolder(Walk& walk, const std::string& localFolder, const std::string& remoteFolder) {
  auto entries = SortedEntries(localFolder);
  if (!entries) return entries.error_value();
  for (size_t i = 0; i < entries->size(); ++i) {
    const LocalEntry& entry = (*entries)[i];
    if (walk.cancel.Raised()) return Error::Cancelled(kCancelledError);
    if (entry.type == fs::file_type::directory) {
      (void)walk.client.CreateDir(entry.name);  // an existing folder is normal
      if (auto status = UploadFolder(walk, entry.path, JoinRemote(remoteFolder, entry.name)); !status) return status;
      if (auto status = walk.client.ChangeDir(".."); !status) return status;
      continue;
    }
    if (const std::string kind = SpecialKind(entry.type); !kind.empty()) {
      Skip(walk.skipped, entry.path, kind);
      continue;
    }
    // The client may prepare the next file while this store ends.
    const bool fileFollows = i + 1 < entries->size() && (*entries)[i + 1].type == fs::file_type::regular;
    walk.client.Upcoming(fileFollows ? (*entries)[i + 1].name : "");
    auto stored = StoreFile(walk.client, entry.path, entry.name, JoinRemote(remoteFolder, entry.name));
    if (!stored) return stored.error_value();
    if (!stored->skippedAs.empty()) {
      Skip(walk.skipped, entry.path, stored->skippedAs);
      continue;
    }
    AddBytes(walk.progress, stored->bytes);
    walk.handoff.Send(walk.progress);
    console::Line("Übertragen: " + entry.path);
  }
  return {};
}

struct PlannedFile {
  std::string local;
  std::string name;    // relative to the remote root, as the clients address it
  std::string remote;  // as the user reads it
};

// Creates the remote folders in walk order and lists the files to store.
Status PlanFolder(Walk& walk, const std::string& localFolder, const std::string& relative,
                  const std::string& remoteRoot, std::vector<PlannedFile>& files) {
  auto entries = SortedEntries(localFolder);
  if (!entries) return entries.error_value();
  for (const auto& entry : *entries) {
    if (walk.cancel.Raised()) return Error::Cancelled(kCancelledError);
    const std::string name = JoinRemote(relative, entry.name);
    if (entry.type == fs::file_type::directory) {
      (void)walk.client.CreateDir(entry.name);
      if (auto status = PlanFolder(walk, entry.path, name, remoteRoot, files); !status) return status;
      if (auto status = walk.client.ChangeDir(".."); !status) return status;
    } else if (const std::string kind = SpecialKind(entry.type); !kind.empty()) {
      Skip(walk.skipped, entry.path, kind);
    } else {
      files.push_back({entry.path, name, JoinRemote(remoteRoot, name)});
    }
  }
  return {};
}

// The files' outcomes, reported in walk order as the completed ones line up.
class Completion {
 public:
  Completion(const std::vector<PlannedFile>& files, Walk& walk)
      : files_(files), walk_(walk), outcomes_(files.size()) {}

  // The next file to store, or none when all are taken or the upload stops.
  std::optional<size_t> Take() {
    std::lock_guard lock(mutex_);
    if (stopped_ || walk_.cancel.Raised() || next_ >= files_.size()) return std::nullopt;
    return next_++;
  }

  void Done(size_t index, Result<Stored> stored) {
    std::lock_guard lock(mutex_);
    if (!stored) {
      stopped_ = true;
      failures_.emplace_back(index, stored.error_value());
      return;
    }
    if (stored->skippedAs.empty()) {
      AddBytes(walk_.progress, stored->bytes);
      walk_.handoff.Send(walk_.progress);
    }
    outcomes_[index] = std::move(*stored);
    while (reported_ < files_.size() && outcomes_[reported_]) {
      const auto& outcome = *outcomes_[reported_];
      if (outcome.skippedAs.empty()) console::Line("Übertragen: " + files_[reported_].local);
      else Skip(walk_.skipped, files_[reported_].local, outcome.skippedAs);
      ++reported_;
    }
  }

  // The files stored and their bytes.
  void Tally(UploadReport& report) {
    std::lock_guard lock(mutex_);
    for (const auto& outcome : outcomes_)
      if (outcome && outcome->skippedAs.empty()) {
        ++report.sent;
        report.bytesSent += outcome->bytes;
      }
  }

  // No error; the first failed file's (in walk order); after a cancel, the
  // cancel with every incomplete file that could not be deleted.
  Status Outcome() {
    std::lock_guard lock(mutex_);
    std::sort(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (walk_.cancel.Raised()) {
      std::string message = kCancelledError;
      for (const auto& [index, error] : failures_)
        if (error.code == ErrorCode::kCancelled && error.message != kCancelledError)
          message += error.message.substr(std::string(kCancelledError).size());
      return Error::Cancelled(message);
    }
    if (!failures_.empty()) return failures_.front().second;
    return {};
  }

 private:
  const std::vector<PlannedFile>& files_;
  Walk& walk_;
  std::mutex mutex_;
  size_t next_ = 0;
  bool stopped_ = false;
  std::vector<std::optional<Stored>> outcomes_;
  size_t reported_ = 0;
  std::vector<std::pair<size_t, Error>> failures_;
};

void Store(FTPWrapper& client, const std::vector<PlannedFile>& files, Completion& completion) {
  // Each file is taken before the one ahead of it is stored, so that the
  // client may prepare it while that store ends: over a link with a long
  // round trip that wait costs more than the transfer of a small file.
  std::optional<size_t> next = completion.Take();
  while (next) {
    const size_t index = *next;
    next = completion.Take();
    client.Upcoming(next ? files[*next].name : "");
    const PlannedFile& file = files[index];
    auto stored = StoreFile(client, file.local, file.name, file.remote);
    const bool failed = !stored;
    completion.Done(index, std::move(stored));
    if (failed) break;  // the upload stops; the file taken ahead is not stored
  }
}

// Stores the files on the client's connection and on up to parallel - 1
// more, each taking the next file not yet taken.
void StoreOnConnections(FTPWrapper& client, const ConnectMore& more, int parallel, const std::string& remoteRoot,
                        const std::vector<PlannedFile>& files, Completion& completion) {
  const size_t extra =
      std::min(static_cast<size_t>(std::clamp(parallel, 1, kMaxParallel)), std::max<size_t>(files.size(), 1)) - 1;
  const long buffer = UploadBufferFor(static_cast<int>(extra) + 1);
  client.SetUploadBuffer(buffer);
  std::vector<std::thread> workers;
  for (size_t i = 0; i < extra; ++i) {
    workers.emplace_back([&] {
      // A connection the server refuses (many limit connections per
      // address) leaves its share to the others.
      auto connection = more();
      if (!connection) return;
      FTPWrapper& own = **connection;
      own.SetUploadBuffer(buffer);
      if (own.ChangeDir(remoteRoot)) Store(own, files, completion);
      (void)own.Close();
    });
  }
  Store(client, files, completion);
  for (auto& worker : workers) worker.join();
}

// The folders that hold the files, as a tree of names.
struct FolderTree {
  std::map<std::string, FolderTree> children;
};

// Creates the folders below the current remote folder, in name order, and
// returns there.
Status CreateFolders(Walk& walk, const FolderTree& tree) {
  for (const auto& [name, child] : tree.children) {
    if (walk.cancel.Raised()) return Error::Cancelled(kCancelledError);
    (void)walk.client.CreateDir(name);  // an existing folder is normal
    if (auto status = CreateFolders(walk, child); !status) return status;
    if (auto status = walk.client.ChangeDir(".."); !status) return status;
  }
  return {};
}

// Leaves out the files the server holds already, unchanged. Knowing
// nothing about the server's copies only costs sending them again.
Status LeaveOutUnchanged(FTPWrapper& client, std::vector<UploadItem>& files, UploadReport& report) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& file : files) names.push_back(file.name);
  auto described = client.Describe(names);
  if (!described) return described.IsCancelled() ? Status(described.error_value()) : Status{};
  std::vector<UploadItem> remaining;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& remote = (*described)[i];
    RemoteState state = remote ? CompareRemote(*remote, files[i].size, files[i].mtime) : RemoteState::kDiffers;
    if (state == RemoteState::kAsk) {
      auto exact = client.ExactModTime(files[i].name);
      if (!exact && exact.IsCancelled()) return exact.error_value();
      state = exact && *exact && **exact >= files[i].mtime ? RemoteState::kSame : RemoteState::kDiffers;
    }
    if (state == RemoteState::kSame) ++report.unchanged;
    else remaining.push_back(std::move(files[i]));
  }
  files = std::move(remaining);
  return {};
}

}  // namespace

RemoteState CompareRemote(const RemoteFile& remote, int64_t size, int64_t mtime) {
  if (remote.folder || remote.size != static_cast<uint64_t>(size)) return RemoteState::kDiffers;
  if (!remote.mtime || *remote.mtime >= mtime) return RemoteState::kSame;
  // Rounded down: the exact time may still be as new as the local file's.
  if (*remote.mtime + remote.mtimePrecision > mtime) return RemoteState::kAsk;
  return RemoteState::kDiffers;
}

Status UploadPlanned(FTPWrapper& client, const ConnectMore& more, int parallel, std::vector<UploadItem> items,
                     const std::string& remoteRoot, const CancelSignal& cancel, ProgressForwarder& handoff,
                     Progresstype& progress, UploadReport& report, const SkipReport& skipped) {
  const SkipReport counted = [&](const std::string& path, const std::string& kind) {
    report.skipped.emplace_back(path, kind);
    if (skipped) skipped(path, kind);
  };
  Walk walk{client, cancel, handoff, progress, counted};
  FolderTree tree;
  for (const auto& item : items) {
    FolderTree* node = &tree;
    for (size_t start = 0, slash; (slash = item.name.find('/', start)) != std::string::npos; start = slash + 1)
      node = &node->children[item.name.substr(start, slash - start)];
  }
  if (auto created = CreateFolders(walk, tree); !created) return created;
  if (auto left = LeaveOutUnchanged(client, items, report); !left) return left;

  progress.Total = 0;
  for (const auto& item : items) progress.Total += item.size;
  std::vector<PlannedFile> files;
  files.reserve(items.size());
  for (auto& item : items) files.push_back({std::move(item.local), item.name, JoinRemote(remoteRoot, item.name)});
  if (files.empty()) return {};

  Completion completion(files, walk);
  StoreOnConnections(client, more, parallel, remoteRoot, files, completion);
  completion.Tally(report);
  return completion.Outcome();
}

Status UploadDirectory(FTPWrapper& client, const std::string& localFolder, const std::string& remoteName,
                       const CancelSignal& cancel, ProgressForwarder& handoff, Progresstype& progress,
                       int64_t total, const SkipReport& skipped) {
  progress.Total = total;
  Walk walk{client, cancel, handoff, progress, skipped};
  return UploadFolder(walk, localFolder, remoteName);
}

long UploadBufferFor(int connections) {
  return std::clamp(kUploadBufferBudget / std::max(connections, 1), kMinUploadBuffer, kMaxUploadBuffer);
}

Status UploadParallel(FTPWrapper& client, const ConnectMore& more, int parallel, const std::string& localFolder,
                      const std::string& remoteRoot, const CancelSignal& cancel, ProgressForwarder& handoff,
                      Progresstype& progress, int64_t total, const SkipReport& skipped) {
  progress.Total = total;
  Walk walk{client, cancel, handoff, progress, skipped};
  std::vector<PlannedFile> files;
  if (auto planned = PlanFolder(walk, localFolder, "", remoteRoot, files); !planned) return planned;

  Completion completion(files, walk);
  StoreOnConnections(client, more, parallel, remoteRoot, files, completion);
  return completion.Outcome();
}

}  // namespace brevantis::transfer
