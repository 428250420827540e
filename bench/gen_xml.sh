#!/usr/bin/env bash
# Writes an XML document of about N lines on standard output: nested elements
# whose attributes are out of order.
n=${1:-1000}
awk -v n="$n" 'BEGIN {
  print "<?xml version=\"1.0\"?>"; print "<catalog zone=\"b\" id=\"1\">"
  for (i = 0; i < (n - 3) / 5; i++) {
    print "  <book year=\"" 1990 + i % 30 "\" id=\"b" i "\" lang=\"en\">"
    print "    <title size=\"12\" font=\"serif\">Title number " i "</title>"
    print "    <author last=\"Doe\" first=\"Jane\"/>"
    print "    <price currency=\"EUR\">" i % 50 ".99</price>"
    print "  </book>"
  }
  print "</catalog>"
}'
