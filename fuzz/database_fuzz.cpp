// A database file as a damaged disk or an old copy may leave it: opened,
// every bucket walked to its last key, then one write committed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fuzz/scratch_file.hpp"
#include "kvstore/db.hpp"

namespace {

using namespace brevantis;

Status Walk(kv::Bucket& bucket, int depth) {
  if (depth > 16) return Status::Ok();
  kv::Cursor cursor = bucket.NewCursor();
  (void)cursor;
  return bucket.ForEach([&](std::string_view key, std::string_view, bool isBucket) -> Status {
    if (!isBucket) return Status::Ok();
    kv::Bucket* child = bucket.GetBucket(key);
    return child ? Walk(*child, depth + 1) : Status::Ok();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchPath("config.db");
  fuzz::WriteScratch(path, std::string_view(reinterpret_cast<const char*>(data), size));
  kv::Options options;
  options.lockTimeout = std::chrono::milliseconds(1000);
  options.noSync = true;
  auto db = kv::DB::Open(path, options);
  if (!db) return 0;
  (void)(*db)->View([](kv::Tx& tx) { return tx.ForEach([](std::string_view, kv::Bucket& b) { return Walk(b, 0); }); });
  (void)(*db)->Update([](kv::Tx& tx) -> Status {
    auto bucket = tx.CreateBucketIfNotExists("configs");
    if (!bucket) return bucket.error_value();
    return (*bucket)->Put("fuzz", "value");
  });
  return 0;
}
