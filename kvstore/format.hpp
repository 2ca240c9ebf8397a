// On-disk layout of the key/value file: pages, elements, meta pages.
// All integers are little-endian; fields are read and written with memcpy so
// that pages inside values (inline buckets) need no particular alignment.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/fnv1a.hpp"

namespace brevantis::kv::format {

using pgid_t = std::uint64_t;
using txid_t = std::uint64_t;

inline constexpr std::uint32_t kMagic = 0xED0CDAED;
inline constexpr std::uint32_t kVersion = 2;

inline constexpr std::size_t kPageHeaderSize = 16;
inline constexpr std::size_t kBranchElementSize = 16;
inline constexpr std::size_t kLeafElementSize = 16;
inline constexpr std::size_t kBucketHeaderSize = 16;
inline constexpr std::size_t kMetaOffset = kPageHeaderSize;  // meta fields start after the header
inline constexpr std::size_t kMetaChecksummed = 56;           // bytes 16..71 are hashed

inline constexpr std::uint16_t kBranchPage = 0x01;
inline constexpr std::uint16_t kLeafPage = 0x02;
inline constexpr std::uint16_t kMetaPage = 0x04;
inline constexpr std::uint16_t kFreelistPage = 0x10;
inline constexpr std::uint32_t kBucketLeafFlag = 0x01;

inline constexpr pgid_t kNoFreelist = ~pgid_t{0};
inline constexpr std::size_t kMinKeysPerPage = 2;
inline constexpr std::size_t kMaxElementsPerPage = 0xFFFE;

template <class T>
inline T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void Store(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Read-only view of a page image (in the mapping, a buffer or an inline
// value). `limit` is the number of readable bytes from `p`; elements that
// would reach past it (a damaged file) read as empty instead of outside.
struct PageView {
  const char* p = nullptr;
  std::size_t limit = 0;

  pgid_t id() const { return Load<std::uint64_t>(p); }
  std::uint16_t flags() const { return Load<std::uint16_t>(p + 8); }
  // The count field as stored (freelist pages: number of ids or 0xFFFF).
  std::uint16_t rawCount() const { return Load<std::uint16_t>(p + 10); }
  // Number of elements of a branch or leaf page that lie within the page.
  std::size_t count() const {
    std::size_t c = rawCount();
    std::size_t fit = limit > kPageHeaderSize ? (limit - kPageHeaderSize) / 16 : 0;
    return c < fit ? c : fit;
  }
  std::uint32_t overflow() const { return Load<std::uint32_t>(p + 12); }
  bool isLeaf() const { return (flags() & kLeafPage) != 0; }
  bool isBranch() const { return (flags() & kBranchPage) != 0; }

  // Leaf element i (i < count()).
  std::uint32_t leafFlags(std::size_t i) const { return Load<std::uint32_t>(elem(i)); }
  std::string_view leafKey(std::size_t i) const {
    const char* e = elem(i);
    return Bytes(e, Load<std::uint32_t>(e + 4), Load<std::uint32_t>(e + 8));
  }
  std::string_view leafValue(std::size_t i) const {
    const char* e = elem(i);
    return Bytes(e, std::uint64_t{Load<std::uint32_t>(e + 4)} + Load<std::uint32_t>(e + 8),
                 Load<std::uint32_t>(e + 12));
  }
  // Branch element i.
  std::string_view branchKey(std::size_t i) const {
    const char* e = elem(i);
    return Bytes(e, Load<std::uint32_t>(e), Load<std::uint32_t>(e + 4));
  }
  pgid_t branchChild(std::size_t i) const { return Load<std::uint64_t>(elem(i) + 8); }

  std::string_view key(std::size_t i) const { return isLeaf() ? leafKey(i) : branchKey(i); }

 private:
  const char* elem(std::size_t i) const { return p + kPageHeaderSize + i * 16; }
  std::string_view Bytes(const char* e, std::uint64_t pos, std::uint64_t size) const {
    std::uint64_t start = static_cast<std::uint64_t>(e - p) + pos;
    if (start > limit || size > limit - start) return {};
    return {p + start, static_cast<std::size_t>(size)};
  }
};

inline void WritePageHeader(char* p, pgid_t id, std::uint16_t flags, std::uint16_t count,
                            std::uint32_t overflow) {
  Store<std::uint64_t>(p, id);
  Store<std::uint16_t>(p + 8, flags);
  Store<std::uint16_t>(p + 10, count);
  Store<std::uint32_t>(p + 12, overflow);
}

struct Meta {
  std::uint32_t magic = kMagic;
  std::uint32_t version = kVersion;
  std::uint32_t pageSize = 0;
  std::uint32_t flags = 0;
  pgid_t root = 0;
  std::uint64_t rootSequence = 0;
  pgid_t freelist = 0;
  pgid_t pgid = 0;  // high-water mark
  txid_t txid = 0;
  std::uint64_t checksum = 0;

  // Decodes the meta fields of a page image (at least 80 bytes).
  static Meta Read(const char* page) {
    const char* m = page + kMetaOffset;
    Meta r;
    r.magic = Load<std::uint32_t>(m);
    r.version = Load<std::uint32_t>(m + 4);
    r.pageSize = Load<std::uint32_t>(m + 8);
    r.flags = Load<std::uint32_t>(m + 12);
    r.root = Load<std::uint64_t>(m + 16);
    r.rootSequence = Load<std::uint64_t>(m + 24);
    r.freelist = Load<std::uint64_t>(m + 32);
    r.pgid = Load<std::uint64_t>(m + 40);
    r.txid = Load<std::uint64_t>(m + 48);
    r.checksum = Load<std::uint64_t>(m + 56);
    return r;
  }
  // Encodes into a page image: the page header (id = txid % 2, meta flag)
  // and the fields with a fresh checksum.
  void Write(char* page, pgid_t id) {
    WritePageHeader(page, id, kMetaPage, 0, 0);
    char* m = page + kMetaOffset;
    Store(m, magic);
    Store(m + 4, version);
    Store(m + 8, pageSize);
    Store(m + 12, flags);
    Store(m + 16, root);
    Store(m + 24, rootSequence);
    Store(m + 32, freelist);
    Store(m + 40, pgid);
    Store(m + 48, txid);
    checksum = Fnv1a64(m, kMetaChecksummed);
    Store(m + 56, checksum);
  }
  // Empty string when valid, else the error text.
  static const char* Validate(const char* page) {
    Meta r = Read(page);
    if (r.magic != kMagic) return "invalid database";
    if (r.version != kVersion) return "version mismatch";
    if (r.checksum != Fnv1a64(page + kMetaOffset, kMetaChecksummed)) return "checksum error";
    return "";
  }
};

// Size of the file and its mapping that holds `size` bytes, rounded up to
// whole pages: powers of two from 32 KiB to 16 MiB, then steps of an eighth
// (each the one before times 9/8, in whole MiB). Doubling further would leave
// a file of a hundred megabytes nearly half empty (one large value just past
// a power of two); an eighth keeps the file within about 1.13 times its
// pages in use, while a growing file is still extended only now and then.
// The sizes form a fixed ladder, so a file at one of them is mapped at its
// own size when it is opened again.
inline std::uint64_t MapSize(std::uint64_t size, std::uint32_t pageSize) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  std::uint64_t sz = std::uint64_t{1} << 15;
  while (sz < size && sz < 16 * kMiB) sz *= 2;
  while (sz < size) sz = (sz + sz / 8 + kMiB - 1) / kMiB * kMiB;
  if (sz % pageSize) sz = (sz / pageSize + 1) * pageSize;
  return sz;
}

}  // namespace brevantis::kv::format
