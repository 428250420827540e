// The tools' program images as loaded: token tables, pattern lookup runs,
// settings merged with the command line, and the loader's guards on damage.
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

struct TableCase {
    const char *tool, *source;
    int compounds, comments, keys, patterns, nextKind;
    std::map<char, int> compoundIndex;  // the non-zero entries
};

TEST(Image, TokenTables) {
    const TableCase cases[] = {
        {"exprdiff", "id.Zol", 4, 1, 19, 9, 31, {{'(', 1}, {'*', 2}, {'<', 3}, {'>', 4}}},
        {"javadiff", "comment.Zol", 24, 2, 53, 16, 30,
         {{'!', 1}, {'%', 2}, {'&', 3}, {'*', 5}, {'+', 7}, {'-', 9}, {'.', 11},
          {'/', 12}, {'<', 15}, {'=', 19}, {'>', 20}, {'^', 22}, {'|', 23}}},
        {"xmldiff", "id.Zol", 6, 3, 3, 13, 35, {{'-', 1}, {'<', 2}, {'>', 5}, {'?', 6}}},
        {"goalstory", "Zol/goalstory.Zol", 0, 0, 42, 12, 35, {}},
        {"story", "Zol/story.Zol", 0, 0, 42, 12, 35, {}},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.tool);
        loadTool(c.tool);
        EXPECT_EQ(zolSourceFileName, c.source);
        EXPECT_EQ(nCompounds, c.compounds);
        EXPECT_EQ(nComments, c.comments);
        EXPECT_EQ(nKeys, c.keys);
        EXPECT_EQ(nPatterns, c.patterns);
        EXPECT_EQ(nextUserTokenKind, c.nextKind);
        std::map<char, int> index;
        for (int x = 0; x < 256; x++)
            if (compoundIndex[x]) index[static_cast<char>(x)] = compoundIndex[x];
        EXPECT_EQ(index, c.compoundIndex);
    }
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

using Runs = std::map<int, std::vector<int>>;  // byte -> pattern numbers, only non-empty runs

void give(Runs &runs, const std::string &bytes, const std::vector<int> &run) {
    for (unsigned char b : bytes) runs[b] = run;
}

std::string range(char from, char to) {
    std::string s;
    for (int c = from; c <= to; c++) s += static_cast<char>(c);
    return s;
}

const std::string upper = range('A', 'Z'), lower = range('a', 'z'), digits = range('0', '9');

std::string without(std::string s, const std::string &drop) {
    for (char c : drop) s.erase(s.find(c), 1);
    return s;
}

Runs expectedRuns(const std::string &tool) {
    Runs r;
    if (tool == "exprdiff") {
        give(r, "\t ", {5});
        give(r, "\n", {6});
        give(r, "\"", {3, 7});
        give(r, "$_" + upper + without(lower, "ft"), {1});
        give(r, "'", {4});
        give(r, digits, {2});
        give(r, "f", {9, 1});
        give(r, "t", {8, 1});
    } else if (tool == "javadiff") {
        give(r, "\t\f ", {5});
        give(r, "\n", {6});
        give(r, "\r", {8, 9});
        give(r, "\"", {3, 7});
        give(r, "$_" + upper + lower, {1});
        give(r, "'", {4});
        give(r, ".", {11});
        give(r, "0", {10, 12, 13, 14, 15, 16, 2});
        give(r, range('1', '9'), {10, 12, 13, 2});
    } else if (tool == "xmldiff") {
        give(r, "\t ", {5});
        give(r, "\n", {6});
        give(r, "\"", {3, 7});
        give(r, "&", {11, 12});
        give(r, "'", {4});
        give(r, "-.", {9});
        give(r, digits, {9, 2});
        give(r, ":", {8, 9});
        give(r, without(upper, "X") + without(lower, "x") + "_", {8, 9, 1});
        give(r, "Xx", {8, 9, 10, 1});
        give(r, "[", {13});
        give(r, "|", {10});
    } else {  // story, and goalstory alike
        give(r, "\t ", {5});
        give(r, "\n", {6});
        give(r, "\"", {3, 7});
        give(r, "$_" + upper + lower, {1});
        give(r, "'", {4});
        give(r, digits, {2});
        give(r, ":", {8});
        give(r, "=", {9, 10});
        give(r, "+", {11});
        give(r, "-", {12});
    }
    return r;
}

