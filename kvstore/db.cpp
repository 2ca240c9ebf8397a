// Opening the file, transactions and commits.
#include "kvstore/db.hpp"

#include <cstring>
#include <limits>
#include <thread>

#include "kvstore/engine.hpp"

namespace brevantis::kv {

using namespace format;

struct Tx::Impl : TxState {};
struct DB::Impl : DBState {};

TxState& Internals::Of(Tx& t) { return *t.impl_; }
DBState& Internals::Of(DB& d) { return *d.impl_; }

namespace {

using platform::IoSlice;
using platform::NativeFile;

Status WriteAll(NativeFile fd, const char* data, std::size_t size, std::uint64_t offset) {
  return platform::WriteAt(fd, data, size, offset);
}

// Buffers per vectored write; the system takes at most IOV_MAX (1024).
constexpr std::size_t kMaxWriteBuffers = 512;

// Writes the buffers one after the other from offset on, going on after
// short or interrupted writes. Consumes the list.
Status WriteAllVectored(NativeFile fd, std::vector<IoSlice>& buffers, std::uint64_t offset) {
  return platform::WriteGatheredAt(fd, buffers, offset);
}

// Reads up to size bytes; answers how many were read (short at end of file).
Result<std::size_t> ReadAt(NativeFile fd, char* data, std::size_t size, std::uint64_t offset) {
  return platform::ReadAt(fd, data, size, offset);
}

// Extends the file from `from` to `to` bytes. Moderate growth is written as
// zeros rather than left as a hole: later commits then overwrite blocks that
// already exist, so their syncs carry no file-system metadata (no block
// allocation to journal), which makes every commit's sync cheaper.
Status GrowFile(NativeFile fd, std::uint64_t from, std::uint64_t to) {
  constexpr std::uint64_t kZeroFillLimit = std::uint64_t{256} << 20;
  if (to <= from) return {};
  if (to - from > kZeroFillLimit) return platform::Resize(fd, to);
  static const std::vector<char> zeros(std::size_t{1} << 20, '\0');
  for (std::uint64_t off = from; off < to;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), to - off));
    if (Status s = WriteAll(fd, zeros.data(), n, off); !s) return s;
    off += n;
  }
  return {};
}

Status Sync(const DBState& db) {
  if (db.options.noSync) return {};
  return platform::SyncData(db.fd);
}

Result<std::shared_ptr<Mapping>> MapFile(NativeFile fd, std::size_t size) {
  auto view = platform::MapReadOnly(fd, size);
  if (!view) return view.error_value();
  auto m = std::make_shared<Mapping>();
  m->view = *view;
  m->data = view->data;
  m->size = view->size;
  return m;
}

Status LockFile(NativeFile fd, std::chrono::milliseconds timeout) {
  auto locked = platform::TryLockFile(fd);
  if (!locked) return locked.error_value();
  if (*locked) return {};
  if (timeout.count() == 0) return platform::LockFileWaiting(fd);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    locked = platform::TryLockFile(fd);
    if (!locked) return locked.error_value();
    if (*locked) return {};
    if (std::chrono::steady_clock::now() >= deadline) return Error::Timeout(kErrTimeout);
  }
}

std::uint32_t PlatformPageSize() { return platform::MemoryPageSize(); }

bool SanePageSize(std::uint64_t p) { return p >= 512 && p <= (1u << 24) && (p & (p - 1)) == 0; }

// Writes the first four pages of a new file.
Status InitFile(DBState& db) {
  const std::size_t P = db.pageSize;
  std::vector<char> buf(P * 4, '\0');
  for (pgid_t i = 0; i < 2; ++i) {
    Meta m;
    m.pageSize = db.pageSize;
    m.root = 3;
    m.freelist = 2;
    m.pgid = 4;
    m.txid = i;
    m.Write(buf.data() + i * P, i);
  }
  WritePageHeader(buf.data() + 2 * P, 2, kFreelistPage, 0, 0);
  WritePageHeader(buf.data() + 3 * P, 3, kLeafPage, 0, 0);
  if (Status s = WriteAll(db.fd, buf.data(), buf.size(), 0); !s) return s;
  return platform::SyncData(db.fd);
}

