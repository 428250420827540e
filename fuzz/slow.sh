#!/usr/bin/env bash
# Lists the inputs of a tool's fuzzing corpus and artifacts that take the
# release build longer than a limit: size in bytes, seconds (capped by a
# time-out), exit status and file. Usage: fuzz/slow.sh TOOL [LIMIT_S [CAP_S]]
# (defaults 1 and 60); the release build is $ZOL_BUILD (default build).
set -u
tool=${1:?usage: fuzz/slow.sh TOOL [LIMIT_S [CAP_S]]}
limit=${2:-1}
cap=${3:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOL_BUILD:-$root/build}
work=${ZOL_FUZZ_WORK:-$root/build-fuzz/work}/$tool
ulimit -s unlimited 2>/dev/null || true
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for f in "$work"/corpus/* "$work"/artifacts/*; do
  [ -f "$f" ] || continue
  s0=$(date +%s.%N)
  (cd "$scratch" && timeout "$cap" "$build/$tool" -s 4 "$f" > /dev/null 2>&1)
  status=$?
  secs=$(awk -v a="$s0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  if awk -v s="$secs" -v l="$limit" 'BEGIN { exit !(s > l) }'; then
    printf '%8d bytes %7.2f s  status %3d  %s\n' "$(wc -c < "$f")" "$secs" "$status" "$f"
  fi
done
