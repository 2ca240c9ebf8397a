#!/usr/bin/env bash
# A stored configuration with a finding aid of about 100 MB, through the
# command line (`brevantis call`, one process per step, so each figure is
# that step's wall time and peak memory, start-up included):
#   save by path (NewConfigWithEADFile), the full list (GetConfigs), and, when
#   the executable has them, the list's summaries (GetConfigSummaries), the
#   reopen without the text (GetConfigWithoutEAD), the stored text's
#   signature types, and the save again keeping the stored text
#   (NewConfigWithStoredEAD).
# The database lies on the disk of the build folder's file system (not
# /tmp, which may be in memory), so the commits' syncs are real.
# usage: bench/config_store_bench.sh BREVANTIS_EXE [WORK_DIR] [RUNS]   (a Release build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="$(realpath "$1")"
work="${2:-$root/build-release/config-store-bench}"
runs="${3:-3}"
. "$root/bench/measure.sh"
mkdir -p "$work"
work="$(realpath "$work")"
ead="$work/findbuch.xml"
[ -f "$ead" ] || python3 "$root/bench/ead_synth.py" 50000 "$ead" "$work/signaturen.txt" --body 1700
echo "finding aid: $(du -m "$ead" | cut -f1) MB; runs: $runs (median)"
has() { "$exe" call --list 2>/dev/null | grep -q "^$1\b"; }

median() { sort -n | awk '{a[NR]=$0} END {print a[int((NR+1)/2)]}'; }
declare -A times mems
for run in $(seq 1 "$runs"); do
  home="$work/home"
  rm -rf "$home" && mkdir -p "$home"
  export XDG_CONFIG_HOME="$home/config"
  config=$("$exe" --home "$home" call CreateNewConfig 2>/dev/null)
  args=$(python3 -c 'import json,sys; c=json.loads(sys.argv[1]); c["config"].update(eadpath=sys.argv[2], imagefolder="/tmp", internetdir="https://example.org/bilder"); print(json.dumps([c, sys.argv[2]]))' "$config" "$ead")
  id=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["id"])' "$config")
  step() {  # name, then the command line
    local name="$1"; shift
    read -r t m < <(measure "$@")
    times[$name]+="$t "; mems[$name]+="$m "
  }
  printf '%s' "$args" > "$work/args.json"
  step "save by path" sh -c "'$exe' --home '$home' call NewConfigWithEADFile - < '$work/args.json'"
  step "list (GetConfigs)" "$exe" --home "$home" call GetConfigs
  if has GetConfigSummaries; then
    step "list (GetConfigSummaries)" "$exe" --home "$home" call GetConfigSummaries
    step "reopen (GetConfigWithoutEAD)" "$exe" --home "$home" call GetConfigWithoutEAD "\"$id\""
    step "signature types of the stored text" "$exe" --home "$home" call GetSignatureTypesOfStoredConfig "\"$id\""
    "$exe" --home "$home" call GetConfigWithoutEAD "\"$id\"" 2>/dev/null | python3 -c 'import json,sys; print(json.dumps([json.load(sys.stdin)]))' > "$work/reopened.json"
    step "save again (NewConfigWithStoredEAD)" sh -c "'$exe' --home '$home' call NewConfigWithStoredEAD - < '$work/reopened.json'"
  fi
  step "save by path again" sh -c "'$exe' --home '$home' call NewConfigWithEADFile - < '$work/args.json'"
  echo "config.db after run $run: $(du -m "$home/config.db" | cut -f1) MB"
done
for name in "save by path" "list (GetConfigs)" "list (GetConfigSummaries)" "reopen (GetConfigWithoutEAD)" \
  "signature types of the stored text" "save again (NewConfigWithStoredEAD)" "save by path again"; do
  [ -n "${times[$name]:-}" ] || continue
  printf '%-40s %8s s  %8s KB peak\n' "$name" "$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)" \
    "$(tr ' ' '\n' <<<"${mems[$name]}" | grep . | median)"
done
