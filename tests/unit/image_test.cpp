// Program images as loaded: token tables, pattern lookup runs and settings
// merged with the command line (on small images built here), the tools' coded
// patterns, and the loader's guards on damage.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "engine/trees/predefined.h"
#include "engine/scanner/patterns.h"
#include "engine/trees/trees.h"
#include "engine/unparser/printer.h"
#include "build_support.h"
#include "scan_support.h"
#include "engine/base/charclass.h"
#include "engine/transformer/rules.h"

namespace {

using scantest::freshEngine;
using scantest::imageBytes;
using scantest::loadTool;
using scantest::restore;

const char *const tools[] = {"exprdiff", "javadiff", "xmldiff", "goalstory", "story"};

// ---------------------------------------------------------------- token tables

// A small program whose image the table tests load: three compounds, two
// comment conventions, two keywords, two token kinds of its own (patterns 8
// and 9), two number patterns (the first replaces the predefined pattern 2,
// the second is pattern 10), settings and two globals.
const std::string smallProgram =
    "name \"small.Zol\"\n"
    "compounds := << <=\n"
    "comment //\n"
    "comment /* */\n"
    "keys then if\n"
    "token hex 0x[\\dabcdef]+\n"
    "token arrow ->\n"
    "token number \\d+\n"
    "token number .\\d+\n"
    "options keepComments\n"
    "width 60\n"
    "idchars \"$\"\n"
    "global Count [number]\n"
    "global Label [id]\n"
    "define program [repeat item] end\n"
    "define item [number] | [id] | [hex] | [arrow] end\n"
    "function main\n"
    "    replace [program] P [program]\n"
    "    by P\n"
    "end\n";

// The same grammar with no token definitions or settings of its own.
const std::string plainProgram =
    "define program [repeat id] end\n"
    "function main\n"
    "    replace [program] P [program]\n"
    "    by P\n"
    "end\n";

void loadSmall(const std::string &text) {
    const std::vector<unsigned char> &bytes = zoltest::builtImage(text);
    ASSERT_FALSE(bytes.empty());
    freshEngine();
    restore(bytes);
}

// A compound is found from its first byte through the first compound that
// starts with it; keywords are kept in ascending identifier order; user token
// kinds are numbered from 30 in the order of their first pattern.
TEST(Image, TokenTables) {
    loadSmall(smallProgram);
    EXPECT_EQ(zolSourceFileName, "small.Zol");
    EXPECT_EQ(nCompounds, 3);
    std::map<char, int> index;
    for (int x = 0; x < 256; x++)
        if (compoundIndex[x]) index[static_cast<char>(x)] = compoundIndex[x];
    EXPECT_EQ(index, (std::map<char, int>{{':', 1}, {'<', 2}}));
    EXPECT_STREQ(compoundTokens[3].text, "<=");
    ASSERT_EQ(nComments, 2);
    EXPECT_STREQ(identName(commentStart[1]), "//");
    EXPECT_EQ(commentEnd[1], 0u) << "an end-of-line comment has no closing text";
    EXPECT_STREQ(identName(commentEnd[2]), "*/");
    ASSERT_EQ(nKeys, 2);
    EXPECT_LT(keywordTokens[1], keywordTokens[2]);
    EXPECT_TRUE(keyP(ident_lookup("then")) && keyP(ident_lookup("if")));
    EXPECT_EQ(nPatterns, 10);
    EXPECT_EQ(nextUserTokenKind, 32);
    EXPECT_STREQ(identName(kindName[30]), "hex");
    EXPECT_STREQ(identName(kindName[31]), "arrow");
    EXPECT_EQ(tokenPatterns[2].length, 2) << "the program's \\d+ (coded in two bytes) replaces the predefined pattern";
    EXPECT_EQ(tokenPatterns[10].kind, kindNumber) << "a second pattern of a predefined kind comes after the program's";
}

struct CodedCase {
    const char *tool;
    int number, kind;
    const char *name;
    std::vector<int> coded;
};

TEST(Image, CodedPatterns) {
    const std::vector<int> number = {172, 43, 40, 3, 46, 172, 43, 41, 63, 40, 13, 91, 2,
                                     101, 69, 93, 91, 2, 43, 45, 93, 63, 172, 43, 41, 63};
    const std::vector<int> stringlit = {34, 91, 8, 40, 3, 92, 92, 180, 41, 35, 34, 93, 42, 34};
    const CodedCase cases[] = {
        {"exprdiff", 2, 20, "number", number},
        {"xmldiff", 2, 20, "number", number},
        {"story", 2, 20, "number", number},
        {"goalstory", 2, 20, "number", number},
        {"exprdiff", 3, 12, "stringlit", stringlit},
        {"javadiff", 3, 12, "stringlit", stringlit},
        {"xmldiff", 3, 12, "stringlit", stringlit},
        {"story", 3, 12, "stringlit", stringlit},
        {"javadiff", 2, 20, "number", {172, 43, 91, 2, 'l', 'L', 93, 63}},
        {"javadiff", 5, 26, "space", {91, 3, ' ', 170, 12, 93, 43}},
        {"javadiff", 9, 27, "newline", {13, 171}},
        {"exprdiff", 1, 15, "id", {91, 2, '$', 181, 93, 91, 2, '$', 174, 93, 42}},
        {"exprdiff", 8, 30, "bool", {'t', 'r', 'u', 'e'}},
        {"xmldiff", 13, 34, "regexp", {92, '[', '^', '#', ']', '*', 92, ']'}},
        {"story", 9, 31, "DEPENDS", {'=', '=', '>'}},
    };
    for (const CodedCase &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " pattern " + std::to_string(c.number));
        loadTool(c.tool);
        const TokenPattern &p = tokenPatterns[c.number];
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_STREQ(identName(p.name), c.name);
        ASSERT_EQ(p.length, static_cast<int>(c.coded.size()));
        std::vector<int> bytes(p.pattern + 1, p.pattern + 1 + p.length);
        EXPECT_EQ(bytes, c.coded);
        EXPECT_EQ(p.pattern[p.length + 1], 0);
    }
}

