// The checks on a loaded program image: every index the engine follows is
// checked against its table, so a damaged image ends with one fatal message.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "engine/trees/predefined.h"
#include "engine/image/imagecheck.h"
#include "engine/scanner/patterns.h"
#include "engine/trees/trees.h"
#include "engine/transformer/rules.h"
#include "scan_support.h"

namespace {

using scantest::freshEngine;
using scantest::imageBytes;
using scantest::loadTool;
using scantest::restore;

// The first grammar type of the given kind in the loaded image.
int grammarNodeOfKind(int kind) {
    for (int i = 1; i <= symbolTableSize; i++)
        if (trees[symbolTable[i]].kind == kind) return symbolTable[i];
    return 0;
}

int firstProgramRuleWithPattern() {
    for (int r = builtinCount + 1; r <= ruleCount; r++)
        if (rules[r].pattern != 0) return r;
    return 0;
}

// Each case damages one index of the loaded story image; the check must
// refuse it with the damaged-image message that names what is wrong.
TEST(ImageCheck, EveryIndexIsChecked) {
    struct Case {
        const char *what;
        std::function<void()> damage;
        const char *expected;
    } cases[] = {
        {"pattern link", [] { patternLink[1] = nPatterns + 1; }, "(pattern link)"},
        {"pattern index", [] { patternIndex['a'] = nPatternLinks + 5; }, "(pattern index)"},
        {"compound index", [] { compoundIndex['('] = nCompounds + 1; }, "(compound index)"},
        {"keyword", [] { keywordTokens[1] = static_cast<uint32_t>(maxIdents) + 7; }, "(keyword names no identifier)"},
        {"token kind name", [] { kindName[30] = -1; }, "(token kind names no identifier)"},
        {"group past the pattern",
         [] {
             TokenPattern &p = tokenPatterns[1];
             p.pattern[1] = 40;
             p.pattern[2] = 250;
         },
         "(token pattern 'id')"},
        {"kid", [] { kids[kidCount] = treeCount + 1; }, "holds no tree)"},
        {"kid block", [] { trees[objectGrammarTreeTP].firstKid = kidCount; trees[objectGrammarTreeTP].count = 3; },
         "has kids outside the kid space)"},
        {"grammar goal", [] { objectGrammarTreeTP = treeCount + 1; }, "(grammar goal)"},
        {"symbol", [] { symbolTable[1] = 0; }, "(symbol 1 is no tree)"},
        {"repeat row shape", [] { trees[grammarNodeOfKind(kindRepeat)].count = 1; },
         "a repeat or list row has two kids: the element and the rest)"},
        {"rule pattern", [] { rules[firstProgramRuleWithPattern()].pattern = treeCount + 1; },
         "(a rule's pattern is no tree)"},
        {"rule kind", [] { rules[firstProgramRuleWithPattern()].kind = 9; }, "(rule kind)"},
        {"tree name", [] { trees[treeCount].name = 0xFFFFFFF0u; }, "names no identifier)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loadTool("story");
        c.damage();
        auto [code, err] = zoltest::attempt(imagecheck_loaded);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err.rfind("[Zol/story.Zol] : ZOL0409E - Program image is damaged (", 0), 0u) << err;
        EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    }
    // the tables were left damaged: start the next test afresh
    freshEngine();
}

// The shipped and test images pass; a damaged pattern-link byte in the image
// file is refused by the loader itself.
TEST(ImageCheck, LoaderRefusesABadPatternLink) {
    for (const char *tool : {"exprdiff", "javadiff", "xmldiff", "goalstory", "story"}) {
        SCOPED_TRACE(tool);
        auto [code, err] = zoltest::attempt([tool] { loadTool(tool); });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(err, "");
    }
    loadTool("story");
    int links = nPatternLinks, userKinds = nextUserTokenKind - 30;
    ASSERT_GT(links, 1);
    std::vector<unsigned char> bad = imageBytes("story");
    // sync point 3 follows the links, the next-kind byte and the kind names
    const unsigned char magic[4] = {0xc9, 0x38, 0x04, 0x2b};
    std::vector<size_t> marks;
    for (size_t i = 0; i + 4 <= bad.size(); i++)
        if (memcmp(bad.data() + i, magic, 4) == 0) marks.push_back(i);
    ASSERT_GE(marks.size(), 5u);
    size_t firstLink = marks[4] - 4 * static_cast<size_t>(userKinds) - 1 - static_cast<size_t>(links);
    bad[firstLink] = 200;
    static std::vector<unsigned char> kept;
    kept = bad;
    freshEngine();
    auto [code, err] = zoltest::attempt([] { restore(kept); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "[Zol/story.Zol] : ZOL0409E - Program image is damaged (pattern link)\n");
    freshEngine();
}

TEST(ImageCheck, GrammarRowShapes) {
    struct Case {
        int kind, count;
        bool ok;
    } cases[] = {
        {kindOrder, 0, true},         {kindOrder, 5, true},         {kindChoose, 0, false},
        {kindChoose, 3, true},        {kindRepeat, 1, false},       {kindRepeat, 2, true},
        {kindRepeat, 3, false},       {kindList, 1, false},         {kindGeneraterepeat, 1, true},
        {kindGeneraterepeat, 2, false}, {kindGeneratelist, 0, false}, {kindLeftchoose, 1, false},
        {kindLeftchoose, 2, true},    {kindLookahead, 1, false},    {kindLookahead, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", " + std::to_string(c.count) + " kids");
        EXPECT_EQ(imagecheck_grammarShapeError(c.kind, c.count) == nullptr, c.ok);
    }
}

}  // namespace
