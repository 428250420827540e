#!/usr/bin/env bash
# The five programs' sources build into the same images as their reference
# descriptions (tests/reference/*.prog, the low-level form the images were
# first described in), byte for byte. Usage: program_sources.sh BUILD_DIR
set -u
build=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for tool in exprdiff javadiff xmldiff goalstory story; do
  "$build/imagebuild" "$here/programs/$tool/$tool.zol" "$work/new.img" "$work/new.cpp" x || { failed=1; continue; }
  "$build/imagebuild" "$here/tests/reference/$tool.prog" "$work/old.img" "$work/old.cpp" x || { failed=1; continue; }
  if ! cmp -s "$work/old.img" "$work/new.img"; then
    echo "$tool: the image built from the source differs from the reference description's"
    "$build/imagebuild" --describe "$here/tests/reference/$tool.prog" > "$work/old.desc"
    "$build/imagebuild" --describe "$here/programs/$tool/$tool.zol" > "$work/new.desc"
    diff "$work/old.desc" "$work/new.desc" | head -20
    failed=1
  fi
done
[ $failed = 0 ] && echo "the five program sources build their reference images"
exit $failed
