// Output printer: prints a tree's leaves as text with the grammar's formatting
// markers, the spacing rule and line splitting; one line buffer.
#pragma once
#include <string>

extern int indentIncrement;  // the step of IN and EX (indent option)

void printer_initialize();
void printLeaves(int tree, int stream, bool finalNewline);
void outputindent(int n);
// Write text to an engine stream (-1 stdout, 0 stderr, 1..22 files).
void printer_write(int stream, const char *text, size_t n);
void printer_write(int stream, const std::string &text);
