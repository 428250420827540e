#!/usr/bin/env bash
# The stack request at start-up asks for an 8 MB soft limit and takes a
# refusal as it is: under soft 4 MB and hard 6 MB the limit stays 4 MB and
# the run ends with the minimum-stack error; under soft 4 MB with room above,
# the run gets 8 MB and only the two notes for an 8 MB stack.
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "I want to test." > in.txt
fail=0
check() {  # hard-KB soft-KB expected-status expected-stderr
  got=$( (ulimit -S -s "$2" && ulimit -H -s "$1" && exec "$build/story" in.txt 2>&1 >/dev/null); echo "status $?")
  want="$4
status $3"
  if [ "$got" != "$want" ]; then echo "hard $1 KB, soft $2 KB:"; echo "$got"; fail=1; fi
}
check 6144 4096 1 "[] : ZOL0912E - Stack limit less than minimum for ZOL size (probable cause: shell stack limit)"
check 65536 4096 0 "[] : ZOL0911W - (Warning) Stack limit less than recommended for ZOL size (probable cause: shell stack limit)
[] : ZOL0913I - (Information) Recursion stack limit reduced from 16777216 to 7340032 to fit"
[ $fail = 0 ] && echo "stack request: ok"
exit $fail
