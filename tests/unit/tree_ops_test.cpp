// Tree operations on hand-built trees: copy shares leaves and copies structure,
// equality ignores raw text and alternatives, extraction collects in preorder
// (nested matches copied), substitution replaces in place; a batch of
// substitutions in one walk gives what the pairs give one by one, a tail of a
// chain is replaced when old is a chain of its type, substitutions repeated
// into one tree see every earlier change (also where a node is shared); claims
// find shared structure; linear allocation passes over leaves left below
// the count.
#include <gtest/gtest.h>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>
#include "engine_fixture.h"
#include "engine/base/limits.h"
#include "engine/trees/predefined.h"
#include "engine/ident/ident.h"
#include "engine/trees/tree_ops.h"
#include "engine/trees/treedump.h"
#include "engine/trees/trees.h"

namespace {

int node(int kind, const char *name, std::initializer_list<int> kidTrees) {
    int t = newTree();
    trees[t].kind = static_cast<uint8_t>(kind);
    trees[t].name = trees[t].rawName = static_cast<uint32_t>(ident_install(name, kindId));
    trees[t].count = static_cast<int16_t>(kidTrees.size());
    trees[t].firstKid = 0;
    if (kidTrees.size()) {
        int k = newKids(static_cast<int>(kidTrees.size()));
        trees[t].firstKid = k;
        for (int x : kidTrees) kids[k++] = x;
    }
    return t;
}

int leaf(int kind, const char *text, const char *raw = nullptr) {
    int t = newTree();
    trees[t].kind = static_cast<uint8_t>(kind);
    trees[t].name = static_cast<uint32_t>(ident_install(text, kind));
    trees[t].rawName = static_cast<uint32_t>(ident_install(raw ? raw : text, kind));
    trees[t].count = 0;
    trees[t].firstKid = 0;
    return t;
}

// A chosen alternative: a choose node with one kid, count = alternative number.
int chosen(const char *name, int alternative, int kid) {
    int t = node(kindChoose, name, {kid});
    trees[t].count = static_cast<int16_t>(alternative);
    return t;
}

class TreeOps : public ::testing::Test {
protected:
    void SetUp() override { zoltest::freshEngine(); }
};

TEST_F(TreeOps, CopySharesLeavesAndCopiesStructure) {
    int x = leaf(kindId, "x");
    EXPECT_EQ(tree_ops_copyTree(x), x);
    EXPECT_EQ(tree_ops_copyTree(emptyTP), emptyTP);
    int t = node(kindOrder, "pair", {x, chosen("alt", 2, leaf(kindNumber, "1"))});
    int c = tree_ops_copyTree(t);
    EXPECT_NE(c, t);
    EXPECT_NE(trees[c].firstKid, trees[t].firstKid);
    EXPECT_EQ(kidTP(c, 0), x);                  // the leaf is shared
    EXPECT_NE(kidTP(c, 1), kidTP(t, 1));        // the choose node is copied
    EXPECT_EQ(trees[kidTP(c, 1)].count, 2);     // with its alternative number
    EXPECT_EQ(tree_dump(c), tree_dump(t));
}

TEST_F(TreeOps, CopyOfAGrammarOnlyKindIsAnInternalError) {
    int g = node(kindGeneraterepeat, "repeat_0_x", {leaf(kindId, "x")});
    auto [code, err] = zoltest::attempt([&] { tree_ops_copyTree(g); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "[] : ZOL0971E - (ZOL internal error) Fatal ZOL error in copyTree\n");
}

TEST_F(TreeOps, Equality) {
    struct Case {
        int a, b;
        bool same;
        const char *why;
    } cases[] = {
        {leaf(kindId, "foo", "Foo"), leaf(kindId, "foo", "FOO"), true, "raw text is not compared"},
        {leaf(kindId, "a"), leaf(kindLiteral, "a"), false, "kinds differ"},
        {emptyTP, node(kindEmpty, "NL", {}), true, "every empty node equals the empty tree"},
        {chosen("c", 1, leaf(kindId, "a")), chosen("c", 2, leaf(kindId, "a")), true, "alternative numbers ignored"},
        {chosen("c", 1, leaf(kindId, "a")), chosen("d", 1, leaf(kindId, "a")), false, "type names differ"},
        {node(kindOrder, "s", {leaf(kindId, "a"), leaf(kindId, "b")}),
         node(kindOrder, "s", {leaf(kindId, "a"), leaf(kindId, "c")}), false, "a kid differs"},
    };
    for (const Case &c : cases) EXPECT_EQ(tree_ops_sameTrees(c.a, c.b), c.same) << c.why;
}

TEST_F(TreeOps, ExtractCollectsInPreorderAndCopiesNestedMatches) {
    int none = tree_ops_extract("item", leaf(kindId, "x"), false);
    EXPECT_EQ(trees[none].kind, kindRepeat);
    EXPECT_EQ(kidTP(none, 0), emptyTP);
    EXPECT_EQ(kidTP(none, 1), emptyTP);

    ident_install("repeat_0_item", kindId);
    int inner = node(kindOrder, "item", {leaf(kindId, "b")});
    int outer = node(kindOrder, "item", {leaf(kindId, "a"), inner});
    int root = node(kindOrder, "program", {outer, leaf(kindId, "c")});
    int r = tree_ops_extract("item", root, false);
    EXPECT_EQ(tree_dump(r),
              "repeat_0_item:repeat(item:order('a':id, item:order('b':id)), repeat_0_item:repeat(item:order('b':id), "
              "repeat_0_item:repeat(empty:empty, empty:empty)))");
    int first = kidTP(r, 0), second = kidTP(kidTP(r, 1), 0);
    EXPECT_EQ(first, outer);   // not copied: the copy flag was off
    EXPECT_NE(second, inner);  // nested inside a match: always copied

    // A leaf matches by its kind's name: the id leaves a, b, c in preorder.
    std::string texts;
    for (int c = tree_ops_extract("id", root, false); kidTP(c, 0) != emptyTP; c = kidTP(c, 1))
        texts += identName(trees[kidTP(c, 0)].name);
    EXPECT_EQ(texts, "abc");
}

TEST_F(TreeOps, SubstituteReplacesEqualSubtreesByCopies) {
    int old = node(kindOrder, "pair", {leaf(kindId, "a"), leaf(kindId, "b")});
    int replacement = node(kindOrder, "pair", {leaf(kindId, "z"), leaf(kindId, "z")});
    int32_t cell = node(kindOrder, "program",
                        {node(kindOrder, "pair", {leaf(kindId, "a"), leaf(kindId, "b")}), leaf(kindId, "a"),
                         node(kindOrder, "pair", {leaf(kindId, "a"), leaf(kindId, "b")})});
    tree_ops_substitute(old, replacement, &cell);
    EXPECT_EQ(tree_dump(cell), "program:order(pair:order('z':id, 'z':id), 'a':id, pair:order('z':id, 'z':id))");
    EXPECT_NE(kidTP(cell, 0), replacement);  // each place gets its own copy
    EXPECT_NE(kidTP(cell, 0), kidTP(cell, 2));

    int32_t whole = tree_ops_copyTree(old);
    tree_ops_substitute(old, replacement, &whole);
    EXPECT_EQ(tree_dump(whole), "pair:order('z':id, 'z':id)");
}

// A repeat chain of the given leaves, ended by its terminator.
int chain(const char *name, std::initializer_list<const char *> elements) {
    std::vector<int> leaves;
    for (const char *e : elements) leaves.push_back(leaf(kindId, e));
    int c = node(kindRepeat, name, {emptyTP, emptyTP});
    for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) c = node(kindRepeat, name, {*it, c});
    return c;
}

// When old is itself a chain of the scope's chain type, a tail of the chain
// can equal it and is replaced; a chain of another type is searched for
// elements only.
TEST_F(TreeOps, SubstituteReplacesATailOfASameTypeChain) {
    struct Case {
        std::function<int()> old;
        const char *expected;
        const char *why;
    } cases[] = {
        {[] { return chain("repeat_0_x", {"b", "c"}); }, "a z", "the tail b c"},
        {[] { return chain("repeat_0_x", {"c"}); }, "a b z", "the last element's tail"},
        {[] { return chain("repeat_0_x", {"a", "b", "c"}); }, "z", "the whole chain"},
        {[] { return chain("repeat_0_x", {"a", "b"}); }, "a b c", "a head is no tail"},
        {[] { return chain("repeat_0_y", {"b", "c"}); }, "a b c", "a chain of another type"},
    };
    for (const Case &c : cases) {
        int32_t cell = node(kindOrder, "program", {chain("repeat_0_x", {"a", "b", "c"})});
        tree_ops_substitute(c.old(), chain("repeat_0_x", {"z"}), &cell);
        std::string texts;
        for (int k = kidTP(cell, 0); trees[kidTP(k, 1)].kind != kindEmpty; k = kidTP(k, 1))
            texts += std::string(texts.empty() ? "" : " ") + identName(trees[kidTP(k, 0)].name);
        EXPECT_EQ(texts, c.expected) << c.why;
    }
}

// Substitutions that go into one tree again and again are served from an
// index of its nodes: places inside a subtree replaced earlier are gone,
// copies put in earlier are found, nodes above a replacement are found by
// what they hold now, a change made in place by something else is seen, and
// the root itself can be replaced.
TEST_F(TreeOps, RepeatedSubstitutionsSeeEveryEarlierChange) {
    auto P = [](int l, int r) { return node(kindOrder, "P", {l, r}); };
    auto id = [](const char *t) { return leaf(kindId, t); };
    int32_t cell = node(kindOrder, "program", {P(id("a"), P(id("b"), id("c"))), P(id("b"), id("c")),
                                               P(id("a"), P(id("b"), id("c"))), id("d")});
    struct Step {
        std::function<int()> old, replacement;
        std::function<void()> before;  // a change in place first
        const char *expected;
    } steps[] = {
        {[&] { return P(id("b"), id("c")); }, [&] { return P(id("x"), id("x")); }, nullptr,
         "program:order(P:order('a':id, P:order('x':id, 'x':id)), P:order('x':id, 'x':id), "
         "P:order('a':id, P:order('x':id, 'x':id)), 'd':id)"},
        {[&] { return P(id("x"), id("x")); }, [&] { return P(P(id("y"), id("y")), id("y")); }, nullptr,
         "program:order(P:order('a':id, P:order(P:order('y':id, 'y':id), 'y':id)), P:order(P:order('y':id, 'y':id), "
         "'y':id), P:order('a':id, P:order(P:order('y':id, 'y':id), 'y':id)), 'd':id)"},
        {[&] { return P(id("a"), P(P(id("y"), id("y")), id("y"))); }, [&] { return P(id("z"), id("z")); }, nullptr,
         "program:order(P:order('z':id, 'z':id), P:order(P:order('y':id, 'y':id), 'y':id), P:order('z':id, 'z':id), "
         "'d':id)"},
        {[&] { return P(id("y"), id("y")); }, [&] { return P(id("w"), id("w")); },
         [&] {
             tree_ops_changedAt(cell);
             kids[trees[cell].firstKid + 3] = P(id("y"), id("y"));
         },
         "program:order(P:order('z':id, 'z':id), P:order(P:order('w':id, 'w':id), 'y':id), P:order('z':id, 'z':id), "
         "P:order('w':id, 'w':id))"},
        {[&] { return tree_ops_copyTree(cell); }, [&] { return P(id("r"), id("r")); }, nullptr, "P:order('r':id, 'r':id)"},
        {[&] { return P(id("r"), id("r")); }, [&] { return P(id("s"), id("s")); }, nullptr, "P:order('s':id, 's':id)"},
    };
    int n = 0;
    for (const Step &s : steps) {
        n++;
        if (s.before) s.before();
        int replacement = s.replacement();
        tree_ops_substitute(s.old(), replacement, &cell);
        EXPECT_EQ(tree_dump(cell), s.expected) << "step " << n;
        EXPECT_NE(cell, replacement);
    }
}

// A node reached twice (here one node under both kids of the root) keeps the
// tree out of the index: each replacement inside it is seen from both places.
TEST_F(TreeOps, RepeatedSubstitutionsIntoATreeWithASharedNode) {
    auto P = [](int l, int r) { return node(kindOrder, "P", {l, r}); };
    auto W = [](int l, int r) { return node(kindOrder, "W", {l, r}); };
    auto id = [](const char *t) { return leaf(kindId, t); };
    int shared = W(P(id("b"), id("c")), id("e"));
    int32_t cell = node(kindOrder, "program", {shared, shared});
    tree_ops_substitute(P(id("b"), id("c")), P(id("x"), id("x")), &cell);
    tree_ops_substitute(P(id("x"), id("x")), P(id("y"), id("y")), &cell);
    EXPECT_EQ(tree_dump(cell), "program:order(W:order(P:order('y':id, 'y':id), 'e':id), W:order(P:order('y':id, 'y':id), 'e':id))");
    EXPECT_EQ(kidTP(cell, 0), kidTP(cell, 1));
    tree_ops_substitute(W(P(id("y"), id("y")), id("e")), P(id("z"), id("z")), &cell);
    EXPECT_EQ(tree_dump(cell), "program:order(P:order('z':id, 'z':id), P:order('z':id, 'z':id))");
}

// After garbage recovery allocation is first fit from where the last one
// ended, so where a copy lands depends on the copies made before it: the
// index makes its copies in the order the plain walk meets the places, also
// when a copy it put in earlier is listed after older places of its kind.
TEST_F(TreeOps, IndexedSubstitutionCopiesInWalkOrderAfterGarbageRecovery) {
    auto P = [](int l, int r) { return node(kindOrder, "P", {l, r}); };
    auto id = [](const char *t) { return leaf(kindId, t); };
    int32_t cell = node(kindOrder, "program", {P(id("x"), id("x")), node(kindOrder, "Q", {id("y")}), P(id("x"), id("x"))});
    // Everything above the counts is free, as after a recovery.
    for (int i = treeCount + 1; i <= maxTrees; i++) trees[i].firstKid = AVAILABLE;
    for (int i = kidCount + 1; i <= maxKids; i++) kids[i] = AVAILABLE;
    lookTree = treeCount;
    lookKid = kidCount;
    allocationStrategy = 1;
    tree_ops_substitute(node(kindOrder, "S", {id("w")}), id("v"), &cell);  // nothing to replace
    tree_ops_substitute(P(id("q"), id("q")), id("v"), &cell);             // P's places listed: the first and the last
    tree_ops_substitute(node(kindOrder, "Q", {id("y")}), P(id("x"), id("x")), &cell);  // a copy in the middle
    tree_ops_substitute(P(id("x"), id("x")), node(kindOrder, "R", {id("z")}), &cell);
    EXPECT_EQ(tree_dump(cell), "program:order(R:order('z':id), R:order('z':id), R:order('z':id))");
    EXPECT_LT(kidTP(cell, 0), kidTP(cell, 1));
    EXPECT_LT(kidTP(cell, 1), kidTP(cell, 2));
}

TEST_F(TreeOps, SubstituteLiteralSharesTheNewTree) {
    int z = leaf(kindId, "z");
    int32_t cell = node(kindOrder, "s", {leaf(kindId, "a"), chosen("c", 1, leaf(kindId, "a")), leaf(kindLiteral, "a")});
    tree_ops_substituteLiteral(leaf(kindId, "a"), z, &cell);
    EXPECT_EQ(kidTP(cell, 0), z);
    EXPECT_EQ(kidTP(kidTP(cell, 1), 0), z);
    EXPECT_EQ(trees[kidTP(cell, 2)].kind, kindLiteral);  // another kind stays
}

TEST_F(TreeOps, ExtractLinkingLinksNestedMatchesToo) {
    ident_install("repeat_0_item", kindId);
    int inner = node(kindOrder, "item", {leaf(kindId, "b")});
    int outer = node(kindOrder, "item", {leaf(kindId, "a"), inner});
    int root = node(kindOrder, "program", {outer, node(kindOrder, "item", {leaf(kindId, "c")})});
    int r = tree_ops_extract("item", root, true, true);
    std::vector<int> elements;
    for (int c = r; kidTP(c, 0) != emptyTP; c = kidTP(c, 1)) elements.push_back(kidTP(c, 0));
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0], outer);
    EXPECT_EQ(elements[1], inner);
    EXPECT_EQ(elements[2], kidTP(root, 1));
}