std::vector<int> runOf(int x) {
    std::vector<int> run;
    if (patternIndex[x] == 0) return run;
    for (int l = patternIndex[x]; l <= nPatternLinks && patternLink[l] != 0; l++) run.push_back(patternLink[l]);
    return run;
}

TEST(Image, PatternLookupRuns) {
    for (const char *tool : tools) {
        SCOPED_TRACE(tool);
        loadTool(tool);
        Runs expected = expectedRuns(tool);
        for (int x = 0; x < 256; x++) {
            SCOPED_TRACE("byte " + std::to_string(x));
            auto it = expected.find(x);
            EXPECT_EQ(runOf(x), it == expected.end() ? std::vector<int>{} : it->second);
            if (patternIndex[x] != 0) {
                int end = patternIndex[x];
                while (end <= nPatternLinks && patternLink[end] != 0) end++;
                EXPECT_LE(end, nPatternLinks) << "run without its closing 0";
            }
            // a run equal to the one of the byte below is shared, not repeated
            if (x > 0 && patternIndex[x] != 0 && runOf(x) == runOf(x - 1)) {
                EXPECT_EQ(patternIndex[x], patternIndex[x - 1]);
            }
        }
    }
}

// ---------------------------------------------------------------- settings

std::vector<int> flagsSet() {
    std::vector<int> v;
    for (int i = 0; i < NOPTIONS; i++)
        if (options[i]) v.push_back(i);
    return v;
}

TEST(Image, CompiledSettings) {
    struct Case {
        const char *tool;
        int width;
        std::vector<int> flags;
    } cases[] = {
        {"exprdiff", 128, {quiet, loadImage, tabStaysOnLine, multilineInput}},
        {"javadiff", 1024, {quiet, loadImage, keepComments, widthGiven, tabStaysOnLine, multilineInput}},
        {"xmldiff", 128, {quiet, loadImage, tabStaysOnLine, multilineInput}},
        {"goalstory", 128, {quiet, loadImage, tabStaysOnLine, newlineTokens, multilineInput}},
        {"story", 128, {quiet, loadImage, tabStaysOnLine, newlineTokens, multilineInput}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        freshEngine();
        for (bool &o : options) o = false;
        maxOutputLineLength = 77;
        indentIncrement = 9;
        ZOL_CZOL = imageBytes(c.tool).data();
        ZOL_CZOL_size = imageBytes(c.tool).size();
        LoadStore_Restore();
        EXPECT_EQ(flagsSet(), c.flags);
        EXPECT_EQ(maxOutputLineLength, c.width);
        EXPECT_EQ(indentIncrement, 4);
        EXPECT_EQ(stringlitEscapeChar, 92);
        EXPECT_EQ(charlitEscapeChar, 92);
        // "$" joins the identifier classes in javadiff only
        EXPECT_EQ(idP[static_cast<unsigned char>('$')], std::string(c.tool) == "javadiff");
        EXPECT_EQ(alphaidP[static_cast<unsigned char>('$')], std::string(c.tool) == "javadiff");
    }
}

// The command line's flags and width are set before loading and survive it.
TEST(Image, CommandLineWidthAndFlagsSurviveLoading) {
    struct Case {
        const char *tool;
        const char *width;  // the -w argument, nullptr: none
        int expectedWidth;
    } cases[] = {
        {"javadiff", "40", 40},
        {"javadiff", nullptr, 1024},
        {"story", "300", 300},
        {"story", nullptr, 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " -w " + (c.width ? c.width : "none"));
        freshEngine();
        int p = 1;
        processOption("-v", "", p, true);
        if (c.width) processOption("-w", c.width, p, true);
        restore(imageBytes(c.tool));
        EXPECT_EQ(maxOutputLineLength, c.expectedWidth);
        EXPECT_TRUE(options[verbose]);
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
