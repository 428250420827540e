// The coded token-pattern matcher scanner_scanToken: greedy elements without
// give-back, classes, groups, complements, lookahead and position/line restore.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/base/charclass.h"
#include "engine/trees/predefined.h"
#include "engine/scanner/input.h"
#include "engine/scanner/patterns.h"

namespace {

constexpr int D = pcDigit, C = pcAny, NL = pcNewline;

// The predefined number and stringlit patterns in their coded form.
const std::vector<int> numberCoded = {172, 43, 40, 3, 46, 172, 43, 41, 63, 40, 13, 91, 2,
                                      101, 69, 93, 91, 2, 43, 45, 93, 63, 172, 43, 41, 63};
const std::vector<int> stringlitCoded = {34, 91, 8, 40, 3, 92, 92, 180, 41, 35, 34, 93, 42, 34};

class ScanToken : public ::testing::Test {
protected:
    static void SetUpTestSuite() { charclass_build(); }

    // Puts text at window position 1 with its NUL, and poison after the NUL so
    // that reading past the end of the content shows as extra consumed bytes.
    static void window(const std::string &text) {
        memcpy(scanner_inputline + 1, text.data(), text.size());
        scanner_inputline[1 + text.size()] = 0;
        memset(scanner_inputline + 2 + text.size(), 'z', 16);
        scanner_inputline[18 + text.size()] = 0;
        scanner_inputchar = 1;
        scanner_linenum = 7;
    }

