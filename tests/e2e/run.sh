#!/usr/bin/env bash
# Runs every end-to-end case file under the given directory: each case runs a
# built tool in a scratch directory and compares stdout, stderr and the exit
# status exactly. Usage: run.sh BUILD_DIR CASES_DIR [case-name-filter]
#
# Case file format (one directive per line, sections taken literally):
#   @tool story                 the tool to run (zoltest runs a test program:
#                               its first word is $IMAGES/NAME.img)
#   @args input.txt -w 40       its command-line words (shell words; $IMAGES
#                               names the directory of test program images)
#   @stack 8192                 optional stack limit in KB (default: unlimited)
#   @stdin                      the lines that follow are standard input
#   @file NAME / @file-noeol NAME   a file created in the scratch directory
#   @stdout / @stderr           the expected output that follows
#   @status N                   the expected exit status
#   @unsanitized                run only in builds without the sanitizers
#                               (their larger stack frames change where
#                               the recursion limits strike)
# A section ends at the next line starting with "@". "-noeol" on @stdout,
# @stderr or @stdin drops the final newline. Lines starting with "#" before
# the first section are comments.
#
# With ZOL_VIA_SOURCE=1 in the environment, the cases of the five tools run
# through the zol command on the tools' program sources instead, which must
# behave exactly as the tools do.
set -u
build=$(cd "$1" && pwd)
export IMAGES="$build/test-images"
cases=$2
filter=${3:-}
sources=$(cd "$cases/../.." && pwd)/programs
failed=0
total=0

for case in "$cases"/cases/*.case; do
  name=$(basename "$case" .case)
  [[ -n "$filter" && "$name" != *"$filter"* ]] && continue
  total=$((total + 1))
  dir=$(mktemp -d)
  awk -v dir="$dir" '
    function close_section() { if (out != "") { close(out) } out = "" }
    /^@/ {
      close_section()
      split($0, w, " ")
      d = w[1]
      if (d == "@file" || d == "@file-noeol") { out = dir "/files/" w[2]; noeol[out] = (d == "@file-noeol"); system("mkdir -p \"" dir "/files\""); printf "" > out; next }
      if (d ~ /^@(stdout|stderr|stdin)/) { base = d; sub(/^@/, "", base); sub(/-noeol$/, "", base); out = dir "/expect." base; noeol[out] = (d ~ /-noeol$/); printf "" > out; next }
      rest = substr($0, length(d) + 2)
      print rest > (dir "/directive." substr(d, 2))
      close(dir "/directive." substr(d, 2))
      next
    }
    out == "" { next }
    { buf[out] = buf[out] $0 "\n" }
    END {
      for (f in buf) { s = buf[f]; if (noeol[f]) s = substr(s, 1, length(s) - 1); printf "%s", s > f; close(f) }
    }
  ' "$case"
  if [ -f "$dir/directive.unsanitized" ] && [ -n "${ZOL_SANITIZED:-}" ]; then
    total=$((total - 1)); rm -rf "$dir"; continue
  fi
  tool=$(cat "$dir/directive.tool")
  args=$(cat "$dir/directive.args" 2>/dev/null || true)
  stack=$(cat "$dir/directive.stack" 2>/dev/null || echo unlimited)
  want_status=$(cat "$dir/directive.status" 2>/dev/null || echo 0)
  mkdir -p "$dir/files"
  [ -f "$dir/expect.stdin" ] || : > "$dir/expect.stdin"
  [ -f "$dir/expect.stdout" ] || : > "$dir/expect.stdout"
  [ -f "$dir/expect.stderr" ] || : > "$dir/expect.stderr"
  (
    cd "$dir/files" || exit 99
    ulimit -s "$stack" 2>/dev/null || ulimit -s "$(ulimit -H -s)"
    # shellcheck disable=SC2086
    command="\"$build/$tool\""
    case "$tool" in
      exprdiff|javadiff|xmldiff|goalstory|story)
        [ -n "${ZOL_VIA_SOURCE:-}" ] && command="\"$build/zol\" \"$sources/$tool/$tool.zol\"" ;;
    esac
    eval "exec $command $args" < "$dir/expect.stdin" > "$dir/got.stdout" 2> "$dir/got.stderr"
  )
  status=$?
  ok=1
  if ! cmp -s "$dir/expect.stdout" "$dir/got.stdout"; then ok=0; echo "--- $name: stdout differs"; diff "$dir/expect.stdout" "$dir/got.stdout" | head -20; fi
  if ! cmp -s "$dir/expect.stderr" "$dir/got.stderr"; then ok=0; echo "--- $name: stderr differs"; diff "$dir/expect.stderr" "$dir/got.stderr" | head -20; fi
  if [ "$status" != "$want_status" ]; then ok=0; echo "--- $name: status $status, expected $want_status"; fi
  if [ $ok = 1 ]; then rm -rf "$dir"; else failed=$((failed + 1)); echo "    (kept $dir)"; fi
done
echo "$((total - failed)) of $total end-to-end cases passed"
[ $failed = 0 ]
