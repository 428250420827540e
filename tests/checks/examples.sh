#!/usr/bin/env bash
# The example programs under examples/ give their expected outputs.
# Usage: examples.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -s unlimited 2>/dev/null || true
failed=0
check() {  # directory expected-output program-and-arguments...
  local dir=$1 expected=$2; shift 2
  (cd "$examples/$dir" && "$build/zol" "$@" > "$work/out" 2> "$work/err")
  local status=$?
  if [ $status != 0 ] || [ -s "$work/err" ] || ! cmp -s "$work/out" "$examples/$dir/$expected"; then
    echo "--- examples/$dir: zol $* (status $status)"
    cat "$work/err"
    diff "$examples/$dir/$expected" "$work/out" | head -20
    failed=1
  fi
}
check calc sums.expected.txt calc.zol sums.txt
check calc sums.keep-y.txt calc.zol sums.txt -keep y
check rename Cart.renamed.java rename.zol Cart.java total sum
check settings shop.normalised.ini settings.zol shop.ini
[ $failed = 0 ] && echo "the examples give their expected outputs"
exit $failed
