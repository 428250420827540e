#!/usr/bin/env bash
# A fuzzing campaign of one tool with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer. Usage:
#   fuzz/run.sh TOOL SECONDS            a campaign that goes on past crashes,
#                                       time-outs and memory blow-ups, keeping
#                                       each as an artifact; the corpus grows in
#                                       $ZOL_FUZZ_WORK/TOOL (default build-fuzz/work)
#   fuzz/run.sh --smoke TOOL SECONDS    a fixed-seed run from the seeds alone in
#                                       a scratch corpus; fails on any crash or
#                                       sanitizer report (time-outs do not fail it)
# Seeds: the input files of the tool's end-to-end cases, the shipped example,
# generated inputs for javadiff and xmldiff, fuzz/regressions/TOOL (every
# input that once crashed) and, for campaigns, fuzz/corpus/TOOL (a minimised
# corpus of earlier campaigns; refresh it with -merge=1, see below). The dictionary holds the program's keywords,
# compound tokens and comment brackets. Extra words after SECONDS go to libFuzzer.
set -euo pipefail
smoke=0
if [ "${1:-}" = --smoke ]; then smoke=1; shift; fi
tool=${1:?usage: fuzz/run.sh [--smoke] TOOL SECONDS [libFuzzer options]}
seconds=${2:?usage: fuzz/run.sh [--smoke] TOOL SECONDS [libFuzzer options]}
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZOL_FUZZ_BUILD:-$root/build-fuzz}
source=$root/programs/$tool/$tool.zol
[ -f "$source" ] || { echo "no tool $tool" >&2; exit 2; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOL_FUZZ=ON -DZOL_SANITIZE=ON >/dev/null
fi
cmake --build "$build" -j2 --target "fuzz_$tool" >/dev/null

work=${ZOL_FUZZ_WORK:-$build/work}/$tool
mkdir -p "$work/seeds" "$work/artifacts"
rm -f "$work/seeds/"*

# Seeds from the end-to-end cases that run this tool: each @file section.
n=0
for case in "$root"/tests/e2e/cases/*.case; do
  grep -qx "@tool $tool" "$case" || continue
  n=$((n + 1))
  awk -v out="$work/seeds/case$n-" '
    /^@/ { writing = ($1 == "@file" || $1 == "@file-noeol"); if (writing) { k++; f = out k } ; next }
    writing { print > f }' "$case"
done
case $tool in
  exprdiff) cp "$root/examples/program.expr" "$work/seeds/example" ;;
  javadiff) cp "$root/examples/Order.java" "$work/seeds/example"; bash "$root/bench/gen_java.sh" 40 > "$work/seeds/generated" ;;
  xmldiff) cp "$root/examples/catalog.xml" "$work/seeds/example"; bash "$root/bench/gen_xml.sh" 40 > "$work/seeds/generated" ;;
  goalstory) cp "$root/examples/model.goals" "$work/seeds/example" ;;
  story) cp "$root/examples/stories.txt" "$work/seeds/example" ;;
esac
regressions=$root/fuzz/regressions/$tool
mkdir -p "$regressions"

# The dictionary: the words of the program's keys, compounds and comment
# lines. A quoted text's escapes (\" \\ \xHH) are the dictionary's own; a
# bare word is quoted, its backslashes doubled.
grep -E '^(keys|compounds|comment) ' "$source" | grep -oE '"([^"\\]|\\.)*"|[^[:space:]]+' |
  grep -vxE 'keys|compounds|comment' |
  awk '/^"/ { print; next } { gsub(/\\/, "\\\\"); print "\"" $0 "\"" }' | sort -u |
  awk '{ printf "w%d=%s\n", NR, $0 }' > "$work/$tool.dict"
[ -s "$work/$tool.dict" ] || { echo "no dictionary words in $source" >&2; exit 2; }

# A run over 3 s (about 1 s in a release build) counts as a time-out: slow
# parses are listed by fuzz/slow.sh, not waited for.
common=(-dict="$work/$tool.dict" -max_len=8192 -timeout=3 -rss_limit_mb=4096 -close_fd_mask=3
        -max_total_time="$seconds" -print_final_stats=1)
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}
if [ $smoke = 1 ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  found=$work/smoke-artifacts
  rm -rf "$found"
  mkdir -p "$found"
  cd "$scratch"
  # In fork mode the run's status is that of its last job, so a last job
  # that ended in an ignored time-out or memory blow-up gives status 70 or
  # 71: only a crash or a sanitizer report (which leave a crash or leak
  # artifact) or any other status fail the smoke run.
  status=0
  "$build/fuzz_$tool" "${common[@]}" -seed=20261215 -fork=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -artifact_prefix="$found/" "$@" "$scratch" "$work/seeds" "$regressions" || status=$?
  if compgen -G "$found/crash-*" >/dev/null || compgen -G "$found/leak-*" >/dev/null; then
    echo "smoke run of $tool: failing inputs in $found" >&2
    exit 1
  fi
  [ $status = 0 ] || [ $status = 70 ] || [ $status = 71 ] || { echo "smoke run of $tool: status $status" >&2; exit 1; }
else
  mkdir -p "$work/corpus"
  cd "$work"
  saved=$root/fuzz/corpus/$tool
  mkdir -p "$saved"
  "$build/fuzz_$tool" "${common[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "$work/seeds" "$regressions" "$saved"
  # To keep what a campaign found: build-fuzz/fuzz_TOOL -merge=1 -timeout=3 \
  #   fuzz/corpus/TOOL build-fuzz/work/TOOL/corpus
fi
