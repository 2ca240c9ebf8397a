// Internal structures of the engine, shared by its source files.
#pragma once

#include <condition_variable>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <sys/uio.h>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kvstore/db.hpp"
#include "kvstore/format.hpp"
#include "kvstore/freelist.hpp"

namespace brevantis::kv {

using format::pgid_t;
using format::txid_t;

// One read-only memory mapping of the file. Transactions hold it through a
// shared_ptr, so a mapping replaced after the file grew stays valid for the
// readers that still use it.
struct Mapping {
  char* data = nullptr;
  std::size_t size = 0;
  ~Mapping();
};

// Values this large are written to the file from where the node holds
// them rather than copied into a page image first: a finding aid or a
// session log of hundreds of megabytes is then not held twice.
inline constexpr std::size_t kBorrowedValueSize = 64 * 1024;

struct INode {
  std::uint32_t flags = 0;
  pgid_t pgid = 0;
  std::string key;
  std::string value;  // a value this transaction set, or a small one it read
  // A large value read from the file, left where the transaction's mapping
  // holds it: the pages it lies in are not written over before the
  // transaction ends (a commit writes only pages no snapshot reaches).
  std::string_view mapped;
  std::string_view Value() const { return mapped.data() ? mapped : std::string_view(value); }
};

struct BucketState;

// In-memory, changeable form of a page.
struct Node {
  BucketState* bucket = nullptr;
  bool isLeaf = false;
  bool unbalanced = false;
  bool spilled = false;
  bool removed = false;  // merged away or freed; skipped by rebalancing
  std::string key;       // first key when read or last spilled; empty for new nodes
  pgid_t pgid = 0;
  Node* parent = nullptr;
  std::vector<Node*> children;
  std::vector<INode> inodes;

  Node* Root() { return parent ? parent->Root() : this; }
  std::size_t MinKeys() const { return isLeaf ? 1 : 2; }
  std::size_t Size() const;
  bool SizeLessThan(std::size_t v) const;
  Node* ChildAt(std::size_t index);
  std::size_t ChildIndex(const Node* child) const;
  Node* NextSibling();
  Node* PrevSibling();
  void Put(std::string_view oldKey, std::string_view newKey, std::string value, pgid_t pgid,
           std::uint32_t flags);
  void Del(std::string_view key);
  void Read(format::PageView p);
  void Write(char* page) const;
  // The bytes of values of at least kBorrowedValueSize, which WriteParts
  // leaves out of the page image.
  std::size_t BorrowedBytes() const;
  // Like Write, into an image without the borrowed values (the rest in
  // order, then the zeros up to the end of the pages); pieces receives the
  // run of pages in file order: parts of the image and the borrowed values
  // where the node holds them.
  void WriteParts(char* image, std::size_t imageSize, std::vector<iovec>& pieces) const;
  void StoreHeader(char* page) const;
  void StoreElement(char* page, std::size_t i, const INode& in, std::size_t off) const;
  std::vector<Node*> Split(std::size_t pageSize);
  Status Spill();
  void Rebalance();
  void RemoveChild(Node* child);
  void Free();
};

struct TxState;

// The state behind a Bucket handle.
struct BucketState {
  TxState* tx = nullptr;
  Bucket* handle = nullptr;
  pgid_t root = 0;
  std::uint64_t sequence = 0;
  std::string inlineValue;  // owned copy of the inline page (root == 0, before changes)
  bool hasInlinePage = false;
  Node* rootNode = nullptr;
  std::unordered_map<pgid_t, Node*> nodes;
  std::vector<std::unique_ptr<Node>> arena;
  std::map<std::string, std::unique_ptr<Bucket>, std::less<>> buckets;

