// Predefined names: the shared "_" and the uninitialised-symbol tree, and the
// character classes.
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

class PredefinedNames : public ::testing::Test {
protected:
    void SetUp() override { zoltest::freshEngine(); }
};

// "_" installed twice is one identifier; the uninitialised-symbol tree stands
// for a symbol with no value: an undefined leaf named after itself, without
// kids, allocated before its name (whose leaf is the next tree).
TEST_F(PredefinedNames, UnderscoreAndTheUninitialisedSymbol) {
    EXPECT_EQ(underscoreT, anonymous_T);
    int uninit = ident_lookup("_uninitialized_symbol_");
    ASSERT_NE(uninit, 0);
    EXPECT_EQ(T(uninitializedTP).kind, kindUndefined);
    EXPECT_EQ(T(uninitializedTP).name, static_cast<uint32_t>(uninit));
    EXPECT_EQ(T(uninitializedTP).rawName, static_cast<uint32_t>(uninit));
    EXPECT_EQ(T(uninitializedTP).count, 0);
    EXPECT_EQ(T(uninitializedTP).firstKid, 0);
    EXPECT_EQ(identTree[uninit], uninitializedTP + 1);
    EXPECT_EQ(identKind[uninit], kindId);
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
