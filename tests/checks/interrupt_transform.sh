#!/usr/bin/env bash
# An interrupt while the transformation runs: "Program terminated", then the
# transformer's report "Transform interrupted by user" (code 511), status 1.
# The rule never ends by itself, so the signal always finds it running; it is
# sent once the run has reported the transformation phase.
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ulimit -s unlimited 2>/dev/null || true
echo "a b c" > in.txt
# A shell leaves the interrupt ignored for background commands; restore it.
env --default-signal=INT "$build/zoltest" "$build/test-images/xf_spin.img" -v in.txt > out.txt 2> err.txt &
pid=$!
for _ in $(seq 1 600); do
  grep -q "Applying the transformation rules" err.txt 2>/dev/null && break
  sleep 0.05
done
sleep 0.2
kill -INT $pid
wait $pid
status=$?
tail -n 2 err.txt > last.txt
expected="Program terminated
[in.txt, xf_spin.Zol] : ZOL0511E rule/function 'spin' - Transform interrupted by user"
if [ $status != 1 ] || [ "$(cat last.txt)" != "$expected" ]; then
  echo "status $status, error stream ends with:"; cat last.txt; exit 1
fi
[ ! -s out.txt ] || { echo "output printed after the interrupt"; exit 1; }
echo "interrupt while transforming: ok"