// The page size recorded in an existing file: from the first meta page, else
// from the second one (probed at the possible page sizes).
Result<std::uint32_t> DetectPageSize(NativeFile fd, std::uint64_t fileSize) {
  std::vector<char> buf(4096);
  bool readSome = false;
  auto first = ReadAt(fd, buf.data(), buf.size(), 0);
  if (!first) return first.error_value();
  if (*first == buf.size()) {
    readSome = true;
    if (*Meta::Validate(buf.data()) == '\0') return Meta::Read(buf.data()).pageSize;
  }
  for (int i = 0; i <= 14; ++i) {
    std::uint64_t off = std::uint64_t{1024} << i;
    if (fileSize < 1024 || off >= fileSize - 1024) break;
    auto n = ReadAt(fd, buf.data(), 1024, off);
    if (!n || *n < 80) continue;
    readSome = true;
    if (*Meta::Validate(buf.data()) == '\0') return Meta::Read(buf.data()).pageSize;
  }
  if (readSome) return PlatformPageSize();
  return Error::Corruption(kErrInvalid);
}

// The meta page in force: the valid one with the greater transaction id.
Result<Meta> ChooseMeta(NativeFile fd, std::uint32_t pageSize, std::uint64_t fileSize) {
  char buf[2][80];
  const char* err[2];
  for (int i = 0; i < 2; ++i) {
    auto n = ReadAt(fd, buf[i], sizeof buf[i], std::uint64_t{pageSize} * i);
    if (!n) return n.error_value();
    err[i] = *n == sizeof buf[i] ? Meta::Validate(buf[i]) : kErrInvalid;
    // A meta page whose checksum matches but whose fields cannot describe
    // this file is no better than a damaged one. Every commit grows the file
    // before its meta page names the new pages, so pages beyond the end mean
    // damage too; following them would grow the file to whatever they say.
    Meta m = Meta::Read(buf[i]);
    if (*err[i] == '\0' &&
        (m.pageSize != pageSize || m.pgid < 4 || m.pgid > fileSize / pageSize || m.root < 2 || m.root >= m.pgid ||
         (m.freelist != kNoFreelist && (m.freelist < 2 || m.freelist >= m.pgid))))
      err[i] = kErrInvalid;
  }
  Meta m0 = Meta::Read(buf[0]), m1 = Meta::Read(buf[1]);
  bool ok0 = *err[0] == '\0', ok1 = *err[1] == '\0';
  if (ok0 && ok1) return m1.txid > m0.txid ? m1 : m0;
  if (ok1) return m1;
  if (ok0) return m0;
  return Error::Corruption(err[0]);
}

// A file written without a freelist page: every page below the high-water
// mark that no bucket reaches is free.
std::vector<pgid_t> UnreachablePages(const Mapping& map, const Meta& meta, std::uint32_t P) {
  const pgid_t end = std::min<pgid_t>(meta.pgid, map.size / P);
  std::vector<bool> used(end, false);
  used[0] = used[1] = true;
  std::function<void(PageView, int)> walk;
  auto walkPage = [&](pgid_t id, int depth) {
    if (id >= end || used[id]) return;
    PageView p{map.data + id * P, P};
    std::uint64_t span = std::min<std::uint64_t>(std::uint64_t{p.overflow()} + 1, end - id);
    for (pgid_t i = id; i < id + span; ++i) used[i] = true;
    p.limit = static_cast<std::size_t>(span * P);
    walk(p, depth + 1);
  };
  walk = [&](PageView p, int depth) {
    if (depth > 64) return;
    for (std::size_t i = 0; i < p.count(); ++i) {
      if (p.isBranch()) {
        walkPage(p.branchChild(i), depth);
      } else if (p.isLeaf() && (p.leafFlags(i) & kBucketLeafFlag)) {
        std::string_view v = p.leafValue(i);
        if (v.size() < kBucketHeaderSize) continue;
        pgid_t root = Load<std::uint64_t>(v.data());
        if (root != 0) walkPage(root, depth);
        else if (v.size() >= kBucketHeaderSize + kPageHeaderSize)
          walk(PageView{v.data() + kBucketHeaderSize, v.size() - kBucketHeaderSize}, depth + 1);
      }
    }
  };
  walkPage(meta.root, 0);
  std::vector<pgid_t> free;
  for (pgid_t id = 2; id < end; ++id)
    if (!used[id]) free.push_back(id);
  return free;
}

}  // namespace

