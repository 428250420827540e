// Builder diagnostics: collected in report order, printed one per line.
#include "diagnostics.h"
#include <algorithm>
#include <cstdio>

// Collects mistakes for the whole builder in one shared list: diag_report appends to it, diag_stop
// and diag_stopIfAny throw BuildFailed, and diag_print sorts the list, prints it and empties it.
std::vector<Diagnostic> diagnostics;

SourcePos TextMap::at(size_t offset) const {
    SourcePos p;
    for (const Piece &piece : pieces) {
        // Stopping here relies on pieces being in ascending offset order.
        if (piece.offset > offset) break;
        p = piece.pos;
        // A piece at offset 10 and column 5 puts offset 13 at column 8; an unknown column stays 0.
        if (p.column > 0) p.column += static_cast<int>(offset - piece.offset);
    }
    return p;
}

void diag_report(const std::string &file, SourcePos pos, const std::string &message) {
    diagnostics.push_back({file, pos, message});
}

void diag_stop() { throw BuildFailed{}; }

void diag_stopIfAny() {
    if (!diagnostics.empty()) diag_stop();
}

std::string diag_format(const Diagnostic &d) {
    std::string s = d.file;
    if (d.pos.line > 0) s.append(":").append(std::to_string(d.pos.line));
    if (d.pos.line > 0 && d.pos.column > 0) s.append(":").append(std::to_string(d.pos.column));
    return s.append(": ").append(d.message);
}

void diag_sort() {
    // In the order of the file; those without a place last.
    std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const Diagnostic &a, const Diagnostic &b) {
        auto key = [](const Diagnostic &d) {
            // An unknown line sorts as 1 << 30, after real line numbers.
            return std::make_pair(d.pos.line > 0 ? d.pos.line : 1 << 30, d.pos.column);
        };
        return key(a) < key(b);
    });
}

void diag_print() {
    diag_sort();
    for (const Diagnostic &d : diagnostics) fprintf(stderr, "%s\n", diag_format(d).c_str());
    fflush(stderr);
    diagnostics.clear();
}
