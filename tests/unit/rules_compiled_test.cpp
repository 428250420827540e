// The rule trees the image builder compiles from rule texts: for rules of
// story, goalstory and javadiff, the exact shape of pattern, parts and
// replacement (binding, use and expression nodes, rule calls, markers).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "build_support.h"
#include "engine_fixture.h"
#include "engine/ident/ident.h"
#include "engine/transformer/rules.h"
#include "engine/trees/treedump.h"

namespace {

struct Expected {
    const char *tool, *rule;
    std::vector<std::string> lines;  // the pattern, every part's tree, the replacement
};

std::vector<std::string> compiled(const std::string &rule) {
    for (int r = 1; r <= ruleCount; r++) {
        if (identName(rules[r].name) != rule) continue;
        const Rule &x = rules[r];
        std::vector<std::string> out;
        for (int i = 1; i <= x.nPreParts; i++)
            out.push_back(tree_dump(x.preParts[i].pattern ? x.preParts[i].pattern : x.preParts[i].replacement));
        out.push_back(tree_dump(x.pattern));
        for (int i = 1; i <= x.nPostParts; i++)
            out.push_back(tree_dump(x.postParts[i].pattern ? x.postParts[i].pattern : x.postParts[i].replacement));
        out.push_back(tree_dump(x.replacement));
        return out;
    }
    return {"no rule " + rule};
}

const Expected cases[] = {
    {"story", "main", {"P@1:bind", "P@1:lastexpr"}},
    // Searched patterns (starred deconstructs) that are one variable are that
    // variable, whatever the searched variable's type; the goal is parsed.
    {"goalstory",
     "why2goal",
     {"_anonymous_2@2:bind", "WHY@3:bind", "N@4:bind",
      "opt__goal:choose#1(goal:order('so':literal, 'that':literal, N@4:lastexpr))"}},
    // An unstarred deconstruct is parsed as the variable's type: the pattern
    // goes through the modifier choice to its annotation alternative.
    {"javadiff", "normalise_ignore_by3_modifier_annotation1",
     {"Seq@2:bind", "modifier:choose#12(X8@3:bind)", "Seq@2:lastexpr"}},
    // A deconstruct through a braced how part: its markers and literals stand
    // where the grammar puts them; `each` and the last reference of A0.
    {"goalstory",
     "how2action2",
     {"A0@2:bind", "HOW@3:bind",
      "opt__howQ:choose#1(howQ:choose#2(__howQ_2__:order('{':literal, SP:empty, Op@4:bind, NewL@5:bind, "
      "IND@6:bind, A1@7:bind, DED@8:bind, '}':literal)))",
      "repeat_0_action:repeat(empty:empty, empty:empty)", "_anonymous_9@9:lastexpr [rule65 A1@7:use]",
      "A0@2:lastexpr [rule13 A2@10:use]"}},
    // A list pattern: chain nodes take the zero-or-more name; the one-or-more
    // rest variable sits in the rest position.
    {"javadiff",
     "normalise_list_extends_clause_type_name",
     {"list_0_type_name:list(N1@1:bind, list_0_type_name:list(N2@2:bind, Rest@3:bind))", "'\"\"':stringlit",
      "_anonymous_4@4:lastexpr [rule24 N1@1:use]", "'\"\"':stringlit", "_anonymous_6@6:lastexpr [rule24 N2@2:use]",
      "T1@5:lastexpr [rule7 T2@7:use]",
      "list_0_type_name:list(N2@2:lastexpr, list_0_type_name:list(N1@1:lastexpr, Rest@3:lastexpr))"}},
    // Marker trees built through the attribute alternative; C is referenced
    // again later, so only its final reference is the last one.
    {"javadiff",
     "mark_clones_mycomment",
     {"0", "0", "CloneNumber@2:lastexpr [rule1 '1':number]", "'\"\"':stringlit",
      "_anonymous_4@4:lastexpr [rule24 S@1:use]", "C@5:expr [rule11 '\"\"':stringlit]",
      "mycomment:choose#2(attr__Change:choose#1(attr_1_Change:order(ZOL_ATTR_:empty, Change:choose#2("
      "__Change_2__:order(NL:empty, '>>>>>>':literal, opt__stringlit:choose#1(C@5:expr), NL:empty)))))",
      "Program_Diff@3:lastexpr [rule16 S@1:use S2@6:use]", "P@7:bind",
      "mycomment:choose#2(attr__Change:choose#1(attr_1_Change:order(ZOL_ATTR_:empty, Change:choose#1("
      "__Change_1__:order(NL:empty, '<<<<<<':literal, opt__stringlit:choose#1(C@5:lastexpr), NL:empty)))))",
      "P@7:lastexpr [rule16 S@1:use S1@8:use]"}},
};

TEST(CompiledRules, TreesHaveTheParsedShape) {
    for (const Expected &e : cases) {
        std::vector<unsigned char> bytes = zoltest::readFile(zoltest::toolImage(e.tool));
        ASSERT_FALSE(bytes.empty()) << e.tool;
        zoltest::loadImage(bytes);
        EXPECT_EQ(compiled(e.rule), e.lines) << e.tool << " " << e.rule;
    }
}

// Global numbering: the four predefined globals come first, the program's own
// follow in their declared order; the main rule is the last rule.
TEST(CompiledRules, GlobalsPseudoRule) {
    std::vector<unsigned char> bytes = zoltest::builtImage(
        "global Zeta [number]\n"
        "global Alpha [id]\n"
        "define program [repeat id] end\n"
        "function helper\n    replace [program] P [program]\n    by P\nend\n"
        "function main\n    replace [program] P [program]\n    by P [helper]\nend\n");
    ASSERT_FALSE(bytes.empty());
    zoltest::loadImage(bytes);
    const Rule &g = rules[globalsRule];
    std::vector<std::string> names;
    for (int k = 1; k <= g.nLocals; k++) names.push_back(identName(g.localVars[k].name));
    EXPECT_EQ(names, (std::vector<std::string>{"ZOLargs", "ZOLprogram", "ZOLinput", "ZOLexitcode", "Zeta", "Alpha"}));
    EXPECT_EQ(ruleCount, 62);
    EXPECT_EQ(mainRule, 62);
    EXPECT_STREQ(identName(rules[61].name), "helper");
}

}  // namespace