    // Runs the coded pattern (1-based, NUL after it) over its whole length.
    static bool scan(const std::vector<int> &coded) {
        std::vector<unsigned char> p(coded.size() + 2, 0);
        for (size_t i = 0; i < coded.size(); i++) p[i + 1] = static_cast<unsigned char>(coded[i]);
        return scanner_scanToken(p.data(), 1, static_cast<int>(coded.size()));
    }
};

struct MatchCase {
    const char *what;
    std::vector<int> coded;
    std::string input;
    int consumed;  // -1: the pattern fails
    int newlines;  // newline bytes inside the consumed text
};

TEST_F(ScanToken, TableOfMatches) {
    const MatchCase cases[] = {
        // the worked examples
        {"number stops before an exponent without digits", numberCoded, "12.5e", 4, 0},
        {"number leaves a trailing full stop", numberCoded, "12.", 2, 0},
        {"number with a signed exponent", numberCoded, "12.5E-7x", 7, 0},
        {"number needs a leading digit", numberCoded, ".5", -1, 0},
        {"stringlit with an escaped quote", stringlitCoded, "\"ab\\\"c\" d", 7, 0},
        {"stringlit over a line end", stringlitCoded, "\"a\nb\" x", 5, 1},
        {"unterminated stringlit over lines fails as a whole", stringlitCoded, "\"ab\ncd\nef", -1, 0},
        // greedy, no give-back
        {"a repeated element keeps what it took", {'a', '*', 'a'}, "aaa", -1, 0},
        {"digits+ then a digit never matches", {D, '+', D}, "123", -1, 0},
        // optional elements
        {"absent '?' element, next tried at the same place", {'a', '?', 'b'}, "b", 1, 0},
        {"present '?' element", {'a', '?', 'b'}, "ab", 2, 0},
        {"absent '*' element", {'a', '*', 'b'}, "b", 1, 0},
        {"'+' needs one", {'a', '+', 'b'}, "b", -1, 0},
        {"an undone optional group gives back its line ends", {'(', 3, NL, NL, 'x', ')', '?', NL}, "\n\nz", 1, 1},
        // classes: a member owns the '*' or '+' after it
        {"[a*b]: a* matches empty, so b is never tried", {'[', 3, 'a', '*', 'b', ']'}, "b", 0, 0},
        {"[a*b]: a* takes the run", {'[', 3, 'a', '*', 'b', ']'}, "aaab", 3, 0},
        {"[a*b]+ stops after an attempt that did not move", {'[', 3, 'a', '*', 'b', ']', '+'}, "aabx", 2, 0},
        {"[ba*]+ tries members in order each attempt", {'[', 3, 'b', 'a', '*', ']', '+'}, "bbaabx", 5, 0},
        {"a class member sees the next member's '?' as its operator", {'[', 2, 'a', '?', ']'}, "?", 0, 0},
        {"a class with no member matching fails", {'[', 2, 'a', 'b', ']'}, "c", -1, 0},
        {"[a*b]+ whose first attempt matched empty still counts", {'[', 3, 'a', '*', 'b', ']', '+'}, "x", 0, 0},
        // escapes
        {"escaped operator is a literal", {92, '*', 'a'}, "*a", 2, 0},
        {"escaped code byte is that byte, not the class", {92, D}, "\xAC", 1, 0},
        {"escaped code byte does not match the class", {92, D}, "5", -1, 0},
        {"# before a code byte excludes that byte only", {'#', D, '+'}, "5a\xAC", 2, 0},
        // complements and groups
        {"complemented class stops at an excluded byte", {pcNotClass, 2, 'x', 'y', ']', '*'}, "abyc", 2, 0},
        {"complemented class fails on an excluded byte", {pcNotClass, 1, 'x', ']'}, "x", -1, 0},
        {"complemented group consumes one byte per attempt", {pcNotGroup, 2, 'a', 'b', ')', '*'}, "aabab", 1, 0},
        {"group repeated", {'(', 2, 'a', 'b', ')', '+'}, "ababa", 4, 0},
        {"failing group restores its partial match", {'(', 2, 'a', 'b', ')', '?', 'a'}, "ac", 1, 0},
        // lookahead: the rest of the span is tested, not consumed
        {"lookahead holds", {'a', pcLookahead, 'b'}, "ab", 1, 0},
        {"a pattern that is only a lookahead consumes nothing", {pcLookahead, 'a'}, "a", 0, 0},
        {"lookahead fails", {'a', pcLookahead, 'b'}, "ac", -1, 0},
        {"lookahead does not count the tested line end", {'a', pcLookahead, NL}, "a\n", 1, 0},
        {"negative lookahead holds", {'a', pcNotLookahead, 'b'}, "ac", 1, 0},
        {"negative lookahead fails", {'a', pcNotLookahead, 'b'}, "ab", -1, 0},
        {"lookahead inside a group tests only the group's rest", {'(', 3, 'a', pcLookahead, 'b', ')', 'b', 'c'}, "abc", 3, 0},
        // line counting: any element that consumes a line end counts it
        {"line ends under any-byte", {C, '*'}, "a\n\nb", 4, 2},
        {"line ends under a complement", {'#', '"', '*'}, "\n\n\"", 2, 2},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(c.what);
        window(c.input);
        bool ok = scan(c.coded);
        if (c.consumed < 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(scanner_inputchar, 1);
            EXPECT_EQ(scanner_linenum, 7);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(scanner_inputchar, 1 + c.consumed);
            EXPECT_EQ(scanner_linenum, 7 + c.newlines);
        }
    }
}

// Each class code against every byte, with the classes written out here; the
// complement code must match exactly the other non-NUL bytes.
TEST_F(ScanToken, ClassCodesAndComplements) {
    std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", lower = "abcdefghijklmnopqrstuvwxyz", digits = "0123456789";
    struct ClassCase {
        int code, complement;
        std::string members;
    } classes[] = {
        {pcDigit, pcNotDigit, digits},
        {pcLetter, pcNotLetter, upper + lower},
        {pcIdStart, pcNotIdStart, upper + lower + "_"},
        {pcIdChar, pcNotIdChar, upper + lower + "_" + digits},
        {pcUpper, pcNotUpper, upper},
        {pcUpperId, pcNotUpperId, upper + "_" + digits},
        {pcLower, pcNotLower, lower},
        {pcLowerId, pcNotLowerId, lower + "_" + digits},
        {pcSpecial, pcNotSpecial, "!#$%&*+,-./:<=>?@^_`|~"},
        {pcTab, pcNotTab, "\t"},
        {pcNewline, pcNotNewline, "\n"},
        {pcReturn, pcNotReturn, "\r"},
    };
    for (const ClassCase &k : classes) {
        for (int b = 1; b < 256; b++) {
            SCOPED_TRACE("code " + std::to_string(k.code) + ", byte " + std::to_string(b));
            bool member = k.members.find(static_cast<char>(b)) != std::string::npos;
            window(std::string(1, static_cast<char>(b)));
            EXPECT_EQ(scan({k.code}), member);
            window(std::string(1, static_cast<char>(b)));
            EXPECT_EQ(scan({k.complement}), !member);
        }
    }
}

// The NUL that ends the window's content is consumed by nothing, so repeated
// complements and any-byte stop there.
TEST_F(ScanToken, NothingConsumesTheWindowsNul) {
    const int singles[] = {pcAny, pcNotDigit, pcNotLetter, pcNotIdStart, pcNotIdChar, pcNotUpper, pcNotUpperId,
                           pcNotLower, pcNotLowerId, pcNotSpecial, pcNotTab, pcNotNewline, pcNotReturn};
    for (int code : singles) {
        SCOPED_TRACE("code " + std::to_string(code));
        window("");
        EXPECT_FALSE(scan({code}));
        window("\x80");  // a byte in none of the classes
        EXPECT_TRUE(scan({code, '*'}));
        EXPECT_EQ(scanner_inputchar, 2);
    }
    struct Repeated {
        std::vector<int> once, repeated;
    } compound[] = {
        {{'#', '"'}, {'#', '"', '*'}},
        {{pcNotClass, 1, '"', ']'}, {pcNotClass, 1, '"', ']', '*'}},
        {{pcNotGroup, 1, '"', ')'}, {pcNotGroup, 1, '"', ')', '*'}},
        {{'[', 1, C, ']'}, {'[', 1, C, ']', '+'}},
    };
    for (const Repeated &k : compound) {
        SCOPED_TRACE("element starting with " + std::to_string(k.once[0]));
        window("");
        EXPECT_FALSE(scan(k.once));
        EXPECT_EQ(scanner_inputchar, 1);
        window("ab");
        EXPECT_TRUE(scan(k.repeated));
        EXPECT_EQ(scanner_inputchar, 3);
    }
}

}  // namespace
