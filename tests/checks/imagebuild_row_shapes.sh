#!/usr/bin/env bash
# The image builder refuses a grammar row whose kid count does not fit its
# kind (the parser reads a fixed number of kids for these kinds): the message
# names the line and the type, the status is 1 and no image is written.
set -u
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../programs" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
check() {  # sed-expression expected-message
  sed "$1" "$src/xf_io.prog" > bad.prog
  msg=$("$build/imagebuild" bad.prog bad.img bad.cpp bad_image 2>&1)
  status=$?
  if [ $status != 1 ] || [ "$msg" != "$2" ] || [ -e bad.img ]; then
    echo "$1: status $status, message: $msg"; fail=1
  fi
  rm -f bad.img bad.cpp
}
check 's/^define repeat_0_item generaterepeat \[item\]$/define repeat_0_item repeat [item]/' \
  "bad.prog:41: type 'repeat_0_item': a repeat or list row has two kids: the element and the rest"
check 's/^define repeat_0_case generaterepeat \[case\]$/define repeat_0_case generatelist [case] [case]/' \
  "bad.prog:36: type 'repeat_0_case': a generaterepeat or generatelist row has one kid: the element"
check 's/^define opt__result choose \[result\] \[empty\]$/define opt__result choose/' \
  "bad.prog:39: type 'opt__result': a choose row needs at least one kid"
[ $fail = 0 ] && echo "grammar row shapes: ok"
exit $fail
