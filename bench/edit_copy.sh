#!/usr/bin/env bash
# Writes a lightly edited copy of FILE on standard output, for the -diff
# benchmarks: on every 8th line that holds ".name(", "a, >a, ="a, " x + 2" or
# ">Title", an X goes in after the first character of the first of these.
awk '{
  if (match($0, /\.name\(|"a|>a|="a| x \+ 2|>Title/)) {
    if (++seen % 8 == 0) $0 = substr($0, 1, RSTART) "X" substr($0, RSTART + 1)
  }
  print
}' "$1"