Mapping::~Mapping() { platform::Unmap(view); }

// ---- TxState ----

PageView TxState::EmptyLeaf() {
  static const char kPage[kPageHeaderSize] = {0, 0, 0, 0, 0, 0, 0, 0, kLeafPage, 0, 0, 0, 0, 0, 0, 0};
  return {kPage, sizeof kPage};
}

PageView TxState::Page(pgid_t id) {
  const std::uint64_t P = db->pageSize;
  if (!dirty.empty()) {
    if (auto it = dirty.find(id); it != dirty.end()) {
      // A run written in pieces has no whole image; a commit never reads
      // back what it allocated, so this would be a fault: refuse the commit.
      if (!it->second.pieces.empty()) {
        Damage(id, "eine eben geschriebene Seite wurde wieder gelesen");
        return EmptyLeaf();
      }
      PageView p{it->second.image.get(), P};
      p.limit = (std::uint64_t{p.overflow()} + 1) * P;
      return p;
    }
  }
  if (id < 2 || id >= meta.pgid || (id + 1) * P > map->size) {
    Damage(id, "liegt außerhalb der Datei");
    return EmptyLeaf();
  }
  PageView p{map->data + id * P, P};
  // Every page carries its own number and a known type; random bytes over a
  // page, or a reference to the wrong one, fail these.
  if (p.id() != id) {
    Damage(id, "trägt die Nummer " + std::to_string(p.id()));
    return EmptyLeaf();
  }
  if (!p.isLeaf() && !p.isBranch() && p.flags() != kFreelistPage) {
    Damage(id, "unbekannter Seitentyp " + std::to_string(p.flags()));
    return EmptyLeaf();
  }
  std::uint64_t span = (std::uint64_t{p.overflow()} + 1) * P;
  p.limit = static_cast<std::size_t>(std::min<std::uint64_t>(span, map->size - id * P));
  return p;
}

Result<char*> TxState::Allocate(std::size_t count, pgid_t* id, std::size_t imageSize) {
  const std::size_t P = db->pageSize;
  pgid_t first = freelist.Allocate(count);
  if (first == 0) {
    first = meta.pgid;
    meta.pgid += count;
  }
  // make_unique zeroes the image once (what a node leaves unwritten is zero).
  auto buf = std::make_unique<char[]>(imageSize ? imageSize : count * P);
  WritePageHeader(buf.get(), first, 0, 0, static_cast<std::uint32_t>(count - 1));
  char* p = buf.get();
  dirty[first] = DirtyRun{std::move(buf), count, {}};
  *id = first;
  return p;
}

void TxState::FreePage(pgid_t id) {
  PageView p = Page(id);
  if (p.p == EmptyLeaf().p) return;  // outside the file: nothing to free
  if (id + p.overflow() >= meta.pgid) {
    Damage(id, "Folgeseiten reichen über das Dateiende");
    return;
  }
  freelist.Free(meta.txid, id, p.overflow());
}

void TxState::Damage(pgid_t page, std::string reason) {
  if (damaged) return;
  damaged = true;
  damagedPage = page;
  damageReason = std::move(reason);
}

std::string DamageMessage(const std::string& path, pgid_t page, const std::string& reason) {
#ifdef _WIN32
  const auto slash = path.find_last_of("/\\");
#else
  const auto slash = path.rfind('/');  // a backslash is part of a name here
#endif
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name + " ist beschädigt (Seite " + std::to_string(page) + ": " + reason + ")";
}

void TxState::Close() {
  if (closed) return;
  closed = true;
  dirty.clear();
  std::shared_ptr<Mapping> release = std::move(map);
  std::lock_guard lock(db->mu);
  if (damaged && db->damage.empty()) db->damage = DamageMessage(db->path, damagedPage, damageReason);
  if (writable) {
    db->writerActive = false;
    db->writerDone.notify_all();
  } else if (auto it = db->readers.find(meta.txid); it != db->readers.end()) {
    db->readers.erase(it);
  }
}

