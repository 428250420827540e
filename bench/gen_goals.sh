#!/usr/bin/env bash
# Writes a valid goal model of about N lines on standard output: groups of an
# actor's goal whose how part is the next advice, then advices of agents and
# roles without a how part, one blank line after each group. An advice
# without a how part may still nest inside the one before (an empty how
# operator), so the parser meets many readings of each group.
n=${1:-200}
awk -v n="$n" 'BEGIN {
  for (g = 0; 6 * g < n; g++) {
    print "<Actor user" g "> Goal reach goal " g " AND"
    print "<Agent clerk" g "> check order " g
    print "<Role buyer" g "> pay order " g
    print "<Role seller" g "> ship order " g
    print "<Agent bank" g "> clear payment " g
    print ""
  }
}'
