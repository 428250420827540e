// Quoting a tree into one line and extracting its leaves into the token table:
// spacing by character class, markers ignored but SP, the length limit, and
// the kinds extracted leaves take.
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>
#include "engine_fixture.h"
#include "engine/trees/predefined.h"
#include "engine/ident/ident.h"
#include "engine/scanner/tokenizer.h"
#include "engine/trees/trees.h"
#include "engine/unparser/quote.h"

namespace {

// Name and raw name are the same identifier, so a result can't depend on which of the two the
// tested code reads.
int leaf(int kind, const std::string &text) {
    int t = newTree();
    trees[t].kind = static_cast<uint8_t>(kind);
    trees[t].name = trees[t].rawName = static_cast<uint32_t>(ident_install(text, kind));
    trees[t].count = 0;
    trees[t].firstKid = 0;
    return t;
}

int marker(int name) {
    int t = newTree();
    trees[t].kind = kindEmpty;
    trees[t].name = trees[t].rawName = static_cast<uint32_t>(name);
    trees[t].count = 0;
    trees[t].firstKid = 0;
    return t;
}

// The numbers of the parts go into consecutive kid slots from firstKid on, in the order written.
// The count is stored in 16 bits, so a sequence has to stay below 32768 parts.
int seq(std::initializer_list<int> parts) {
    int t = newTree();
    trees[t].kind = kindOrder;
    trees[t].name = trees[t].rawName = static_cast<uint32_t>(ident_install("s", kindId));
    trees[t].count = static_cast<int16_t>(parts.size());
    int k = newKids(static_cast<int>(parts.size()));
    trees[t].firstKid = k;
    for (int p : parts) kids[k++] = p;
    return t;
}

// A comma-separated list chain of the given elements.
int list(const std::vector<int> &elements) {
    int end = newTree();
    trees[end].kind = kindList;
    trees[end].name = trees[end].rawName = static_cast<uint32_t>(ident_install("list_0_x", kindId));
    trees[end].count = 2;
    trees[end].firstKid = newKids(2);
    kids[trees[end].firstKid] = kids[trees[end].firstKid + 1] = emptyTP;
    int chain = end;
    // Works from the last element to the first, because a node needs the one after it as its
    // second kid. For a, b, c the node of c links to the end node, b's to c's, and a's is
    // returned; with no elements the result is the end node itself.
    for (size_t i = elements.size(); i-- > 0;) {
        int n = newTree();
        trees[n] = trees[end];
        // The copy also took over the end node's firstKid, so each node needs two slots of its
        // own; otherwise the writes below would overwrite the end node's kids.
        trees[n].firstKid = newKids(2);
        kids[trees[n].firstKid] = elements[i];
        kids[trees[n].firstKid + 1] = chain;
        chain = n;
    }
    return chain;
}

// The buffer is static and reused, but the result is copied into a string, so a later call leaves
// it unchanged.
std::string quoted(int tree) {
    static char out[32768 + 256];
    quoteLeaves(tree, out);
    return out;
}

class Quote : public ::testing::Test {
protected:
    void SetUp() override { zoltest::freshEngine(); }
};

TEST_F(Quote, SpacingAndMarkers) {
    struct Case {
        int tree;
        const char *text;
        const char *why;
    } cases[] = {
        {seq({leaf(kindId, "f"), leaf(kindLiteral, "("), leaf(kindId, "x"), leaf(kindLiteral, ")")}), "f (x)",
         "blank before '(' but not after it, none before ')'"},
        {seq({leaf(kindId, "a"), marker(NL_T), marker(IN_T), leaf(kindId, "b")}), "a b", "line markers are ignored"},
        {seq({leaf(kindLiteral, "("), marker(SP_T), leaf(kindId, "a")}), "( a", "SP adds a blank"},
        {seq({marker(SPOFF_T), leaf(kindId, "a"), leaf(kindId, "b"), marker(SPON_T), leaf(kindId, "c")}), "ab c",
         "SPOFF stops the spacing until SPON"},
        {seq({leaf(kindLiteral, "("), leaf(kindNumber, ".5")}), "(.5", "no blank after '(' even before a number"},
        {seq({leaf(kindId, "x"), leaf(kindNumber, ".5")}), "x .5", "a number gets a blank after an identifier"},
        {list({leaf(kindId, "a"), leaf(kindId, "b"), leaf(kindId, "c")}), "a, b, c", "list commas"},
        {seq({leaf(kindId, "a"), marker(ATTR_T), leaf(kindId, "hidden")}), "a", "attributes are hidden"},
    };
    for (const Case &c : cases) EXPECT_EQ(quoted(c.tree), c.text) << c.why;
}

TEST_F(Quote, ResultsUpTo32768Characters) {
    // Two halves of 16384 make exactly 32768. SPOFF between them keeps out the blank that two
    // identifiers would otherwise get, which would bring the text to 32769.
    std::string half(16384, 'a');
    int exact = seq({leaf(kindId, half), marker(SPOFF_T), leaf(kindId, half)});
    EXPECT_EQ(quoted(exact).size(), 32768u);
    // (A walk that has reached exactly 32768 stops there, so the excess must
    // come within one token.)
    int over = seq({leaf(kindId, half), marker(SPOFF_T), leaf(kindId, half + "b")});
    auto [code, err] = zoltest::attempt([&] { quoted(over); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err,
              "[] : ZOL0960E - (ZOL implementation limit) Result of [quote] predefined function exceeds maximum line "
              "length (32768 characters)\n");
}

TEST_F(Quote, ExtractedLeavesFillTheTokenTable) {
    nKeys = 0;  // no program keywords: a literal recorded as a keyword becomes an id
    int keyLike = leaf(kindLiteral, "if");
    // Only the identifier's recorded kind becomes kindKey; the leaf itself stays kindLiteral. The
    // kindId expected below therefore comes from the identifier's record, while the ';' leaf
    // remains a literal.
    ident_setkind(static_cast<int>(trees[keyLike].name), kindKey);
    int tree = seq({leaf(kindUpperid, "AB"), marker(NL_T), leaf(kindDecimalnumber, "1.5"), keyLike,
                    leaf(kindLiteral, ";"), leaf(kindStringlit, "\"s\"")});
    extractLeaves(tree);
    std::vector<int> kinds;
    // Handles start at 1 and lastTokenHandle is the end entry, so five leaves give six kinds and
    // the NL marker gives none.
    for (int h = 1; h <= lastTokenHandle; h++) kinds.push_back(inputTokenKind[h]);
    EXPECT_EQ(kinds, (std::vector<int>{kindId, kindNumber, kindId, kindLiteral, kindStringlit, kindEmpty}));
    EXPECT_EQ(inputTokens[lastTokenHandle], static_cast<uint32_t>(empty_T));

    // A second extraction fills the table from handle 1 again instead of adding to the six entries
    // before.
    extractLeaves(seq({marker(NL_T), marker(IN_T)}));  // markers only: just the end entry
    EXPECT_EQ(lastTokenHandle, 1);
}

}  // namespace
