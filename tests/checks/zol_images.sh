#!/usr/bin/env bash
# zol -c writes the image a tool embeds, and zol runs such an image exactly as
# the tool runs: same output, diagnostics and status. Usage: zol_images.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "$1"; failed=1; }

for tool in exprdiff javadiff xmldiff goalstory story; do
  "$build/zol" -c "$here/programs/$tool/$tool.zol" -o "$tool.img" || fail "$tool: zol -c failed"
  cmp -s "$tool.img" "$build/images/$tool.img" || fail "$tool: zol -c wrote another image than the tool's"
done

# The image runs like the tool, on good input and on input with a syntax error.
run() {  # name command...
  local name=$1; shift
  "$@" > "$name.out" 2> "$name.err"
  echo $? > "$name.status"
}
printf 'As a user, I want to log in so that I can work.\n' > good.txt
printf 'I want to win so that we win.\n' > bad.txt
for input in good.txt bad.txt; do
  run tool "$build/story" -w 40 "$input"
  run image "$build/zol" story.img -w 40 "$input"
  for part in out err status; do
    cmp -s "tool.$part" "image.$part" || fail "story image on $input: $part differs"
  done
done
run tool "$build/xmldiff" "$here/examples/catalog.xml" -diff "$here/examples/catalog.xml"
run image "$build/zol" xmldiff.img "$here/examples/catalog.xml" -diff "$here/examples/catalog.xml"
for part in out err status; do
  cmp -s "tool.$part" "image.$part" || fail "xmldiff image with -diff: $part differs"
done

# A program with a mistake writes no image; -c needs its -o.
printf 'define program [nosuch] end\nfunction main\n    replace [program] P [program]\n    by P\nend\n' > bad.zol
"$build/zol" -c bad.zol -o bad.img 2> err.txt
[ $? = 1 ] || fail "zol -c of a wrong program: status is not 1"
[ -e bad.img ] && fail "zol -c of a wrong program wrote an image"
grep -q '^bad.zol:1:17: unknown type \[nosuch\]$' err.txt || fail "zol -c of a wrong program: no diagnostic"
"$build/zol" -c "$here/programs/story/story.zol" 2> err.txt
[ $? = 1 ] && grep -q '^usage: zol' err.txt || fail "zol -c without -o: no usage"

[ $failed = 0 ] && echo "zol writes and runs images as the tools embed and run them"
exit $failed
