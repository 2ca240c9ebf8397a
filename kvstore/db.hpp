// brevantis::kv — an embedded, single-file B+tree key/value store.
//
// The file layout is the bbolt (version 2) layout, so files written here can
// be opened by any reader of that format and vice versa. See README.md in
// this folder for the layout and the guarantees.
//
// Concurrency: any number of read transactions and at most one write
// transaction at a time, from any threads. A read transaction sees the last
// commit that happened before it began. Objects handed out by a transaction
// (Bucket*, Cursor, string_views) are valid only while that transaction is
// open, and string_views from a write transaction only until its next change.
// A Tx and everything it hands out must be used from one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace brevantis::kv {

// Error texts, for people; callers branch on the error's code, noted here:
// timeout kTimeout; invalid, version and checksum kCorruption (as is a
// damaged page); bucket not found kNotFound, bucket exists kExists; every
// other misuse (closed or read-only transaction, closed database, keys,
// values, a bucket where a value is and back) kInvalidArgument; a failed
// read, write or sync of the file kIOError.
inline constexpr const char* kErrTimeout = "timeout";  // file lock not obtained in time
inline constexpr const char* kErrInvalid = "invalid database";
inline constexpr const char* kErrVersionMismatch = "version mismatch";
inline constexpr const char* kErrChecksum = "checksum error";
inline constexpr const char* kErrDatabaseNotOpen = "database not open";
inline constexpr const char* kErrTxNotWritable = "tx not writable";
inline constexpr const char* kErrTxClosed = "tx closed";
inline constexpr const char* kErrBucketNotFound = "bucket not found";
inline constexpr const char* kErrBucketExists = "bucket already exists";
inline constexpr const char* kErrBucketNameRequired = "bucket name required";
inline constexpr const char* kErrKeyRequired = "key required";
inline constexpr const char* kErrKeyTooLarge = "key too large";
inline constexpr const char* kErrValueTooLarge = "value too large";
inline constexpr const char* kErrIncompatibleValue = "incompatible value";

inline constexpr std::size_t kMaxKeySize = 32768;
inline constexpr std::size_t kMaxValueSize = 2147483646;

struct Options {
  // Permission bits for a file that Open creates.
  unsigned mode = 0600;
  // How long Open waits for the exclusive file lock; 0 waits forever.
  std::chrono::milliseconds lockTimeout{0};
  // Page size for a new file; 0 takes the platform's memory page size.
  // An existing file always keeps the page size recorded in it.
  std::uint32_t pageSize = 0;
  // Skip fsync on commit (tests and benchmarks only; a crash may lose commits).
  bool noSync = false;
  // Reads skip damaged pages instead of failing (for rescuing what is still
  // readable); writes stay refused once damage was met.
  bool readDamaged = false;
};

// One fault a consistency check found.
struct Problem {
  std::uint64_t page = 0;
  std::string reason;  // German, for the user
};

class Bucket;
class Tx;
class DB;
struct Internals;  // implementation detail

// One element of a bucket as a cursor or ForEach sees it. For a nested
// bucket `isBucket` is true and `value` is empty.
struct Item {
  std::string_view key;
  std::string_view value;
  bool isBucket = false;
};

// Walks a bucket's entries in ascending bytewise key order. Each move answers
// the element it lands on, or nullopt past either end. A cursor on a write
// transaction is invalidated by changes to its bucket (create a new one).
class Cursor {
 public:
  ~Cursor();
  Cursor(Cursor&&) noexcept;
  Cursor& operator=(Cursor&&) noexcept;

  std::optional<Item> First();
  std::optional<Item> Last();
  std::optional<Item> Next();
  std::optional<Item> Prev();
  // The first element whose key is >= `key`.
  std::optional<Item> Seek(std::string_view key);

 private:
  friend struct Internals;
  struct Impl;
  explicit Cursor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

using ForEachFn = std::function<Status(std::string_view key, std::string_view value, bool isBucket)>;
using ForEachBucketFn = std::function<Status(std::string_view name, Bucket& bucket)>;

class Bucket {
 public:
  ~Bucket();
  Bucket(const Bucket&) = delete;
  Bucket& operator=(const Bucket&) = delete;

