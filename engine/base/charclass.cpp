// Character classes: the 256-entry tables that say which bytes are digits,
// letters, identifier characters, spaces, and where the printer spaces.
#include "charclass.h"
#include <cstring>

// Classifies a byte by one table lookup, with the byte value as the index. The build step assigns
// every entry of these tables, so it has to come first: running it again discards the characters a
// program added and the line-end setting. The later steps only change single entries.
bool digitP[256], alphaP[256], alphaidP[256], idP[256], upperP[256], upperidP[256], lowerP[256],
    loweridP[256], specialP[256], repeaterP[256], optionalP[256], spaceP[256], spaceBeforeP[256],
    spaceAfterP[256];
unsigned char uppercase[256], lowercase[256];

void charclass_build() {
    for (int c = 0; c < 256; c++) {
        bool digit = c >= '0' && c <= '9', upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
        bool alpha = upper || lower;
        digitP[c] = digit;
        alphaP[c] = alpha;
        alphaidP[c] = alpha || c == '_';
        idP[c] = alpha || c == '_' || digit;
        upperP[c] = upper;
        upperidP[c] = upper || c == '_' || digit;
        lowerP[c] = lower;
        loweridP[c] = lower || c == '_' || digit;
        // strchr also finds the terminating zero of its string, so byte 0 has to be excluded by
        // hand.
        specialP[c] = c != 0 && strchr("!#$%&*+,-./:<=>?@^_`|~", c) != nullptr;
        repeaterP[c] = c == '*' || c == '+';
        optionalP[c] = c == '*' || c == '?';
        spaceP[c] = c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
        spaceBeforeP[c] = !(c == 9 || c == 10 || c == 13 || c == 32 || (c != 0 && strchr("),.;]}", c)));
        spaceAfterP[c] = !(c == 9 || c == 10 || c == 13 || c == 32 || (c != 0 && strchr("(.[{", c)));
        // ASCII cases lie 32 apart, so 'a' (97) maps to 'A' (65); other bytes map to themselves.
        uppercase[c] = static_cast<unsigned char>(lower ? c - 32 : c);
        lowercase[c] = static_cast<unsigned char>(upper ? c + 32 : c);
    }
}

unsigned char stringlitEscapeChar = 92, charlitEscapeChar = 92;

void charclass_addIdChars(const std::string &chars) {
    // The unsigned loop variable keeps bytes above 127 from becoming negative indices. alphaP,
    // upperP and lowerP stay unchanged.
    for (unsigned char c : chars) idP[c] = alphaidP[c] = loweridP[c] = upperidP[c] = spaceAfterP[c] = true;
}

void charclass_addSpaceChars(const std::string &chars) {
    for (unsigned char c : chars) spaceP[c] = true;
}

void charclass_setLineEndsSpace(bool on) { spaceP['\n'] = spaceP['\r'] = on; }
