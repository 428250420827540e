// Predefined names: the fixed installation order that program images rely on,
// the kind-name table, the uninitialised-symbol tree and the character classes.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/trees/predefined.h"
#include "engine/ident/ident.h"
#include "engine/trees/trees.h"
#include "engine_fixture.h"
#include "engine/base/charclass.h"

namespace {

struct Predefined {
    const char *text;
    int kind;
    const int *global;
};

// Every new identifier in installation order ("_" appears once: its second
// installation yields the same identifier and allocates nothing).
std::vector<Predefined> installationOrder() {
    const int I = kindId, L = kindLiteral;
    std::vector<Predefined> v = {
        {"empty", kindEmpty, &empty_T}, {",", L, &comma_T}, {"_", I, &anonymous_T}, {"NL", I, &NL_T},
        {"FL", I, &FL_T}, {"IN", I, &IN_T}, {"EX", I, &EX_T}, {"SP", I, &SP_T}, {"TAB", I, &TAB_T},
        {"SPOFF", I, &SPOFF_T}, {"SPON", I, &SPON_T}, {"ZOL_ATTR_", I, &ATTR_T}, {"KEEP", I, &KEEP_T},
        {"FENCE", I, &FENCE_T}, {"ZOL_SEE_", I, &SEE_T}, {"ZOL_NOT_", I, &NOT_T}, {"any", I, &anyT},
        {"'", L, &quoteT}, {"[", L, &openbracketT}, {"include", I, &includeT}, {"compounds", I, &compoundsT},
        {"comments", I, &commentsT}, {"keys", I, &keysT}, {"tokens", I, &tokensT}, {"end", I, &endT},
        {"redefine", I, &redefineT}, {"ENVIRONMENT", I, &ENVIRONMENT_T}, {".", L, &dotT}, {"*", L, &starT},
        {"$", L, &dollarT}, {"...", L, &dotDotDotT}, {"|", L, &barT}, {"ZOL_optBar_", L, &ZOL_optBar_T},
        {"stringlit", I, &stringlit_T}, {"charlit", I, &charlit_T}, {"token", I, &token_T}, {"key", I, &key_T},
        {"number", I, &number_T}, {"floatnumber", I, &floatnumber_T}, {"decimalnumber", I, &decimalnumber_T},
        {"integernumber", I, &integernumber_T}, {"id", I, &id_T}, {"comment", I, &comment_T},
        {"upperlowerid", I, &upperlowerid_T}, {"upperid", I, &upperid_T}, {"lowerupperid", I, &lowerupperid_T},
        {"lowerid", I, &lowerid_T}, {"srclinenumber", I, &srclinenumber_T}, {"srcfilename", I, &srcfilename_T},
        {"*order", I, &order_T}, {"*choose", I, &choose_T}, {"*literal", I, &literal_T},
        {"*firstTime", I, &firstTime_T}, {"*subsequentUse", I, &subsequentUse_T},
        {"*expression", I, &expression_T}, {"*lastExpression", I, &lastExpression_T},
        {"*ruleCall", I, &ruleCall_T}, {"*leftchoose", I, &leftchoose_T},
        {"*generaterepeat", I, &generaterepeat_T}, {"*repeat", I, &repeat_T},
        {"*generatelist", I, &generatelist_T}, {"*list", I, &list_T}, {"*lookahead", I, &lookahead_T},
        {"*undefined", I, &undefined_T}};
    static std::string userNames[31];
    for (int k = 1; k <= 30; k++) {
        userNames[k] = "*usertoken" + std::to_string(k);
        v.push_back({userNames[k].c_str(), I, &usertokenT[k]});
    }
    const Predefined last[] = {{"newline", I, &newline_T}, {"space", I, &space_T}, {"quit", I, &quit_T},
                               {"assert", I, &assert_T}, {"ZOLargs", I, &ZOLargs_T},
                               {"ZOLprogram", I, &ZOLprogram_T}, {"ZOLinput", I, &ZOLinput_T},
                               {"ZOLexitcode", I, &ZOLexitcode_T}, {"ignore", I, &ignore_T}};
    v.insert(v.end(), std::begin(last), std::end(last));
    return v;
}

class PredefinedNames : public ::testing::Test {
protected:
    void SetUp() override { zoltest::freshEngine(); }
};

// Texts are appended to the text space and each new identifier takes the next
// tree for its leaf, so both reveal the order of installation.
TEST_F(PredefinedNames, InstalledInTheFixedOrder) {
    const char *previousText = nullptr;
    int expectedLeaf = 2;  // tree 1 is the shared empty tree
    for (const Predefined &p : installationOrder()) {
        SCOPED_TRACE(p.text);
        int i = *p.global;
        ASSERT_STREQ(identName(i), p.text);
        EXPECT_EQ(identKind[i], p.kind);
        EXPECT_EQ(identTree[i], expectedLeaf);
        EXPECT_EQ(T(identTree[i]).kind, p.kind);
        if (previousText) {
            EXPECT_GT(identName(i), previousText) << "installed after the text before it";
        }
        previousText = identName(i);
        expectedLeaf += i == empty_T ? 2 : 1;  // commaTP, tree 3, comes before the comma's leaf
    }
    EXPECT_EQ(underscoreT, anonymous_T) << "\"_\" installed twice is one identifier";

    int uninit = ident_lookup("_uninitialized_symbol_");
    ASSERT_NE(uninit, 0);
    EXPECT_GT(identName(uninit), previousText);
    EXPECT_EQ(T(uninitializedTP).kind, kindUndefined);
    EXPECT_EQ(T(uninitializedTP).name, static_cast<uint32_t>(uninit));
    EXPECT_EQ(T(uninitializedTP).rawName, static_cast<uint32_t>(uninit));
    EXPECT_EQ(T(uninitializedTP).count, 0);
    EXPECT_EQ(T(uninitializedTP).firstKid, 0);
    EXPECT_EQ(identTree[uninit], uninitializedTP + 1) << "the tree is allocated before its name is installed";
    EXPECT_EQ(identKind[uninit], kindId);
}

TEST_F(PredefinedNames, KindNames) {
    const char *names[66] = {
        "*order", "*choose", "*repeat", "*list", "*leftchoose", "*generaterepeat", "*generatelist", "*lookahead",
        "", "", "empty", "*literal", "stringlit", "charlit", "token", "id", "upperlowerid", "upperid",
        "lowerupperid", "lowerid", "number", "floatnumber", "decimalnumber", "integernumber", "comment", "key",
        "space", "newline", "srclinenumber", "srcfilename"};
    std::string user[10];
    for (int k = 30; k <= 39; k++) {
        user[k - 30] = "*usertoken" + std::to_string(k - 29);
        names[k] = user[k - 30].c_str();
    }
    for (int k = 40; k <= 59; k++) names[k] = "";
    const char *rules[6] = {"*firstTime", "*subsequentUse", "*expression", "*lastExpression", "*ruleCall",
                            "*undefined"};
    for (int k = 60; k <= 65; k++) names[k] = rules[k - 60];
    for (int k = 0; k < 66; k++) {
        EXPECT_STREQ(identName(kindName[k]), names[k]) << "kind " << k;
        if (names[k][0] == '\0') {
            EXPECT_EQ(kindName[k], 0) << "kind " << k;
        }
    }
}

TEST(CharacterClasses, SpecialAndSpacing) {
    charclass_build();
    const struct {
        const char *name;
        const bool *cls;
        std::string members;  // every code in the class, none other
    } exact[] = {
        {"specialP", specialP, "!#$%&*+,-./:<=>?@^_`|~"},
        {"spaceP", spaceP, "\t\n\f\r "},
        {"repeaterP", repeaterP, "*+"},
        {"optionalP", optionalP, "*?"},
    };
    for (const auto &c : exact) {
        for (int b = 0; b < 256; b++) {
            bool member = b != 0 && c.members.find(static_cast<char>(b)) != std::string::npos;
            EXPECT_EQ(c.cls[b], member) << c.name << " code " << b;
        }
    }
    EXPECT_TRUE(specialP['_'] && idP['_'] && alphaidP['_']) << "\"_\" is both special and an identifier character";

    const struct {
        const char *name;
        const bool *cls;
        std::string excluded;  // the class holds every other code
    } spacing[] = {
        {"spaceBeforeP", spaceBeforeP, "\t\n\r ),.;]}"},
        {"spaceAfterP", spaceAfterP, "\t\n\r (.[{"},
    };
    for (const auto &c : spacing) {
        for (int b = 0; b < 256; b++) {
            bool member = b == 0 || c.excluded.find(static_cast<char>(b)) == std::string::npos;
            EXPECT_EQ(c.cls[b], member) << c.name << " code " << b;
        }
    }
}

TEST(CharacterClasses, CaseMapsTouchOnlyAsciiLetters) {
    charclass_build();
    const struct {
        int code, upper, lower;
    } cases[] = {
        {'a', 'A', 'a'}, {'z', 'Z', 'z'}, {'A', 'A', 'a'}, {'Z', 'Z', 'z'},
        {'@', '@', '@'}, {'[', '[', '['}, {'`', '`', '`'}, {'{', '{', '{'},  // neighbours of the letters
        {'5', '5', '5'}, {0xC9, 0xC9, 0xC9}, {0xE9, 0xE9, 0xE9},            // codes above 127 stay
    };
    for (const auto &c : cases) {
        EXPECT_EQ(uppercase[c.code], c.upper) << c.code;
        EXPECT_EQ(lowercase[c.code], c.lower) << c.code;
    }
}

}  // namespace