// Each case builds a scope and the pairs; the batch and the pairs one by one
// run on separate builds of it.
TEST_F(TreeOps, SubstituteEachGivesWhatThePairsGiveOneByOne) {
    auto pair = [](const char *a, const char *b) { return node(kindOrder, "pair", {leaf(kindId, a), leaf(kindId, b)}); };
    struct Case {
        const char *what;
        std::function<int()> scope;
        std::function<std::vector<int>()> olds, news;
        bool batched;
    } cases[] = {
        {"independent pairs", [&] { return node(kindOrder, "s", {pair("a", "b"), pair("c", "d"), pair("a", "b")}); },
         [&] { return std::vector<int>{pair("a", "b"), pair("c", "d")}; },
         [&] { return std::vector<int>{pair("x", "x"), pair("y", "y")}; }, true},
        {"a new equal to a later old is replaced again",
         [&] { return node(kindOrder, "s", {pair("a", "b"), pair("c", "d")}); },
         [&] { return std::vector<int>{pair("a", "b"), pair("x", "x")}; },
         [&] { return std::vector<int>{pair("x", "x"), pair("y", "y")}; }, true},
        {"equal olds whose news equal them", [&] { return node(kindOrder, "s", {pair("a", "b"), pair("a", "b")}); },
         [&] { return std::vector<int>{pair("a", "b"), pair("a", "b"), pair("a", "b")}; },
         [&] { return std::vector<int>{pair("a", "b"), node(kindOrder, "pair", {leaf(kindId, "a", "A"), leaf(kindId, "b")}), pair("a", "b")}; },
         true},
        {"an old inside another: one by one",
         [&] { return node(kindOrder, "s", {node(kindOrder, "pair", {pair("a", "b"), leaf(kindId, "c")}), pair("a", "b")}); },
         [&] { return std::vector<int>{node(kindOrder, "pair", {pair("a", "b"), leaf(kindId, "c")}), pair("a", "b")}; },
         [&] { return std::vector<int>{pair("x", "x"), pair("y", "y")}; }, false},
    };
    for (const Case &c : cases) {
        int32_t one = c.scope();
        std::vector<int> olds = c.olds(), news = c.news();
        for (size_t i = 0; i < olds.size(); i++) tree_ops_substitute(olds[i], news[i], &one);
        int32_t batch = c.scope();
        std::string before = tree_dump(batch);
        bool done = tree_ops_substituteEach(c.olds(), c.news(), &batch);
        EXPECT_EQ(done, c.batched) << c.what;
        if (done) EXPECT_EQ(tree_dump(batch), tree_dump(one)) << c.what;
        else EXPECT_EQ(tree_dump(batch), before) << c.what << ": declined without a change";
    }
    // The last new in the chain is copied in, raw text and all.
    int32_t s = node(kindOrder, "s", {pair("a", "b")});
    ASSERT_TRUE(tree_ops_substituteEach({pair("a", "b"), pair("a", "b")},
                                        {pair("a", "b"), node(kindOrder, "pair", {leaf(kindId, "a", "A"), leaf(kindId, "b")})}, &s));
    EXPECT_EQ(identName(trees[kidTP(kidTP(s, 0), 0)].rawName), std::string("A"));
}

