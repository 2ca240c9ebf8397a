// The key/value engine under the same workload as `boltcheck bench FILE N SIZE`:
// N write transactions of one put each (SIZE-byte values, keys %08d, bucket
// "bench"), each committed and synced, then one read transaction over all
// values. Prints "put_s=… get_s=… bytes=…" like the reference.
//
// Usage: brevantis_kvstore_bench FILE N SIZE [--nosync]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvstore/db.hpp"

using namespace brevantis;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FILE N SIZE [--nosync]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const long n = std::atol(argv[2]);
  const long size = std::atol(argv[3]);
  kv::Options options;
  options.noSync = argc > 4 && std::strcmp(argv[4], "--nosync") == 0;
  auto db = kv::DB::Open(file, options);
  if (!db) {
    std::fprintf(stderr, "open: %s\n", db.error().c_str());
    return 1;
  }
  std::string value(static_cast<std::size_t>(size), ' ');
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + i % 26);

  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  char key[32];
  for (long i = 0; i < n; ++i) {
    std::snprintf(key, sizeof key, "%08ld", i);
    Status s = (*db)->Update([&](kv::Tx& tx) -> Status {
      auto b = tx.CreateBucketIfNotExists("bench");
      if (!b) return b.error_value();
      return (*b)->Put(key, value);
    });
    if (!s) {
      std::fprintf(stderr, "put: %s\n", s.error().c_str());
      return 1;
    }
  }
  double put = std::chrono::duration<double>(Clock::now() - start).count();

  start = Clock::now();
  std::size_t total = 0;
  Status s = (*db)->View([&](kv::Tx& tx) -> Status {
    return tx.GetBucket("bench")->ForEach([&](std::string_view, std::string_view v, bool) -> Status {
      total += v.size();
      return {};
    });
  });
  double get = std::chrono::duration<double>(Clock::now() - start).count();
  if (!s) {
    std::fprintf(stderr, "read: %s\n", s.error().c_str());
    return 1;
  }
  std::printf("put_s=%.4f get_s=%.4f bytes=%zu\n", put, get, total);
  return 0;
}
