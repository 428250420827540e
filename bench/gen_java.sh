#!/usr/bin/env bash
# Writes a Java source of about N lines on standard output: classes of
# annotated members with comments, unsorted modifiers and throws lists.
n=${1:-1000}
awk -v n="$n" 'BEGIN {
  print "package com.example.bench;"; print ""; print "import java.util.List;"; print "import java.io.*;"; print ""
  lines = 5; c = 0
  while (lines < n) {
    print "/** Class " c ". @model */"
    print "public final class C" c " extends Base" c " implements Ib, Ia {"
    lines += 2
    for (m = 0; m < 10 && lines < n; m++) {
      print "    /** method @model */"
      print "    static public synchronized int m" m "(int a, int b) throws IOException, Exception {"
      print "        int x = a + b * " m ";"
      print "        if (x > 10) { return x - 1; } else { x = x + 2; }"
      print "        for (int i = 0; i < 10; i++) { x += i; }"
      print "        return x;"
      print "    }"
      print "    private int f" m " = " m "; // field"
      lines += 8
    }
    print "}"; print ""
    lines += 2; c++
  }
}'
