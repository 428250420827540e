// The image builder's token pattern compiler: source notation to the coded
// bytes the matcher reads, and the notation errors it rejects.
#include <gtest/gtest.h>
#include <bitset>
#include <cstring>
#include <string>
#include <vector>
#include "engine/base/charclass.h"
#include "engine/trees/predefined.h"
#include "engine/scanner/input.h"
#include "engine/scanner/patterns.h"
#include "imagebuild/patterncompiler.h"

namespace {

std::vector<int> coded(const std::string &source) {
    std::string message;
    std::string out = compilePattern(source, message);
    EXPECT_EQ(message, "") << "compiling " << source;
    std::vector<int> v;
    for (unsigned char c : out) v.push_back(c);
    return v;
}

TEST(PatternCompiler, WorkedExamples) {
    EXPECT_EQ(coded("\\d+(.\\d+)?([eE][+-]?\\d+)?"),
              (std::vector<int>{172, 43, 40, 3, 46, 172, 43, 41, 63, 40, 13, 91, 2,
                                101, 69, 93, 91, 2, 43, 45, 93, 63, 172, 43, 41, 63}));
    EXPECT_EQ(coded("\"[(\\\\\\c)#\"]*\""),
              (std::vector<int>{34, 91, 8, 40, 3, 92, 92, 180, 41, 35, 34, 93, 42, 34}));
}

TEST(PatternCompiler, Notation) {
    struct Case {
        const char *source;
        std::vector<int> bytes;
    } cases[] = {
        // escape letters d a u i A I b j s c n r t
        {"\\d\\a\\u\\i\\A\\I\\b\\j\\s\\c\\n\\r\\t", {172, 173, 181, 174, 175, 176, 177, 178, 179, 180, 171, 182, 170}},
        // their complements; the any-byte code has none
        {"#\\d#\\a#\\u#\\i#\\A#\\I#\\b#\\j#\\s#\\n#\\r#\\t", {183, 184, 204, 188, 189, 190, 191, 192, 202, 205, 207, 206}},
        {"#[ab]", {218, 2, 'a', 'b', ']'}},
        {"#(ab)", {219, 2, 'a', 'b', ')'}},
        {"a\\:b", {'a', 220, 'b'}},
        {"a#\\:b", {'a', 221, 'b'}},
        {"#x", {'#', 'x'}},
        {"#\"", {'#', '"'}},
        {"\\*\\\\\\#\\[", {92, '*', 92, 92, 92, '#', 92, '['}},
        {"[x|X][m|M]", {91, 3, 'x', '|', 'X', 93, 91, 3, 'm', '|', 'M', 93}},
        {"\\[^#]*\\]", {92, '[', '^', '#', ']', '*', 92, ']'}},
        {"([a(b)c])+", {40, 9, 91, 6, 'a', 40, 1, 'b', 41, 'c', 93, 41, '+'}},
        {"a?b*c+", {'a', '?', 'b', '*', 'c', '+'}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(coded(c.source), c.bytes);
    }
}

TEST(PatternCompiler, RejectsBadNotation) {
    const std::string cases[] = {
        "#\\c",                     // any byte has no complement
        "(ab",                      // group never closed
        "[ab",                      // class never closed
        "ab\\",                     // nothing after the backslash
        "[" + std::string(256, 'a') + "]",  // content over 255 bytes
        std::string(256, 'a'),      // coded pattern over 255 bytes
    };
    for (const std::string &source : cases) {
        SCOPED_TRACE(source.substr(0, 20));
        std::string message;
        EXPECT_EQ(compilePattern(source, message), "");
        EXPECT_NE(message, "");
    }
}

// What the compiler writes, the matcher reads: the compiled worked examples
// behave as the hand-coded ones.
TEST(PatternCompiler, CompiledPatternsMatch) {
    charclass_build();
    struct Case {
        const char *source, *input;
        int consumed;
    } cases[] = {
        {"\\d+(.\\d+)?([eE][+-]?\\d+)?", "12.5e", 4},
        {"\"[(\\\\\\c)#\"]*\"", "\"a\\\"b\"c", 6},
        {"0[xX][\\dabcdefABCDEF]+([pP][+-]?\\d+)?[lLfFdD]?", "0x1fL;", 5},
        {"[\\a_:][\\a\\d.-_:]*", "a.b-c_d:e f", 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        std::string message;
        std::string p(1, ' ');  // 1-based, with room to read an operator after the end
        p += compilePattern(c.source, message);
        p += std::string(2, '\0');
        size_t n = strlen(c.input);
        memcpy(scanner_inputline + 1, c.input, n + 1);
        scanner_inputchar = 1;
        scanner_linenum = 1;
        EXPECT_TRUE(scanner_scanToken(reinterpret_cast<const unsigned char *>(p.data()), 1,
                                      static_cast<int>(p.size()) - 3));
        EXPECT_EQ(scanner_inputchar, 1 + c.consumed);
    }
}

}  // namespace