// The image fills the tables from tree and kid 256 on; what start-up made
// below that stays as it was.
TEST(Image, StartUpTreesAndKidsStayUntouched) {
    for (const char *tool : tools) {
        SCOPED_TRACE(tool);
        freshEngine();
        std::vector<unsigned char> treesBefore(reinterpret_cast<unsigned char *>(&trees[1]),
                                               reinterpret_cast<unsigned char *>(&trees[256]));
        std::vector<int32_t> kidsBefore(&kids[1], &kids[256]);
        restore(imageBytes(tool));
        EXPECT_EQ(startSpecTreeCount, 256);
        EXPECT_EQ(startSpecKidCount, 256);
        EXPECT_TRUE(std::equal(treesBefore.begin(), treesBefore.end(), reinterpret_cast<unsigned char *>(&trees[1])));
        EXPECT_TRUE(std::equal(kidsBefore.begin(), kidsBefore.end(), &kids[1]));
    }
    loadTool("story");  // a single rule besides the 60 built-in functions
    EXPECT_EQ(ruleCount, 61);
    EXPECT_EQ(mainRule, 61);
}

// ---------------------------------------------------------------- lookup runs

std::vector<int> runOf(int x) {
    std::vector<int> run;
    if (patternIndex[x] == 0) return run;
    for (int l = patternIndex[x]; l <= nPatternLinks && patternLink[l] != 0; l++) run.push_back(patternLink[l]);
    return run;
}

