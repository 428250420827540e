#!/usr/bin/env bash
# story at the smallest size (-s 1): a thousand stories still fit the parse
# and print exactly as at the default size; three thousand do not, and the
# parse ends with the kid-space message and a syntax error report at the story
# where space ran out (the identity rule leaves nothing for garbage recovery).
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ulimit -s unlimited 2>/dev/null || true
for i in $(seq 1 3000); do echo "As a user, I want to log in number $i so that I can work."; done > big.txt
head -n 1000 big.txt > medium.txt
"$build/story" medium.txt > default.out 2> default.err || { echo "default size failed"; exit 1; }
"$build/story" -s 1 medium.txt > small.out 2> small.err || { echo "-s 1 failed on 1000 stories"; cat small.err; exit 1; }
cmp -s default.out small.out || { echo "-s 1 output differs"; exit 1; }
[ ! -s small.err ] || { echo "-s 1 wrote diagnostics"; cat small.err; exit 1; }
"$build/story" -s 1 big.txt > big.out 2> big.err
status=$?
[ $status = 1 ] || { echo "3000 stories at -s 1: status $status, expected 1"; exit 1; }
[ ! -s big.out ] || { echo "3000 stories at -s 1 printed output"; exit 1; }
expected="[big.txt, Zol/story.Zol] : ZOL0987E - Out of kid space - 75000 kids have been allocated.
[big.txt, Zol/story.Zol] : ZOL0192E line 1286 of big.txt - Syntax error at or near:"
[ "$(head -n 2 big.err)" = "$expected" ] || { echo "unexpected report:"; head -n 3 big.err; exit 1; }
echo "story at -s 1: ok"