// ---- Tx ----

Tx::Tx(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tx::~Tx() { Rollback(); }

Bucket* Tx::GetBucket(std::string_view name) { return impl_->root->GetBucket(name); }
Result<Bucket*> Tx::CreateBucket(std::string_view name) { return impl_->root->CreateBucket(name); }
Result<Bucket*> Tx::CreateBucketIfNotExists(std::string_view name) {
  return impl_->root->CreateBucketIfNotExists(name);
}
Status Tx::DeleteBucket(std::string_view name) { return impl_->root->DeleteBucket(name); }
Status Tx::ForEach(const ForEachBucketFn& fn) { return impl_->root->ForEachBucket(fn); }
Cursor Tx::NewCursor() { return impl_->root->NewCursor(); }
bool Tx::Writable() const { return impl_->writable; }
std::optional<Problem> Tx::Damage() const {
  if (!impl_->damaged) return std::nullopt;
  return Problem{impl_->damagedPage, impl_->damageReason};
}
std::uint64_t Tx::ID() const { return impl_->meta.txid; }
DB& Tx::Database() { return *impl_->dbHandle; }

void Tx::Rollback() { impl_->Close(); }

Status Tx::Commit() {
  TxState& tx = *impl_;
  if (tx.closed) return Error::InvalidArgument(kErrTxClosed);
  if (!tx.writable) return Error::InvalidArgument(kErrTxNotWritable);
  DBState& db = *tx.db;
  const std::uint64_t P = db.pageSize;
  auto fail = [&tx](Status s) {
    tx.Close();
    return s;
  };

  // A transaction that met pages outside the file or cycles must not write.
  auto damagedError = [&] { return Error::Corruption(DamageMessage(db.path, tx.damagedPage, tx.damageReason)); };
  if (tx.damaged) return fail(damagedError());
  BucketState& root = Internals::Of(*tx.root);
  root.Rebalance();
  if (Status s = root.Spill(); !s) return fail(s);
  if (tx.damaged) return fail(damagedError());
  tx.meta.root = root.root;

  // The freelist goes to a fresh page; the old one is freed like any other.
  if (tx.meta.freelist != kNoFreelist) tx.FreePage(tx.meta.freelist);
  pgid_t freelistId = 0;
  auto flPage = tx.Allocate(tx.freelist.Size() / P + 1, &freelistId);
  if (!flPage) return fail(flPage.error_value());
  tx.freelist.Write(*flPage);
  tx.meta.freelist = freelistId;

  // Grow the file (and the mapping for later transactions) when needed.
  std::shared_ptr<Mapping> newMap;
  std::uint64_t fileSize = db.fileSize;
  const std::uint64_t needed = (tx.meta.pgid + 1) * P;
  if (needed > tx.map->size) {
    std::uint64_t size = MapSize(needed, db.pageSize);
    if (size > fileSize) {
      if (Status s = GrowFile(db.fd, fileSize, size); !s) return fail(s);
      fileSize = size;
    }
    auto m = MapFile(db.fd, size);
    if (!m) return fail(m.error_value());
    newMap = *m;
  }

  // Pages first (runs of consecutive pages in one vectored write, straight
  // from their buffers), then the meta page.
  // A run written in pieces (large values borrowed from the nodes) adds
  // its pieces in order.
  std::vector<IoSlice> run;
  std::uint64_t runStart = 0, next = 0;  // byte offsets in the file
  auto flush = [&]() -> Status {
    if (run.empty()) return {};
    Status s = WriteAllVectored(db.fd, run, runStart);
    run.clear();
    return s;
  };
  auto push = [&](std::uint64_t at, IoSlice piece) -> Status {
    if (piece.iov_len == 0) return {};
    if (!run.empty() && (at != next || run.size() == kMaxWriteBuffers)) {
      if (Status s = flush(); !s) return s;
    }
    if (run.empty()) runStart = at;
    run.push_back(piece);
    next = at + piece.iov_len;
    return {};
  };
  for (auto& [id, d] : tx.dirty) {
    std::uint64_t at = id * P;
    if (d.pieces.empty()) {
      if (Status s = push(at, IoSlice{d.image.get(), static_cast<std::size_t>(d.pages * P)}); !s) return fail(s);
      continue;
    }
    for (const IoSlice& piece : d.pieces) {
      if (Status s = push(at, piece); !s) return fail(s);
      at += piece.iov_len;
    }
  }
  if (Status s = flush(); !s) return fail(s);
  if (Status s = Sync(db); !s) return fail(s);

  // If the meta page cannot be written and synced, it is unknown whether
  // this commit is on disk; later commits could reuse pages it references.
  // Refuse further writes (reads stay possible) until the file is reopened.
  auto poison = [&](Status s) {
    std::lock_guard lock(db.mu);
    db.writeError = s.error();
    return s;
  };
  std::vector<char> metaPage(P, '\0');
  tx.meta.Write(metaPage.data(), tx.meta.txid % 2);
  if (Status s = WriteAll(db.fd, metaPage.data(), P, (tx.meta.txid % 2) * P); !s) return fail(poison(s));
  if (Status s = Sync(db); !s) return fail(poison(s));

  {
    std::lock_guard lock(db.mu);
    db.meta = tx.meta;
    db.freelist = std::move(tx.freelist);
    db.fileSize = fileSize;
    if (newMap) db.map = std::move(newMap);
  }
  tx.Close();
  return {};
}

// ---- DB ----

DB::DB(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DB::~DB() { (void)Close(); }

Result<std::unique_ptr<DB>> DB::Open(const std::string& path, const Options& options) {
  auto impl = std::make_unique<Impl>();
  DBState& db = *impl;
  db.path = path;
  db.options = options;
  auto opened = platform::OpenFile(path, {.write = true, .create = true, .mode = static_cast<unsigned>(options.mode)});
  if (!opened) return opened.error_value();
  db.fd = *opened;
  auto failClose = [&db](Error e) {
    (void)platform::CloseFile(db.fd);
    db.fd = platform::kNoFile;
    return e;
  };
  if (Status s = LockFile(db.fd, options.lockTimeout); !s) return failClose(s.error_value());

  // The file may have been replaced while this process waited for its lock
  // (a compaction renames a fresh copy over it): the lock then guards a file
  // no one else will open again, so the file now at the path is taken.
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto replaced = platform::ReplacedAtPath(db.fd, path);
    if (!replaced) return failClose(replaced.error_value());
    if (!*replaced) break;
    (void)platform::CloseFile(db.fd);
    opened = platform::OpenFile(path, {.write = true, .create = true, .mode = static_cast<unsigned>(options.mode)});
    if (!opened) {
      db.fd = platform::kNoFile;
      return opened.error_value();
    }
    db.fd = *opened;
    if (Status s = LockFile(db.fd, options.lockTimeout); !s) return failClose(s.error_value());
  }
  auto size = platform::FileSize(db.fd);
  if (!size) return failClose(size.error_value());
  std::uint64_t fileSize = *size;
  if (fileSize == 0) {
    db.pageSize = options.pageSize ? options.pageSize : PlatformPageSize();
    if (!SanePageSize(db.pageSize)) return failClose(Error::InvalidArgument("invalid page size"));
    if (Status s = InitFile(db); !s) return failClose(s.error_value());
    fileSize = std::uint64_t{db.pageSize} * 4;
  } else {
    auto p = DetectPageSize(db.fd, fileSize);
    if (!p) return failClose(p.error_value());
    if (!SanePageSize(*p)) return failClose(Error::Corruption(kErrInvalid));
    db.pageSize = *p;
  }
  auto meta = ChooseMeta(db.fd, db.pageSize, fileSize);
  if (!meta) return failClose(meta.error_value());
  db.meta = *meta;

  const std::uint64_t P = db.pageSize;
  std::uint64_t mapSize = MapSize(std::max(fileSize, meta->pgid * P), db.pageSize);
  if (fileSize < mapSize) {
    Status grown = GrowFile(db.fd, fileSize, mapSize);
    if (grown) grown = platform::SyncData(db.fd);
    if (grown) {
      fileSize = mapSize;
    } else {
      // Growing ahead only spares later commits work. On a full disk the
      // stored data must still be readable: a file that holds every page is
      // mapped as it is (the next commit that needs room fails cleanly).
      size = platform::FileSize(db.fd);
      if (!size) return failClose(size.error_value());
      fileSize = *size;
      if (fileSize < meta->pgid * P) return failClose(grown.error_value());
      mapSize = fileSize;
    }
  }
  db.fileSize = fileSize;
  auto map = MapFile(db.fd, mapSize);
  if (!map) return failClose(map.error_value());
  db.map = *map;

  if (meta->freelist == kNoFreelist) {
    db.freelist.Reset(UnreachablePages(*db.map, db.meta, db.pageSize));
  } else {
    const char* fl = db.map->data + meta->freelist * P;
    std::uint64_t limit = (meta->pgid - meta->freelist) * P;
    if (!db.freelist.Read(fl, limit, meta->pgid)) return failClose(Error::Corruption(kErrInvalid));
  }
  db.open = true;
  return std::unique_ptr<DB>(new DB(std::move(impl)));
}

Result<std::unique_ptr<Tx>> DB::Begin(bool writable) {
  DBState& db = *impl_;
  auto impl = std::make_unique<Tx::Impl>();
  TxState& tx = *impl;
  tx.db = &db;
  tx.dbHandle = this;
  tx.writable = writable;
  {
    std::unique_lock lock(db.mu);
    if (writable) db.writerDone.wait(lock, [&db] { return !db.writerActive || !db.open; });
    if (!db.open) return Error::InvalidArgument(kErrDatabaseNotOpen);
    if (writable && !db.writeError.empty()) return Error::IOError(db.writeError);
    // A file known to be damaged takes no more commits: they could only
    // build on what is broken.
    if (writable && !db.damage.empty()) return Error::Corruption(db.damage);
    tx.meta = db.meta;
    tx.map = db.map;
    if (writable) {
      db.writerActive = true;
      // Pages freed by transaction t are only seen by readers older than t.
      txid_t oldest = db.readers.empty() ? std::numeric_limits<txid_t>::max() : *db.readers.begin();
      db.freelist.Release(oldest);
      tx.freelist = db.freelist;
      tx.meta.txid += 1;
    } else {
      db.readers.insert(tx.meta.txid);
    }
  }
  std::unique_ptr<Tx> handle(new Tx(std::move(impl)));
  TxState& t = Internals::Of(*handle);
  t.handle = handle.get();
  t.root = Internals::NewBucket(&t);
  BucketState& root = Internals::Of(*t.root);
  root.root = t.meta.root;
  root.sequence = t.meta.rootSequence;
  return handle;
}

Status DB::Update(const std::function<Status(Tx&)>& fn) {
  auto tx = Begin(true);
  if (!tx) return tx.error_value();
  Status s = fn(**tx);
  if (!s) {
    (*tx)->Rollback();
    return s;
  }
  return (*tx)->Commit();
}

Status DB::View(const std::function<Status(Tx&)>& fn) {
  auto tx = Begin(false);
  if (!tx) return tx.error_value();
  Status s = fn(**tx);
  const TxState& state = Internals::Of(**tx);
  // A read that met a damaged page saw less than is stored: it must not
  // pass for a complete answer ("no configurations").
  if (s && state.damaged && !impl_->options.readDamaged)
    s = Error::Corruption(::brevantis::kv::DamageMessage(impl_->path, state.damagedPage, state.damageReason));
  (*tx)->Rollback();
  return s;
}

Status DB::Close() {
  DBState& db = *impl_;
  std::unique_lock lock(db.mu);
  if (!db.open) return {};
  db.writerDone.wait(lock, [&db] { return !db.writerActive; });
  db.open = false;
  db.writerDone.notify_all();
  db.map.reset();
  Status result;
  result = platform::CloseFile(db.fd);
  db.fd = platform::kNoFile;
  return result;
}

std::string DB::Path() const { return impl_->path; }
std::uint32_t DB::PageSize() const { return impl_->pageSize; }

}  // namespace brevantis::kv
