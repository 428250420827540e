// Builder diagnostics: every mistake the builder finds becomes one message
// "file:line:column: text"; the build stops at the end of the step that found it.
#pragma once
#include <string>
#include <vector>

struct SourcePos {
    int line = 0, column = 0;  // 1-based; 0 = unknown
};

// Where the characters of a rule text came from: piece k covers the text from
// its offset up to the next piece's offset and starts at its source position.
struct TextMap {
    struct Piece {
        size_t offset;
        SourcePos pos;
    };
    std::vector<Piece> pieces;
    SourcePos at(size_t offset) const;
};

struct Diagnostic {
    std::string file;
    SourcePos pos;
    std::string message;
};

// Thrown when the build cannot go on; the diagnostics say why.
struct BuildFailed {};

extern std::vector<Diagnostic> diagnostics;

void diag_report(const std::string &file, SourcePos pos, const std::string &message);
[[noreturn]] void diag_stop();
// Throws BuildFailed when anything was reported.
void diag_stopIfAny();
std::string diag_format(const Diagnostic &d);
// Puts the diagnostics in the order of the file, those without a place last.
void diag_sort();
// Writes every diagnostic to standard error in that order, one line each, and forgets them.
void diag_print();
