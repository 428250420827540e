#!/usr/bin/env bash
# Benchmarks of whole runs: javadiff and xmldiff on generated inputs of 1k,
# 10k and 30k lines, and -diff on pairs; prints wall time and peak RSS per run.
# Usage: bench/run.sh [BUILD_DIR] [SIZE_OPTION]   (e.g. bench/run.sh build "-s 400")
set -u
build=${1:-build}
size=${2:-"-s 400"}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -s unlimited 2>/dev/null || true
measure() {  # label command...
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/err"
  local status=$?
  read -r secs kb < <(tail -1 "$work/time")
  printf '%-34s %8.2f s %9d KB  status %d\n' "$label" "$secs" "$kb" "$status"
}
for lines in 1000 10000 30000; do
  bash "$here/gen_java.sh" $lines > "$work/J$lines.java"
  bash "$here/gen_xml.sh" $lines > "$work/X$lines.xml"
done
# The javadiff grammar with an identity main rule: scan, parse and print only.
awk '/^rule 113 function main/ { print "rule 113 function main\n  local 1 Prg program 1\n  replace program: Prg [program]\n  by: Prg\nend"; skip = 1; next }
     skip && /^end/ { skip = 0; next } !skip' "$here/../tests/reference/javadiff.prog" > "$work/parse.prog"
"$build/imagebuild" "$work/parse.prog" "$work/parse.img" "$work/parse.cpp" parse_image
for lines in 1000 10000 30000; do
  tokens=$("$build/bench/tokenize_bench" "$work/J$lines.java" 1 | sed 's/.*bytes, \([0-9]*\) tokens.*/\1/')
  measure "parse+print $lines lines ($tokens tokens)" "$build/zoltest" "$work/parse.img" $size "$work/J$lines.java"
done
for lines in 1000 10000 30000; do
  measure "javadiff $lines lines" "$build/javadiff" $size "$work/J$lines.java"
done
for lines in 1000 10000 30000; do
  measure "xmldiff $lines lines" "$build/xmldiff" $size "$work/X$lines.xml"
done
for lines in 1000 10000; do
  measure "javadiff -diff $lines+$lines lines" "$build/javadiff" $size "$work/J$lines.java" -diff "$work/J$lines.java"
  measure "xmldiff -diff $lines+$lines lines" "$build/xmldiff" $size "$work/X$lines.xml" -diff "$work/X$lines.xml"
done
if [ -x "$build/bench/tokenize_bench" ]; then
  "$build/bench/tokenize_bench" "$work/J30000.java"
fi
