#!/usr/bin/env bash
# goalstory on a generated goal model of 350 lines: the budgeted search gives
# up, and the search without skips cuts empty recursion and, cutting twice at
# one token, gives up with a syntax error at the end. A search that skips
# repeated results finds a parse here (the cuts are made in what it skips:
# entries pushed again for retries widen what a check counts), so it must not
# decide this parse: the report stays that syntax error.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ulimit -s unlimited 2>/dev/null || true
bash "$here/bench/gen_goals.sh" 350 > model.goals
"$build/goalstory" model.goals > model.out 2> model.err
status=$?
[ $status = 1 ] || { echo "350-line model: status $status, expected 1"; exit 1; }
[ ! -s model.out ] || { echo "350-line model printed stories"; exit 1; }
expected="[model.goals, Zol/goalstory.Zol] : ZOL0191E at end of model.goals - Syntax error at end of:
	clear payment 58 "
[ "$(head -n 2 model.err)" = "$expected" ] || { echo "unexpected report:"; head -n 3 model.err; exit 1; }

echo "goal model search: ok"
