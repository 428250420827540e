// Token pattern compiler: escape letters become class codes, "#" complements,
// brackets and parentheses carry their content length in one count byte.
#include "patterncompiler.h"
#include <cstring>
#include "../engine/trees/predefined.h"
#include "../engine/scanner/patterns.h"
#include "../engine/base/charclass.h"

namespace {

// These three tables run in parallel: a letter's position picks its code and its complement. "d"
// at position 0 gives pcDigit or pcNotDigit. A new letter needs an entry at the same position in
// all three.
const char escapeLetters[] = "dauiAIbjscnrt";
const unsigned char escapeCodes[] = {pcDigit, pcLetter, pcIdStart, pcIdChar, pcUpper, pcUpperId, pcLower,
                                     pcLowerId, pcSpecial, pcAny, pcNewline, pcReturn, pcTab};
// The 0 belongs to "c", the any-byte class, and escaped turns it into an error.
const unsigned char complementCodes[] = {pcNotDigit, pcNotLetter, pcNotIdStart, pcNotIdChar, pcNotUpper, pcNotUpperId,
                                         pcNotLower, pcNotLowerId, pcNotSpecial, 0, pcNotNewline, pcNotReturn, pcNotTab};

struct Compiler {
    // Held by reference, so the source text must outlive the Compiler. pos moves forward through
    // it, and a non-empty error ends the loops at each nesting level.
    const std::string &s;
    size_t pos = 0;
    std::string error;

    // Compile elements until the closing byte (0 = end of text).
    std::string sequence(char closing) {
        // Nesting works by recursion: element calls bracketed for an opening bracket, and
        // bracketed calls back here with the closing byte to stop at. Just the outermost call,
        // with closing 0, may reach the end of the text without an error.
        std::string out;
        while (error.empty()) {
            if (pos >= s.size()) {
                if (closing) error = std::string("missing '") + closing + "'";
                return out;
            }
            char c = s[pos];
            if (closing && c == closing) {
                pos++;
                return out;
            }
            out += element();
        }
        return out;
    }

    std::string bracketed(unsigned char open, char closing, char closeByte) {
        std::string content = sequence(closing);
        // The length goes into one byte, so longer content cannot be coded. "[ab]" becomes
        // pcClass, 2, "a", "b", "]".
        if (content.size() > 255) error = "bracketed content longer than 255 bytes";
        std::string out;
        out += static_cast<char>(open);
        out += static_cast<char>(content.size());
        out += content;
        out += closeByte;
        return out;
    }

    std::string element() {
        char c = s[pos++];
        if (c == '\\') return escaped(false);
        if (c == '#') {
            // A "#" at the very end has nothing to complement and stands for itself.
            if (pos >= s.size()) return "#";
            char n = s[pos];
            if (n == '[') {
                pos++;
                return bracketed(pcNotClass, ']', ']');
            }
            if (n == '(') {
                pos++;
                return bracketed(pcNotGroup, ')', ')');
            }
            // "#\d" complements a class and "#\:" gives the negative lookahead. With any other
            // letter the "#" applies to the backslash itself: "#\q" is "not a backslash" followed
            // by a plain "q".
            if (n == '\\' && pos + 1 < s.size() && (strchr(escapeLetters, s[pos + 1]) || s[pos + 1] == ':')) {
                pos++;
                return escaped(true);
            }
            pos++;
            return std::string(1, static_cast<char>(pcNotLiteral)) + n;
        }
        if (c == '[') return bracketed(pcClass, ']', ']');
        if (c == '(') return bracketed(pcGroup, ')', ')');
        return std::string(1, c);
    }

