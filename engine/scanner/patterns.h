// Token patterns: the coded pattern language, the pattern tables filled by the
// program image, and the greedy non-backtracking matcher.
#pragma once
#include <cstdint>

struct TokenPattern {
    uint8_t kind;           // token kind the pattern produces
    uint32_t name;          // identifier of the kind's name
    unsigned char pattern[258];  // coded form at [1..length], NUL after it; [0] unused
    int length;
    int link;               // carried by the image, never read
};

extern TokenPattern tokenPatterns[];  // [1..64]
extern int nPatterns;
extern int patternIndex[256];         // first patternLink entry per first byte, 0 = none
extern int patternLink[];             // [1..1600], runs ended by 0
extern int nPatternLinks;
extern int nextUserTokenKind;

// Codes of the coded form. Four take operands: a literal byte and any byte
// but one are followed by that byte; a class (its member elements) and a
// group (its elements, matched in sequence) by the length of their body.
enum PatternCode : unsigned char {
    pcLiteral = 92, pcNotLiteral = 35, pcClass = 91, pcGroup = 40,
    pcTab = 170, pcNewline = 171, pcDigit = 172, pcLetter = 173, pcIdChar = 174,
    pcUpper = 175, pcUpperId = 176, pcLower = 177, pcLowerId = 178, pcSpecial = 179,
    pcAny = 180, pcIdStart = 181, pcReturn = 182,
    pcNotDigit = 183, pcNotLetter = 184, pcNotIdChar = 188, pcNotUpper = 189,
    pcNotUpperId = 190, pcNotLower = 191, pcNotLowerId = 192, pcNotSpecial = 202,
    pcNotIdStart = 204, pcNotNewline = 205, pcNotTab = 206, pcNotReturn = 207,
    pcNotClass = 218, pcNotGroup = 219, pcLookahead = 220, pcNotLookahead = 221
};

// No patterns: the program image brings them.
void scanner_initializePatterns();
// The number of bytes of the element that starts at p[e].
int scanner_patternExtent(const unsigned char *p, int e);
// Test pattern bytes first..last (1-based, inclusive) at the read position.
bool scanner_scanToken(const unsigned char *pattern, int first, int last);
