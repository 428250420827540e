#!/usr/bin/env bash
# The clone tools' "-diff" is safe for any input name: names with blanks and
# shell characters neither run commands nor remove other files, a file the
# user already has beside the input (input + ".tmp") is left untouched, and no
# file appears, changes or remains in the working or temporary directory.
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/meta" "$work/scratch"
cd "$work/run"
m="$work/meta"
ulimit -s unlimited 2>/dev/null || true
fail=0
check() {  # tool input other expected-stdout
  local tool=$1 input=$2 other=$3 want=$4
  echo "keep me" > "$input.tmp"
  echo "keep me too" > victim
  ls -A > "$m/before.list"
  TMPDIR="$work/scratch" "$build/$tool" "$input" -diff "$other" > "$m/out.txt" 2> "$m/err.txt"
  local status=$?
  ls -A > "$m/after.list"
  if [ $status != 0 ]; then echo "$tool '$input': status $status"; cat "$m/err.txt"; fail=1; fi
  if [ "$(cat "$m/out.txt")" != "$want" ]; then echo "$tool '$input': stdout '$(cat "$m/out.txt")'"; fail=1; fi
  if ! cmp -s "$m/before.list" "$m/after.list"; then echo "$tool '$input': files changed:"; diff "$m/before.list" "$m/after.list"; fail=1; fi
  if [ "$(cat "$input.tmp")" != "keep me" ] || [ "$(cat victim)" != "keep me too" ]; then
    echo "$tool '$input': a user's file was changed"; fail=1
  fi
  if [ -n "$(ls -A "$work/scratch")" ]; then echo "$tool '$input': scratch files left: $(ls -A "$work/scratch")"; fail=1; fi
}
for name in 'a b.expr' 'x;touch PWNED;y.expr' '$(touch PWNED).expr' "q'uote\"d victim.expr"; do
  printf 'let $ x = 1 in { a : 2 }\n' > "$name"
  cp "$name" other.expr
  check exprdiff "$name" other.expr 0
  rm -f "$name" "$name.tmp" other.expr
done
for name in 'a b.xml' 'x;rm victim;.xml'; do
  printf '<a y="1" x="2"/>\n' > "$name"
  cp "$name" other.xml
  check xmldiff "$name" other.xml ""
  rm -f "$name" "$name.tmp" other.xml
done
for name in 'A b.java' 'B;touch PWNED.java'; do
  printf 'package p;\n\nclass A {\n}\n' > "$name"
  cp "$name" other.java
  check javadiff "$name" other.java ""
  rm -f "$name" "$name.tmp" other.java
done
[ ! -e PWNED ] || { echo "a command in a file name was run"; fail=1; }
[ $fail = 0 ] && echo "scratch files: ok"
exit $fail
