// Token patterns: a greedy, left-to-right interpreter of the coded form. An
// element takes as much as it can; nothing is ever given back to an earlier one.
#include "patterns.h"
#include "input.h"
#include "../base/kinds.h"
#include "../base/limits.h"
#include "../trees/predefined.h"
#include "../base/charclass.h"

// Tests whether a coded pattern matches the text at scanner_inputchar, and holds the tables from
// which the tokenizer picks patterns by first byte. scanner_scanToken walks the elements in order
// and hands one repetition at a time to attempt, which calls back into scanner_scanToken for
// groups and class members, so nested patterns recurse. The read position and scanner_linenum are
// shared state: a match leaves both after the matched text, a failure puts both back.
TokenPattern tokenPatterns[maxPatterns + 1];
int nPatterns = 0;
int patternIndex[256];
int patternLink[maxPatternLinks + 1];
int nPatternLinks = 0;
int nextUserTokenKind = kindUsertoken1;

namespace {

// One attempt of a single-byte element on byte b.
bool byteMatches(const unsigned char *p, int e, unsigned char b) {
    unsigned char c = p[e];
    switch (c) {
    case pcLiteral: return b == p[e + 1];
    // The negated codes reject NUL, which ends the window's text, so a repeated one stops there
    // instead of running on.
    case pcNotLiteral: return b != p[e + 1] && b != 0;
    case pcTab: return b == 9;
    case pcNewline: return b == 10;
    case pcReturn: return b == 13;
    case pcDigit: return digitP[b];
    case pcLetter: return alphaP[b];
    case pcIdStart: return alphaidP[b];
    case pcIdChar: return idP[b];
    case pcUpper: return upperP[b];
    case pcUpperId: return upperidP[b];
    case pcLower: return lowerP[b];
    case pcLowerId: return loweridP[b];
    case pcSpecial: return specialP[b];
    case pcAny: return b != 0;
    case pcNotDigit: return b && !digitP[b];
    case pcNotLetter: return b && !alphaP[b];
    case pcNotIdStart: return b && !alphaidP[b];
    case pcNotIdChar: return b && !idP[b];
    case pcNotUpper: return b && !upperP[b];
    case pcNotUpperId: return b && !upperidP[b];
    case pcNotLower: return b && !lowerP[b];
    case pcNotLowerId: return b && !loweridP[b];
    case pcNotSpecial: return b && !specialP[b];
    case pcNotTab: return b && b != 9;
    case pcNotNewline: return b && b != 10;
    case pcNotReturn: return b && b != 13;
    default: return b == c;
    }
}

inline void consume() {
    if (scanner_inputline[scanner_inputchar] == '\n') scanner_linenum++;
    scanner_inputchar++;
}

// Try the members of a class's content [first, last] in order; true when one matches.
bool anyMember(const unsigned char *p, int first, int last) {
    int m = first;
    while (m <= last) {
        int end = m + scanner_patternExtent(p, m) - 1;
        // A repeater belongs to the member before it: in the content 172 '+' 92 '_' the first
        // member is bytes 1 to 2, the second 3 to 4. The first member that matches wins, even if a
        // later one would take more.
        if (end + 1 <= last && repeaterP[p[end + 1]]) end++;
        if (scanner_scanToken(p, m, end)) return true;
        m = end + 1;
    }
    return false;
}

// One attempt of the element at e; sets moved when the read position advanced.
bool attempt(const unsigned char *p, int e, bool &moved) {
    int start = scanner_inputchar, lines = scanner_linenum;
    unsigned char c = p[e];
    bool ok;
    if (c == pcClass) {
        ok = anyMember(p, e + 2, e + 1 + p[e + 1]);
    } else if (c == pcGroup) {
        ok = scanner_scanToken(p, e + 2, e + 1 + p[e + 1]);
    } else if (c == pcNotClass || c == pcNotGroup) {
        bool inner = c == pcNotClass ? anyMember(p, e + 2, e + 1 + p[e + 1])
                                     : scanner_scanToken(p, e + 2, e + 1 + p[e + 1]);
        // The inner test may have moved ahead, but a negated class or group takes exactly one
        // byte, so position and line go back first.
        scanner_inputchar = start;
        scanner_linenum = lines;
        ok = !inner && scanner_inputline[start] != 0;
        if (ok) consume();
    } else {
        ok = byteMatches(p, e, scanner_inputline[scanner_inputchar]);
        if (ok) consume();
    }
    moved = scanner_inputchar != start;
    return ok;
}

}  // namespace

void scanner_initializePatterns() {
    nPatterns = nPatternLinks = 0;
    nextUserTokenKind = kindUsertoken1;
}

int scanner_patternExtent(const unsigned char *p, int e) {
    switch (p[e]) {
    case pcLiteral:
    case pcNotLiteral: return 2;
    case pcClass:
    case pcNotClass:
    case pcGroup:
    // The code and length bytes stand before the body and one closing byte after it: a body of 3
    // bytes gives an extent of 6.
    case pcNotGroup: return 3 + p[e + 1];
    default: return 1;
    }
}

bool scanner_scanToken(const unsigned char *p, int first, int last) {
    int P0 = scanner_inputchar, L0 = scanner_linenum;
    int e = first;
    while (e <= last) {
        unsigned char c = p[e];
        if (c == pcLookahead || c == pcNotLookahead) {
            int P = scanner_inputchar, L = scanner_linenum;
            // The lookahead covers the remaining elements up to last, so the pattern is decided
            // here: the text they match is tested but left unread.
            bool rest = scanner_scanToken(p, e + 1, last);
            scanner_inputchar = P;
            scanner_linenum = L;
            if (rest == (c == pcLookahead)) return true;
            scanner_inputchar = P0;
            scanner_linenum = L0;
            return false;
        }
        int extent = scanner_patternExtent(p, e);
        unsigned char op = p[e + extent];
        bool repeat = op == '*' || op == '+';
        bool moved = false;
        bool matched = attempt(p, e, moved);
        if (matched && repeat) {
            // Classes and groups stop repeating after an attempt that did not move.
            bool compound = c == pcClass || c == pcGroup;
            // A failed attempt leaves the position where it was, so the loop ends just after the
            // last repetition that matched.
            while (!(compound && !moved) && attempt(p, e, moved)) {
            }
        }
        // Both accept zero matches, so the result of the attempt is not looked at.
        if (op == '*' || op == '?') {
            e += extent + 1;
            continue;
        }
        e += extent + (op == '+' ? 1 : 0);
        if (!matched) {
            scanner_inputchar = P0;
            scanner_linenum = L0;
            return false;
        }
    }
    return true;
}
