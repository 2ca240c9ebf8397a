#!/usr/bin/env bash
# Searches for inputs that crash, hang or exhaust memory in everything that
# reads input from outside: finding aids (read, link, write back), the merge,
# settings files, config.db, known_hosts and stored session logs.
# Builds the harnesses of fuzz/ with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, runs each for a bounded time (2 GB of memory,
# 10 s per input at most) and prints per harness the executions, the
# coverage features and what was found. Findings are left in
# build-fuzz/findings/<harness>/; copy each into fuzz/regressions/<harness>/
# once it is fixed, so every build replays it.
#
# Usage: bench/fuzz.sh [SECONDS_PER_HARNESS] [HARNESS...]   (default 600, all)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
harnesses=("$@")
[ "${#harnesses[@]}" -gt 0 ] || harnesses=(finding_aid merge settings database known_hosts session_log)

SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
need=()
for p in clang-14 libfuzzer-14-dev libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi

build="$root/build-fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DBREVANTIS_FUZZ=ON -DBREVANTIS_TESTS=OFF >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("brevantis_fuzz_$h"); done
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
printf '%-12s %12s %9s %7s %18s %8s\n' harness executions features corpus oom/timeout/crash findings
for h in "${harnesses[@]}"; do
  work="$build/corpus/$h"
  findings="$build/findings/$h"
  mkdir -p "$work" "$findings"
  seeds=("$root/fuzz/corpus/$h")
  [ -d "$root/fuzz/regressions/$h" ] && seeds+=("$root/fuzz/regressions/$h")
  log="$build/findings/$h.log"
  # -fork keeps going after a finding, so one run reports all it meets.
  (cd "$build" && "./fuzz/brevantis_fuzz_$h" "$work" "${seeds[@]}" \
      -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 \
      -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -artifact_prefix="$findings/" -print_final_stats=1) >"$log" 2>&1 || true
  # The fork mode's last status line: "#<runs>: cov: .. ft: <features> ..
  # oom/timeout/crash: <o>/<t>/<c>".
  status=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)
  execs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$status")
  features=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$status")
  failures=$(sed -nE 's#.*oom/timeout/crash: ([0-9/]+).*#\1#p' <<<"$status")
  corpus=$(find "$work" -type f | wc -l)
  found=$(find "$findings" -type f | wc -l)
  printf '%-12s %12s %9s %7s %18s %8s\n' "$h" "${execs:-?}" "${features:-?}" "$corpus" "${failures:-?}" "$found"
done
