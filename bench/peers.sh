#!/usr/bin/env bash
# javadiff beside the tools a user would otherwise reach for, on the same
# files in one run: formatting dense Java (prettier with its Java plugin) and
# finding the clones between a dense file and its lightly edited copy (jscpd).
# The peers come from npm; install them once with
#   npm install --prefix DIR prettier@3.10.2 prettier-plugin-java@2.11.0 jscpd@5.3.2
# and point ZOL_PEERS at DIR (default /work/peers). Prints wall and user
# seconds, peak RSS and the exit status of each run.
# Usage: bench/peers.sh [BUILD_DIR] [LINES...]   (default 1000 3000 10000 30000)
set -u
build=$(cd "${1:-build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 3000 10000 30000)
here=$(cd "$(dirname "$0")" && pwd)
peers=${ZOL_PEERS:-/work/peers}
prettier=$peers/node_modules/.bin/prettier
plugin=$peers/node_modules/prettier-plugin-java/dist/index.mjs
jscpd=$peers/node_modules/.bin/jscpd
for tool in "$prettier" "$plugin" "$jscpd"; do
  [ -e "$tool" ] || { echo "peers.sh: $tool not found (see the install line at the top)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -s unlimited 2>/dev/null || true
measure() {  # label command...
  local label=$1; shift
  /usr/bin/time -f "%e %U %M" -o "$work/time" timeout 300 "$@" > /dev/null 2> "$work/err"
  local status=$?
  local secs user kb
  read -r secs user kb < <(tail -1 "$work/time")
  printf '%-44s %7.2f s %7.2f s user %8d KB  status %d\n' "$label" "$secs" "$user" "$kb" "$status"
}
for lines in "${sizes[@]}"; do
  bash "$here/gen_java.sh" "$lines" > "$work/J$lines.java"
  bash "$here/edit_copy.sh" "$work/J$lines.java" > "$work/E$lines.java"
  measure "javadiff dense $lines" "$build/javadiff" "$work/J$lines.java"
  measure "  prettier-java dense $lines" "$prettier" --plugin="$plugin" --parser java "$work/J$lines.java"
  measure "javadiff -diff dense $lines + edited" "$build/javadiff" "$work/J$lines.java" -diff "$work/E$lines.java"
  mkdir -p "$work/pair$lines"
  cp "$work/J$lines.java" "$work/pair$lines/A.java"
  cp "$work/E$lines.java" "$work/pair$lines/B.java"
  measure "  jscpd dense $lines + edited" "$jscpd" --silent --output "$work/report$lines" "$work/pair$lines"
done