    std::string escaped(bool complement) {
        if (pos >= s.size()) {
            error = "pattern ends with a backslash";
            return "";
        }
        char e = s[pos++];
        if (e == ':') return std::string(1, static_cast<char>(complement ? pcNotLookahead : pcLookahead));
        const char *at = e ? strchr(escapeLetters, e) : nullptr;
        if (at) {
            unsigned char code = (complement ? complementCodes : escapeCodes)[at - escapeLetters];
            if (code == 0) error = "the any-byte code has no complement";
            return std::string(1, static_cast<char>(code));
        }
        // A letter without a class code is taken literally, so "\[" gives pcLiteral and "[" and
        // opens no class.
        return std::string(1, static_cast<char>(pcLiteral)) + e;
    }
};

using Bytes = std::bitset<256>;

Bytes classBytes(const bool cls[256], bool complement) {
    Bytes b;
    // Starts at 1 so that byte 0 is left out of a complemented class as well.
    for (int x = 1; x < 256; x++)
        if (cls[x] != complement) b.set(static_cast<size_t>(x));
    return b;
}

Bytes firstOf(const unsigned char *p, int first, int last, bool &canBeEmpty);

// Bytes one attempt of the element at e can begin with; empty: it can succeed consuming nothing.
Bytes elementFirst(const unsigned char *p, int e, bool &empty) {
    empty = false;
    unsigned char c = p[e];
    Bytes all;
    all.set();
    all.reset(0);
    switch (c) {
    case pcLiteral: return Bytes().set(p[e + 1]);
    case pcNotLiteral: return Bytes(all).reset(p[e + 1]);
    case pcTab: return Bytes().set(9);
    case pcNewline: return Bytes().set(10);
    case pcReturn: return Bytes().set(13);
    case pcDigit: return classBytes(digitP, false);
    case pcLetter: return classBytes(alphaP, false);
    case pcIdStart: return classBytes(alphaidP, false);
    case pcIdChar: return classBytes(idP, false);
    case pcUpper: return classBytes(upperP, false);
    case pcUpperId: return classBytes(upperidP, false);
    case pcLower: return classBytes(lowerP, false);
    case pcLowerId: return classBytes(loweridP, false);
    case pcSpecial: return classBytes(specialP, false);
    case pcAny: return all;
    case pcNotDigit: return classBytes(digitP, true);
    case pcNotLetter: return classBytes(alphaP, true);
    case pcNotIdStart: return classBytes(alphaidP, true);
    case pcNotIdChar: return classBytes(idP, true);
    case pcNotUpper: return classBytes(upperP, true);
    case pcNotUpperId: return classBytes(upperidP, true);
    case pcNotLower: return classBytes(lowerP, true);
    case pcNotLowerId: return classBytes(loweridP, true);
    case pcNotSpecial: return classBytes(specialP, true);
    case pcNotTab: return Bytes(all).reset(9);
    case pcNotNewline: return Bytes(all).reset(10);
    case pcNotReturn: return Bytes(all).reset(13);
    // The content begins after the opening code and the count byte. With e at 1 and a count of 2,
    // it covers positions 3 to 4.
    case pcGroup: return firstOf(p, e + 2, e + 1 + p[e + 1], empty);
    case pcClass: {
        Bytes b;
        int m = e + 2, last = e + 1 + p[e + 1];
        while (m <= last) {
            // A member of a class is an element plus the repeater that may follow it. The members
            // are alternatives, so the result joins the first bytes of all of them, and the class
            // can be empty as soon as one member can.
            int end = m + scanner_patternExtent(p, m) - 1;
            if (end + 1 <= last && repeaterP[p[end + 1]]) end++;
            bool memberEmpty;
            b |= firstOf(p, m, end, memberEmpty);
            empty = empty || memberEmpty;
            m = end + 1;
        }
        return b;
    }
    case pcNotClass:
    case pcNotGroup: return all;  // a complement consumes any byte the content does not match
    default: return Bytes().set(c);
    }
}

// Adds up first bytes from left to right until an element must consume something. For "\d*a" the
// digits are added, the star lets the walk go on, "a" is added and the walk stops with canBeEmpty
// false.
Bytes firstOf(const unsigned char *p, int first, int last, bool &canBeEmpty) {
    Bytes acc;
    int e = first;
    while (e <= last) {
        if (p[e] == pcLookahead || p[e] == pcNotLookahead) {
            bool restEmpty;
            // Everything after the lookahead code is the text looked at, and it consumes nothing,
            // so the sequence can be empty. A negative lookahead gives no usable limit, so it
            // allows every byte but 0.
            Bytes rest = firstOf(p, e + 1, last, restEmpty);
            if (p[e] == pcLookahead) acc |= rest;
            else acc.set().reset(0);
            canBeEmpty = true;
            return acc;
        }
        int extent = scanner_patternExtent(p, e);
        // May read one position past last: the closing byte inside brackets, or the zero padding
        // that patternFirstBytes adds at the end of the text.
        unsigned char op = p[e + extent];
        bool empty;
        acc |= elementFirst(p, e, empty);
        bool optional = op == '*' || op == '?';
        e += extent + ((op == '*' || op == '?' || op == '+') ? 1 : 0);
        if (!optional && !empty) {
            canBeEmpty = false;
            return acc;
        }
    }
    canBeEmpty = true;
    return acc;
}

}  // namespace

std::string compilePattern(const std::string &source, std::string &message) {
    Compiler c{source, 0, std::string()};
    std::string out = c.sequence(0);
    // TokenPattern is filled from this result in buildTokenDefinitions without a further length
    // check, so the limit has to hold here.
    if (out.size() > 255) c.error = "coded pattern longer than 255 bytes";
    message = c.error;
    return c.error.empty() ? out : std::string();
}

std::bitset<256> patternFirstBytes(const std::string &coded) {
    std::string padded = " " + coded + std::string(4, '\0');  // 1-based, with room to read an operator
    bool empty;
    return firstOf(reinterpret_cast<const unsigned char *>(padded.data()), 1, static_cast<int>(coded.size()), empty);
}
