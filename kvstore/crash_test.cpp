// A process killed at a random moment while committing leaves a file that
// opens, passes the reference check and holds every commit that returned.
// The child is made with fork(), which Windows does not have.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "kvstore/db.hpp"
#include "testsupport/kvstore.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::kv {
namespace {

using namespace testing;
using brevantis::testing::TempDir;

struct Op {
  bool remove = false;
  std::string key;
  std::string value;
};

// The changes of commit number i: deterministic, so the test can rebuild the
// expected contents from the number of commits alone.
std::vector<Op> OpsFor(std::uint64_t i) {
  std::mt19937_64 rng(i);
  std::vector<Op> ops;
  ops.push_back({false, "n", std::to_string(i)});
  int puts = 1 + static_cast<int>(rng() % 12);
  for (int p = 0; p < puts; ++p) {
    std::size_t size = rng() % 10 == 0 ? rng() % 20000 : rng() % 600;
    ops.push_back({false, "k" + std::to_string(rng() % 400), std::string(size, static_cast<char>('a' + i % 26))});
  }
  int dels = static_cast<int>(rng() % 8);
  for (int d = 0; d < dels; ++d) ops.push_back({true, "k" + std::to_string(rng() % 400), ""});
  return ops;
}

[[noreturn]] void RunWriter(const std::string& file, int reportFd) {
  auto db = DB::Open(file, {.lockTimeout = std::chrono::milliseconds(10000)});
  if (!db) ::_exit(3);
  std::uint64_t next = 1;
  (void)(*db)->View([&](Tx& tx) -> Status {
    if (Bucket* b = tx.GetBucket("crash"))
      if (auto n = b->Get("n")) next = std::stoull(*n) + 1;
    return {};
  });
  for (;; ++next) {
    Status s = (*db)->Update([&](Tx& tx) -> Status {
      auto b = tx.CreateBucketIfNotExists("crash");
      if (!b) return b.error_value();
      for (const Op& op : OpsFor(next)) {
        Status r = op.remove ? (*b)->Delete(op.key) : (*b)->Put(op.key, op.value);
        if (!r) return r;
      }
      return {};
    });
    if (!s) ::_exit(4);
    if (::write(reportFd, &next, sizeof next) != sizeof next) ::_exit(5);
  }
}

TEST(KvCrash, KilledWriterLosesNoReturnedCommit) {
  TempDir dir;
  const std::string file = (dir / "crash.db").string();
  std::mt19937 rng(2024);
  std::uint64_t confirmed = 0;
  for (int round = 0; round < 110; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      RunWriter(file, fds[1]);
    }
    ::close(fds[1]);
    // The kill must land while the writer commits, not while it starts: so
    // it comes only after the writer's first commit of this round, however
    // slowly a loaded machine lets it start, at a random moment of the
    // commits that follow.
    std::uint64_t id;
    const bool started = ::read(fds[0], &id, sizeof id) == static_cast<ssize_t>(sizeof id);
    if (started) {
      confirmed = id;
      ::usleep(static_cast<useconds_t>(rng() % 20000));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(started && WIFSIGNALED(status)) << "writer failed with exit " << WEXITSTATUS(status);
    while (::read(fds[0], &id, sizeof id) == static_cast<ssize_t>(sizeof id)) confirmed = id;
    ::close(fds[0]);

    // Every returned commit is there; at most one more (committed, not yet reported).
    std::uint64_t n = 0;
    ModelBucket expected;
    {
      auto db = DB::Open(file);
      ASSERT_TRUE(db) << "round " << round << ": " << db.error();
      Json all = ReadAll(**db);
      if (all.contains("crash")) n = std::stoull(all["crash"]["n"].get<std::string>());
      ASSERT_GE(n, confirmed) << "round " << round;
      ASSERT_LE(n, confirmed + 1) << "round " << round;
      for (std::uint64_t i = 1; i <= n; ++i)
        for (const Op& op : OpsFor(i)) {
          if (op.remove) expected.values.erase(op.key);
          else expected.values[op.key] = op.value;
        }
      Json want = n == 0 ? Json::object() : Json{{"crash", expected.ToJson()}};
      ASSERT_EQ(JsonDiff(all, want), "") << "round " << round;
    }
    ProcessResult check = Boltcheck({"check", file});
    ASSERT_EQ(check.exitCode, 0) << "round " << round << ": " << check.out.substr(0, 1000);
    confirmed = n;
  }
}

}  // namespace
}  // namespace brevantis::kv
#endif