// Each byte's run lists the patterns that can start with it, the program's own
// (8 on) before the predefined ones; a run ends with 0, and a byte whose run
// equals the one of the byte below shares it.
TEST(Image, PatternLookupRuns) {
    loadSmall(smallProgram);
    const struct {
        char byte;
        std::vector<int> run;
    } cases[] = {
        {'0', {8, 2}},   // hex before number
        {'1', {2}},      {'9', {2}},
        {'.', {10}},     // the second number pattern
        {'-', {9}},      {'a', {1}}, {'Z', {1}}, {'$', {1}}, {'_', {1}},
        {'"', {3, 7}},   // stringlit, and ignore's text starts with a quote
        {'\'', {4}},     {' ', {5}}, {'\t', {5}}, {'\n', {6}},
        {'+', {}},       {'\x80', {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("byte ") + c.byte);
        EXPECT_EQ(runOf(static_cast<unsigned char>(c.byte)), c.run);
    }
    for (int x = 0; x < 256; x++) {
        if (patternIndex[x] == 0) continue;
        SCOPED_TRACE("byte " + std::to_string(x));
        int end = patternIndex[x];
        while (end <= nPatternLinks && patternLink[end] != 0) end++;
        EXPECT_LE(end, nPatternLinks) << "run without its closing 0";
        if (x > 0 && runOf(x) == runOf(x - 1)) {
            EXPECT_EQ(patternIndex[x], patternIndex[x - 1]);
        }
    }
    EXPECT_EQ(patternIndex['2'], patternIndex['1']);
    EXPECT_NE(patternIndex['1'], patternIndex['0']);
}

// ---------------------------------------------------------------- settings

// The image's flags join the command line's; its width and indentation step
// apply unless the command line gave its own, which loading leaves as it was.
TEST(Image, SettingsAndTheCommandLine) {
    struct Case {
        const std::string *program;
        const char *width;  // the -w argument, nullptr: none
        int expectedWidth;
    } cases[] = {
        {&smallProgram, nullptr, 60},
        {&smallProgram, "40", 40},
        {&plainProgram, nullptr, 128},
        {&plainProgram, "300", 300},
    };
    for (const Case &c : cases) {
        bool small = c.program == &smallProgram;
        SCOPED_TRACE(std::string(small ? "small" : "plain") + " -w " + (c.width ? c.width : "none"));
        const std::vector<unsigned char> &bytes = zoltest::builtImage(*c.program);
        ASSERT_FALSE(bytes.empty());
        freshEngine();
        indentIncrement = 9;
        int p = 1;
        processOption("-v", "", p, true);
        if (c.width) processOption("-w", c.width, p, true);
        restore(bytes);
        EXPECT_EQ(maxOutputLineLength, c.expectedWidth);
        EXPECT_EQ(indentIncrement, 4);
        EXPECT_TRUE(options[verbose]);
        EXPECT_EQ(options[keepComments], small);
        EXPECT_TRUE(options[tabStaysOnLine] && options[multilineInput]) << "the default options";
        EXPECT_EQ(stringlitEscapeChar, 92);
        EXPECT_EQ(charlitEscapeChar, 92);
        // idchars "$" joins the identifier classes
        EXPECT_EQ(idP[static_cast<unsigned char>('$')], small);
        EXPECT_EQ(alphaidP[static_cast<unsigned char>('$')], small);
    }
}

// ---------------------------------------------------------------- damaged images

struct Outcome {
    bool aborted;
    std::string err;
};

Outcome loadDamaged(const std::vector<unsigned char> &bytes) {
    freshEngine();
    ::testing::internal::CaptureStderr();
    bool aborted = false;
    try {
        restore(bytes);
    } catch (ZolAbort &) {
        aborted = true;
    }
    return {aborted, ::testing::internal::GetCapturedStderr()};
}

// Offsets of the magic number in the image: the header's, then
// synchronisation points 0 to 10 in order.
std::vector<size_t> markOffsets(const std::vector<unsigned char> &bytes) {
    const unsigned char magic[4] = {0xc9, 0x38, 0x04, 0x2b};
    std::vector<size_t> at;
    for (size_t i = 0; i + 4 <= bytes.size(); i++)
        if (memcmp(bytes.data() + i, magic, 4) == 0) at.push_back(i);
    return at;
}

TEST(ImageGuards, HeaderChecks) {
    const std::vector<unsigned char> &good = imageBytes("story");
    struct Case {
        const char *what;
        size_t offset;
        unsigned char value;
        const char *message;
    } cases[] = {
        {"magic number", 0, 0x00, "[] : ZOL0406E - Load file is not a compiled ZOL object file\n"},
        {"compiled size", 4, 65, "[] : ZOL0407E - (ZOL internal error) ZOL size does not match compiled size\n"},
        {"version text", 9 + 6, '6', "[] : ZOL0408E - ZOL object file was compiled by a different version of ZOL\n"},
        {"version text's NUL", 9 + 23, 'x', "[] : ZOL0408E - ZOL object file was compiled by a different version of ZOL\n"},
    };
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(good.data() + 9)), "ZOL v10.5h-64 (5.11.10)");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bad = good;
        bad[c.offset] = c.value;
        Outcome o = loadDamaged(bad);
        EXPECT_TRUE(o.aborted);
        EXPECT_EQ(o.err, c.message);
    }
}

