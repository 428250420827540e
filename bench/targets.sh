#!/usr/bin/env bash
# The clone tools on the inputs their users have, at the default size, one
# run at a time: javadiff on dense Java (every member's doc comment holds
# "@model") of 1k to 30k lines and -diff with a lightly edited copy; xmldiff
# -diff on every corpus document with its edited copy; xmldiff without -diff
# on the corpus beside xmllint --c14n; goalstory on valid models of 100 to
# 300 lines. Prints wall and user seconds, peak RSS
# and the exit status of each run (and the message codes of a failing run).
# The "broken" group: javadiff on the dense corpus files cut off after a
# quarter, a half and three quarters of their lines ("}}}" appended), so that
# each ends in a syntax error at a different depth. The "cuts" group (not run
# by default, about 20 minutes): javadiff on every corpus Java file, plain and
# dense, cut off after 20, 43, 66, ... lines ("}}}" appended), 5 s limit each;
# prints how many runs took over 0.2 s, over 1 s and hit the limit.
# Usage: bench/targets.sh [BUILD_DIR] [GROUPS]   GROUPS: any of java,diff,xml,c14n,goals,broken,cuts
set -u
build=$(cd "${1:-build}" && pwd)
groups=${2:-java,diff,xml,c14n,goals,broken}
here=$(cd "$(dirname "$0")" && pwd)
corpus=${ZOL_CORPUS:-/work/shared/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -s unlimited 2>/dev/null || true
measure() {  # label command...
  local label=$1; shift
  /usr/bin/time -f "%e %U %M" -o "$work/time" timeout 120 "$@" > /dev/null 2> "$work/err"
  local status=$?
  local secs user kb
  read -r secs user kb < <(tail -1 "$work/time")
  local codes
  codes=$(grep -o 'ZOL0[0-9]*[EW]' "$work/err" | sort -u | tr '\n' ' ')
  printf '%-52s %7.2f s %7.2f s user %8d KB  status %d %s\n' "$label" "$secs" "$user" "$kb" "$status" "$codes"
}
has() { [[ ",$groups," == *",$1,"* ]]; }
for lines in 1000 3000 10000 30000; do
  bash "$here/gen_java.sh" $lines > "$work/J$lines.java"
  bash "$here/edit_copy.sh" "$work/J$lines.java" > "$work/E$lines.java"
done
if has java; then
  for lines in 1000 3000 10000 30000; do
    measure "javadiff dense $lines lines" "$build/javadiff" "$work/J$lines.java"
  done
  for f in "$corpus"/java-model/*.java; do
    measure "javadiff java-model/$(basename "$f")" "$build/javadiff" "$f"
  done
fi
if has diff; then
  for lines in 1000 3000 10000; do
    measure "javadiff -diff dense $lines + edited copy" "$build/javadiff" "$work/J$lines.java" -diff "$work/E$lines.java"
  done
fi
if has xml; then
  for f in "$corpus"/xml/*.xml; do
    n=$(basename "$f")
    [ -f "$corpus/xml-edited/$n" ] || continue
    measure "xmldiff -diff $n ($(wc -l < "$f") lines) + edited" "$build/xmldiff" "$f" -diff "$corpus/xml-edited/$n"
  done
fi
if has c14n; then
  for f in "$corpus"/xml/*.xml; do
    n=$(basename "$f")
    measure "xmldiff $n" "$build/xmldiff" "$f"
    measure "  xmllint --c14n $n" xmllint --c14n "$f"
  done
fi
if has goals; then
  for lines in 100 200 300; do
    bash "$here/gen_goals.sh" $lines > "$work/G$lines.goals"
    measure "goalstory model $lines lines" "$build/goalstory" "$work/G$lines.goals"
  done
fi
if has broken; then
  for f in "$corpus"/java-model/*.java; do
    n=$(wc -l < "$f")
    for part in 1 2 3; do
      cut=$((n * part / 4))
      { head -n "$cut" "$f"; echo "}}}"; } > "$work/cut.java"
      measure "javadiff $(basename "$f") cut at line $cut" "$build/javadiff" "$work/cut.java"
    done
  done
fi
if has cuts; then
  runs=0 over02=0 over1=0 limit=0
  for f in "$corpus"/java/*.java "$corpus"/java-model/*.java; do
    n=$(wc -l < "$f")
    for ((cut = 20; cut < n; cut += 23)); do
      { head -n "$cut" "$f"; echo "}}}"; } > "$work/cut.java"
      /usr/bin/time -f "%e" -o "$work/time" timeout 5 "$build/javadiff" "$work/cut.java" > /dev/null 2>&1
      status=$?
      secs=$(tail -1 "$work/time")
      runs=$((runs + 1))
      if [ $status = 124 ]; then limit=$((limit + 1)); fi
      if awk -v s="$secs" 'BEGIN { exit !(s > 0.2) }'; then over02=$((over02 + 1)); fi
      if awk -v s="$secs" 'BEGIN { exit !(s > 1) }'; then over1=$((over1 + 1)); fi
    done
  done
  printf 'javadiff on %d cut-off corpus files: %d over 0.2 s, %d over 1 s, %d at the 5 s limit\n' \
    "$runs" "$over02" "$over1" "$limit"
fi
