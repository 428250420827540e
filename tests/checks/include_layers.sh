#!/usr/bin/env bash
# The engine's folders are layers: the files of each include only folders of
# the layers below it, so the include graph runs one way. Prints the graph
# (each folder: the folders it includes) and every include that goes up.
# Usage: include_layers.sh [BUILD_DIR] (the build is not needed)
set -u
cd "$(dirname "$0")/../.."
layers="engine/base engine/ident engine/trees engine/scanner engine/parser engine/unparser engine/transformer engine/image engine/driver"
includes() {  # the folders that the files of folder $1 include, other than itself
  grep -ho '#include "[^"]*"' "$1"/*.h "$1"/*.cpp 2>/dev/null | sed 's/#include "//; s/"$//' | while read -r inc; do
    if [ -e "$1/$inc" ]; then p=$(realpath -m --relative-to=. "$1/$inc"); else p=$inc; fi
    case "$p" in engine/*/*) echo "${p%/*}" ;; esac
  done | sort -u | grep -vx "$1"
}
failed=0
below=""
for d in engine/*; do
  case " $layers " in *" $d "*) ;; *) echo "$d: a folder that is no layer"; failed=1 ;; esac
done
for d in $layers; do
  deps=$(includes "$d" | tr '\n' ' ')
  echo "$d: $deps"
  for x in $deps; do
    case " $below " in *" $x "*) ;; *) echo "  $d includes $x, which is not below it"; failed=1 ;; esac
  done
  below="$below $d"
done
[ $failed = 0 ] && echo "include layers: one way"
exit $failed
