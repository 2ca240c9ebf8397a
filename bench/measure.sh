# Sourced by the benchmarks.
# Runs a command under /usr/bin/time; prints "seconds kilobytes" (wall time,
# peak resident memory) and ends the script when the command fails.
measure() {
  local f status=0 start end
  f=$(mktemp)
  # Wall time to the millisecond: /usr/bin/time's own figure has 10 ms steps,
  # too coarse for the small archive.
  start=$(date +%s%N)
  /usr/bin/time -o "$f" -f "%M" "$@" >/dev/null 2>&1 || status=$?
  end=$(date +%s%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", (b-a)/1e9}') $(tail -1 "$f")"
  rm -f "$f"
  [ "$status" -eq 0 ] || { echo "failed ($status): $*" >&2; exit 1; }
}