TEST_F(TreeOps, ClaimsFindSharedStructure) {
    int shared = node(kindOrder, "pair", {leaf(kindId, "a"), leaf(kindId, "b")});
    int dag = node(kindOrder, "s", {shared, shared});
    int tree = node(kindOrder, "s", {node(kindOrder, "pair", {leaf(kindId, "a")}), leaf(kindId, "a")});
    ASSERT_TRUE(tree_ops_beginClaims());
    EXPECT_FALSE(tree_ops_beginClaims());  // one user at a time
    EXPECT_FALSE(tree_ops_claimTree(dag));
    tree_ops_endClaims(false);
    ASSERT_TRUE(tree_ops_beginClaims());
    EXPECT_TRUE(tree_ops_claimTree(tree));  // shared leaves are fine
    EXPECT_FALSE(tree_ops_claimTree(kidTP(tree, 0)));
    tree_ops_releaseTree(kidTP(tree, 0));
    EXPECT_TRUE(tree_ops_claimTree(kidTP(tree, 0)));
    tree_ops_endClaims(false, tree);
    ASSERT_TRUE(tree_ops_beginClaims());
    EXPECT_TRUE(tree_ops_claimTree(tree));  // everything was released
    tree_ops_endClaims(false, tree);
}

TEST_F(TreeOps, LinearAllocationPassesOverLeavesLeftBelowTheCount) {
    int start = treeCount;
    std::vector<int> made;
    for (int i = 0; i < 6; i++) made.push_back(i % 3 == 0 ? node(kindOrder, "n", {}) : leaf(kindId, "x"));
    for (int round = 0; round < 3; round++) {
        treeCount = start;  // a reset: the leaves stay, the order nodes are free again
        EXPECT_EQ(newTree(), made[0]);
        EXPECT_EQ(newTree(), made[3]);
        EXPECT_EQ(newTree(), made[5] + 1);
    }
}

}  // namespace