TEST(ImageGuards, SynchronisationPoints) {
    for (const char *tool : tools) {
        SCOPED_TRACE(tool);
        const std::vector<unsigned char> &good = imageBytes(tool);
        std::vector<size_t> marks = markOffsets(good);
        ASSERT_EQ(marks.size(), 12u) << "the magic number also occurs inside the data";
        loadTool(tool);
        std::string prefix = "[" + zolSourceFileName + "] : ";
        for (int point = 0; point <= 10; point++) {
            if (point == 4) continue;  // the identifier list's end has no check of its own
            if (std::string(tool) != "story" && point != 5) continue;
            SCOPED_TRACE("point " + std::to_string(point));
            std::vector<unsigned char> bad = good;
            bad[marks[static_cast<size_t>(point) + 1]] ^= 0xff;
            Outcome o = loadDamaged(bad);
            EXPECT_TRUE(o.aborted);
            EXPECT_EQ(o.err, prefix + "ZOL0405E - (ZOL internal error) Synchronization error " +
                                 std::to_string(point) + " on compiled file\n");
        }
    }
}

// A damaged image is refused with one fatal message, never read past its end.
TEST(ImageGuards, TruncatedOrScrambledImagesAreRefused) {
    const std::vector<unsigned char> &good = imageBytes("story");
    std::vector<size_t> marks = markOffsets(good);
    ASSERT_EQ(marks.size(), 12u);
    std::vector<size_t> cuts = {0, 3, 6, 9, 20, good.size() - 2};
    for (size_t m : marks) {
        cuts.push_back(m);
        cuts.push_back(m + 2);
        if (m + 5 < good.size() - 1) cuts.push_back(m + 5);
    }
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::vector<unsigned char> bad(good.begin(), good.begin() + static_cast<long>(cut));
        Outcome o = loadDamaged(bad);
        EXPECT_TRUE(o.aborted);
        EXPECT_NE(o.err.find("E - "), std::string::npos) << o.err;
    }
    // the end of the identifier list overwritten: the loader reads on into
    // the tree counts as slots and must still stop with a message
    std::vector<unsigned char> bad = good;
    bad[marks[5]] ^= 0xff;
    Outcome o = loadDamaged(bad);
    EXPECT_TRUE(o.aborted);
    EXPECT_NE(o.err.find("E - "), std::string::npos) << o.err;
}

TEST(ImageGuards, TrailingNulIsNotRead) {
    const std::vector<unsigned char> &good = imageBytes("story");
    ASSERT_EQ(good.back(), 0);
    static const std::vector<unsigned char> shorter(good.begin(), good.end() - 1);
    Outcome o = loadDamaged(shorter);
    EXPECT_FALSE(o.aborted);
    EXPECT_EQ(o.err, "");
}

}  // namespace