  // A copy of the value, or nullopt when absent or when the key is a bucket.
  std::optional<std::string> Get(std::string_view key);
  // Like Get, without copying: valid until the transaction ends (or, in a
  // write transaction, until its next change).
  std::optional<std::string_view> GetView(std::string_view key);
  Status Put(std::string_view key, std::string_view value);
  // Put taking the value over instead of copying it: for large values.
  Status PutOwned(std::string_view key, std::string value);
  // Deleting an absent key is not an error; deleting a bucket key is "incompatible value".
  Status Delete(std::string_view key);

  // Nested buckets. GetBucket answers nullptr when there is no such bucket.
  Bucket* GetBucket(std::string_view name);
  Result<Bucket*> CreateBucket(std::string_view name);
  Result<Bucket*> CreateBucketIfNotExists(std::string_view name);
  Status DeleteBucket(std::string_view name);

  Cursor NewCursor();
  // Every element in key order; stops at and answers the first failed Status.
  Status ForEach(const ForEachFn& fn);
  // Only the nested buckets, in key order.
  Status ForEachBucket(const ForEachBucketFn& fn);

  bool Writable() const;
  Tx& Transaction();
  std::uint64_t Sequence() const;

 private:
  friend struct Internals;
  friend class Tx;
  friend class Cursor;
  struct Impl;
  explicit Bucket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Tx {
 public:
  // An open transaction is rolled back when destroyed.
  ~Tx();
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  // Top-level buckets.
  Bucket* GetBucket(std::string_view name);
  Result<Bucket*> CreateBucket(std::string_view name);
  Result<Bucket*> CreateBucketIfNotExists(std::string_view name);
  Status DeleteBucket(std::string_view name);
  Status ForEach(const ForEachBucketFn& fn);
  // Cursor over the top-level bucket names (every element isBucket).
  Cursor NewCursor();

  // Writes all changes and makes them durable; the transaction is closed
  // afterwards whether or not it succeeded.
  Status Commit();
  // Discards the changes (read transactions: simply ends them). Idempotent.
  void Rollback();

  bool Writable() const;
  // The first damaged page this transaction met, if any (with readDamaged
  // such pages read as empty and the transaction goes on).
  std::optional<Problem> Damage() const;
  // The id of the commit this transaction sees (read) or will write (write).
  std::uint64_t ID() const;
  DB& Database();

 private:
  friend struct Internals;
  friend class DB;
  friend class Bucket;
  friend class Cursor;
  struct Impl;
  explicit Tx(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class DB {
 public:
  // Opens or creates the file at `path` and takes an exclusive lock on it.
  // Errors: kTimeout when the lock was not obtained within
  // options.lockTimeout; kCorruption for a file that is not a usable
  // database; kIOError with the system's error text.
  static Result<std::unique_ptr<DB>> Open(const std::string& path, const Options& options = {});
  // Closes the database. Every Tx must have ended before the DB is destroyed.
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // A write transaction waits until the current writer (if any) finishes.
  // After a commit whose meta page could not be written, write transactions
  // answer that error until the file is opened again.
  Result<std::unique_ptr<Tx>> Begin(bool writable);
  // Runs fn in a write transaction; commits when fn succeeds, else rolls back
  // and answers fn's error.
  Status Update(const std::function<Status(Tx&)>& fn);
  // Runs fn in a read transaction.
  Status View(const std::function<Status(Tx&)>& fn);
  // Releases the lock and the file, after waiting for a write transaction of
  // another thread to end (never call it while holding one yourself). Read
  // transactions still open keep their snapshot until they end. Afterwards
  // Begin answers kErrDatabaseNotOpen (kInvalidArgument). Idempotent.
  Status Close();

  std::string Path() const;
  std::uint32_t PageSize() const;

  // Checks the last commit's pages as bbolt's check does: every page below
  // the high-water mark is reached exactly once from the root or is free,
  // each reached page carries its own number and a branch or leaf type,
  // and the freelist names no page twice and none that is in use. Answers
  // at most maxProblems faults, empty when the file is sound.
  std::vector<Problem> Check(std::size_t maxProblems = 100);
  // The message for a damaged file: "<name> ist beschädigt (Seite N: …)".
  std::string DamageMessage(const Problem& problem) const;

 private:
  friend struct Internals;
  friend class Tx;
  struct Impl;
  explicit DB(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevantis::kv
