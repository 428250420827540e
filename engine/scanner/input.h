// Input reading: the window of whole input lines that the tokenizer scans,
// refilled from a file in 255-byte chunks or filled once from a text.
#pragma once
#include <string>

struct FileName {
    char text[256];
};

constexpr int scanner_windowSize = 164096;
constexpr int scanner_maxLine = 32768;
constexpr unsigned char scanner_endMarker = 254;

extern unsigned char scanner_inputline[];  // 1-based; [0] unused
extern int scanner_inputchar;
extern int scanner_linenum;
extern int scanner_filenum;
extern bool scanner_fileInput;
extern FileName *fileNames;  // [1..maxFiles]
extern int nFiles;

// The scanner module: file table, token table and patterns, all empty.
void scanner();
// An input line longer than scanner_maxLine: fatal.
[[noreturn]] void scanner_lineTooLong();
void scanner_openFile(const std::string &source);
void scanner_getInputLine();
void scanner_closeFile();
void scanner_emptyWindow();
void scanner_compactWindow(int p);