  format::PageView InlinePage() const {
    return {inlineValue.data() + format::kBucketHeaderSize, inlineValue.size() - format::kBucketHeaderSize};
  }
  // The page or the node (if materialized) with the given id.
  std::pair<format::PageView, Node*> PageNode(pgid_t id);
  Node* GetNode(pgid_t id, Node* parent);
  Node* NewNode();
  Bucket* Child(std::string_view name);
  Bucket* OpenChild(std::string_view name, std::string_view value);
  Status Spill();
  void Rebalance();
  bool Inlineable() const;
  std::string WriteInline() const;
  void FreePages();
  void FreeRecursive();
};

struct DBState;

// What a cursor sits on: a page image or a node, and an element index.
struct ElemRef {
  format::PageView page;
  Node* node = nullptr;
  std::size_t index = 0;
  bool IsLeaf() const { return node ? node->isLeaf : page.isLeaf(); }
  std::size_t Count() const { return node ? node->inodes.size() : page.count(); }
};

struct RawItem {
  std::string_view key;
  std::string_view value;
  std::uint32_t flags = 0;
  bool IsBucket() const { return (flags & format::kBucketLeafFlag) != 0; }
};

struct CursorState {
  BucketState* bucket = nullptr;
  std::vector<ElemRef> stack;
  static constexpr std::size_t kMaxDepth = 64;  // deeper only in a damaged (cyclic) file

  std::optional<RawItem> First();
  std::optional<RawItem> Last();
  std::optional<RawItem> Next();
  std::optional<RawItem> Prev();
  std::optional<RawItem> Seek(std::string_view key);
  // Positions on the first element >= key (possibly past the end of a leaf).
  std::optional<RawItem> SeekRaw(std::string_view key);
  // The leaf node under the cursor, materialized for changes.
  Node* LeafNode();

 private:
  void Push(pgid_t id, bool atLast);
  pgid_t ChildOfTop() const;
  void DescendFirst();
  void DescendLast();
  void Search(std::string_view key, pgid_t id);
  std::optional<RawItem> Current() const;
};

// Access to the implementation behind the public handles.
struct Internals {
  static BucketState& Of(Bucket& b);
  static TxState& Of(Tx& t);
  static DBState& Of(DB& d);
  static std::unique_ptr<Bucket> NewBucket(TxState* tx);
  static Cursor NewCursor(BucketState* b);
};

struct TxState {
  DBState* db = nullptr;
  DB* dbHandle = nullptr;
  Tx* handle = nullptr;
  bool writable = false;
  bool closed = false;
  format::Meta meta;
  std::shared_ptr<Mapping> map;
  std::unique_ptr<Bucket> root;
  // Write transactions: the free pages as this transaction changes them, and
  // the page runs allocated during commit.
  Freelist freelist;
  struct DirtyRun {
    std::unique_ptr<char[]> image;  // the whole run, or (with pieces) the run without its borrowed values
    std::uint64_t pages = 0;
    std::vector<iovec> pieces;  // empty: image holds the run
  };
  std::map<pgid_t, DirtyRun> dirty;

  // The page with the given id. A page outside the file (damaged file) reads
  // as an empty leaf and marks the transaction so that it cannot commit.
  format::PageView Page(pgid_t id);
  static format::PageView EmptyLeaf();
  bool damaged = false;
  // The first damage met: its page and what was wrong with it.
  pgid_t damagedPage = 0;
  std::string damageReason;
  void Damage(pgid_t page, std::string reason);
  // A run of count pages; its image has imageSize bytes (0: all the pages).
  Result<char*> Allocate(std::size_t count, pgid_t* id, std::size_t imageSize = 0);
  void FreePage(pgid_t id);
  void Close();
};

struct DBState {
  std::string path;
  Options options;
  int fd = -1;
  std::uint32_t pageSize = 0;

  std::mutex mu;  // guards everything below
  bool open = false;
  bool writerActive = false;
  std::string writeError;  // set when a meta page could not be written
  std::string damage;      // set once a transaction met a damaged page: no more writes
  std::condition_variable writerDone;
  format::Meta meta;  // last committed meta
  std::shared_ptr<Mapping> map;
  std::uint64_t fileSize = 0;
  std::multiset<txid_t> readers;
  Freelist freelist;  // free and pending pages after the last commit
};

}  // namespace brevantis::kv
