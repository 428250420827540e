// Tree and kid allocation: the shared trees of start-up, the linear strategy
// with its leaf-skipping rule, the circular first-fit strategy, out-of-space.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "engine/base/limits.h"
#include "engine/trees/predefined.h"
#include "engine/ident/ident.h"
#include "engine/trees/trees.h"
#include "engine_fixture.h"

namespace {

using zoltest::attempt;

// The tail that the linear and circular tree failures share; only the code in front differs,
// ZOL0981E for linear and ZOL0983E for circular.
const std::string outOfTrees = " - Out of tree space - 3200000 trees have been allocated.\n";
// Kid failures also tell one cell from a block: ZOL0984E and ZOL0987E in the linear strategy,
// ZOL0986E and ZOL0989E in the circular one.
const std::string outOfKids = " - Out of kid space - 4800000 kids have been allocated.\n";

// The tests overwrite global counters and cells, so each one needs a fresh engine. The circular
// tests use plain TEST instead because they reset the engine themselves, the table-driven ones
// once per case.
class Trees : public ::testing::Test {
protected:
    void SetUp() override { zoltest::freshEngine(); }
};

TEST_F(Trees, StartUpCreatesTheSharedTreesFirst) {
    EXPECT_EQ(emptyTP, 1);
    EXPECT_EQ(T(1).kind, kindEmpty);
    EXPECT_STREQ(identName(T(1).name), "empty");
    EXPECT_EQ(T(1).rawName, T(1).name);
    EXPECT_EQ(T(1).count, 0);
    EXPECT_EQ(T(1).firstKid, 0);
    // Cell numbers follow the order of creation: shared empty tree 1, its identifier's leaf 2,
    // shared comma 3, its identifier's leaf 4. An extra allocation in between would shift the
    // later ones.
    EXPECT_EQ(identTree[empty_T], 2) << "the identifier's own leaf comes after the shared tree";
    EXPECT_EQ(commaTP, 3);
    EXPECT_EQ(T(3).kind, kindLiteral);
    EXPECT_STREQ(identName(T(3).name), ",");
    EXPECT_EQ(T(3).count, 0);
    EXPECT_EQ(identTree[comma_T], 4);
    EXPECT_EQ(T(4).kind, kindLiteral);

    EXPECT_EQ(allocationStrategy, 0);
    // The sum lies above the highest cell number of both spaces, so a free mark cannot be mistaken
    // for a link to a real cell.
    EXPECT_EQ(AVAILABLE, maxKids + maxTrees);
    EXPECT_EQ(NILMARK, -(maxKids + maxTrees));
    // Program images start their trees and kids at 256.
    EXPECT_LE(treeCount, 255);
    EXPECT_LE(kidCount, 255);
}

// ---------------------------------------------------------------- linear strategy

TEST_F(Trees, LinearFreshCellAboveTheHighWaterMark) {
    // The case needs the count to stand at the high-water mark, so that the next cell lies above
    // it.
    ASSERT_EQ(treeCount, maxTreeCount);
    int next = treeCount + 1;
    // A leaf kind is chosen on purpose: below the mark this cell would be passed over.
    T(next).kind = kindId;  // whatever a fresh cell holds, it is not skipped
    T(next).firstKid = 77;
    EXPECT_EQ(newTree(), next);
    EXPECT_EQ(T(next).kind, kindEmpty);
    EXPECT_EQ(T(next).firstKid, 0);
    EXPECT_EQ(maxTreeCount, next);
}

TEST_F(Trees, LinearResetSkipsLeavesBelowTheHighWaterMark) {
    int base = treeCount;
    // Cells a parse attempt left behind, by kind; leaves (> 10) must survive.
    const uint8_t left[] = {kindOrder, kindId, kindEmpty, kindLiteral, kindPop, kindLastUserToken};
    // The six kinds land in base + 1 to base + 6 in array order, which also raises the high-water
    // mark to base + 6.
    for (uint8_t k : left) {
        int t = newTree();
        T(t).kind = k;
        // The 5 is a marker: a cell that is handed out again has it cleared to 0, a skipped leaf
        // keeps it.
        T(t).firstKid = 5;
    }
    // Only the count goes back; the high-water mark stays, and that is what makes the skip rule
    // apply to these cells.
    treeCount = base;  // the parser abandons the attempt
    // The order, empty and pop cells (base + 1, 3, 5) are reused, and the three leaves between
    // them are skipped. Base + 7 is the first cell above the old mark, so from there on cells come
    // in sequence.
    const int expected[] = {base + 1, base + 3, base + 5, base + 7, base + 8};
    for (int e : expected) {
        int t = newTree();
        EXPECT_EQ(t, e);
        EXPECT_EQ(T(t).firstKid, 0);
    }
    for (int leaf : {base + 2, base + 4, base + 6}) {
        EXPECT_EQ(T(leaf).kind, left[leaf - base - 1]) << "leaf " << leaf << " untouched";
        EXPECT_EQ(T(leaf).firstKid, 5);
    }
    EXPECT_EQ(T(base + 7).kind, kindEmpty);
    EXPECT_EQ(maxTreeCount, base + 8);
}

TEST_F(Trees, LinearSkipKeepsAFreshSharedLeafAlive) {
    int base = treeCount;
    newTree();
    int id = ident_install("brandNewToken", kindId);
    // The identifier table keeps this cell number after the reset. If the cell were reused, the
    // identifier would point to some other node.
    int leaf = identTree[id];
    ASSERT_EQ(leaf, base + 2);
    treeCount = base;
    EXPECT_EQ(newTree(), base + 1);
    EXPECT_EQ(newTree(), base + 3);
    EXPECT_EQ(T(leaf).name, static_cast<uint32_t>(id));
    EXPECT_EQ(T(leaf).kind, kindId);
}

TEST_F(Trees, LinearTreeSpaceExhausted) {
    // The limit is inclusive: the cell numbered maxTrees can still be handed out, and only the
    // call after it fails.
    treeCount = maxTrees - 1;
    EXPECT_EQ(newTree(), maxTrees);
    auto [code, err] = attempt([] { newTree(); });
    EXPECT_EQ(code, 951);
    EXPECT_EQ(err, "[] : ZOL0981E" + outOfTrees) << "one message, empty context";
}

TEST_F(Trees, LinearTreeSpaceExhaustedByLeavesToTheEnd) {
    treeCount = maxTrees - 3;
    // Raising the mark puts the last three cells under the skip rule. As all three are leaves, the
    // skip runs off the end and must report the failure instead of returning maxTrees + 1.
    maxTreeCount = maxTrees;
    for (int t = maxTrees - 2; t <= maxTrees; t++) T(t).kind = kindStringlit;
    auto [code, err] = attempt([] { newTree(); });
    EXPECT_EQ(code, 951);
    EXPECT_EQ(err, "[] : ZOL0981E" + outOfTrees);
}

TEST_F(Trees, LinearKids) {
    int before = kidCount;
    // Nonzero values show that the cells are cleared on allocation. Kids have no skip rule, so
    // these cells are handed out whatever they hold.
    kids[before + 1] = kids[before + 2] = kids[before + 3] = 42;
    EXPECT_EQ(newKids(2), before + 1);
    EXPECT_EQ(kids[before + 1], 0);
    EXPECT_EQ(kids[before + 2], 0);
    EXPECT_EQ(newKid(), before + 3);
    EXPECT_EQ(kids[before + 3], 0);
    EXPECT_EQ(kidCount, before + 3);

    kidCount = maxKids - 1;
    kids[maxKids] = 42;
    EXPECT_EQ(newKid(), maxKids);
    EXPECT_EQ(kids[maxKids], 0);
    auto [code, err] = attempt([] { newKid(); });
    EXPECT_EQ(code, 952);
    EXPECT_EQ(err, "[] : ZOL0984E" + outOfKids);
}

TEST_F(Trees, LinearKidBlockExactFitAndOneShort) {
    for (int n : {1, 3, 200}) {
        SCOPED_TRACE("block of " + std::to_string(n));
        // For n = 3 the block takes maxKids - 2 to maxKids. Below, the count starts one higher,
        // two cells remain, and the request must fail.
        kidCount = maxKids - n;
        for (int i = kidCount + 1; i <= maxKids; i++) kids[i] = 42;
        EXPECT_EQ(newKids(n), maxKids - n + 1);
        for (int i = maxKids - n + 1; i <= maxKids; i++) ASSERT_EQ(kids[i], 0) << "cell " << i;
        EXPECT_EQ(kidCount, maxKids);

        kidCount = maxKids - n + 1;
        auto [code, err] = attempt([n] { newKids(n); });
        EXPECT_EQ(code, 952);
        EXPECT_EQ(err, "[] : ZOL0987E" + outOfKids);
        EXPECT_EQ(kidCount, maxKids - n + 1) << "nothing handed out";
    }
}

// ---------------------------------------------------------------- circular strategy

// In the circular strategy every cell not marked AVAILABLE is in use; a fresh
// engine's spaces are zero, so only the cells a case frees are free.
struct CircularSingles {
    const char *why;
    // The search starts at the cell after this one, so the look cell is reached last.
    int look;
    std::vector<int> freeCells;  // negative: counted from the end (-1 = last cell)
    std::vector<int> expected;   // the cells handed out in order, then failure
};

// Maps -1 to max and -3 to max - 2; zero and positive cells stay as they are. This lets one table
// serve both the tree and the kid space, which differ in size.
int at(int cell, int max) { return cell < 0 ? max + 1 + cell : cell; }

// In the first case the search from 101 finds 150, then goes on from there, wraps and finds 50.
const CircularSingles singles[] = {
    {"upward from look + 1, then wrap", 100, {50, 150}, {150, 50}},
    {"the look cell itself is examined last", 100, {100}, {100}},
    {"wrap from the last cell to 1", -1, {1}, {1}},
    {"look 0 scans up to the last cell", 0, {-1}, {-1}},
    {"nothing free", 100, {}, {}},
};

TEST(CircularTrees, FirstFreeCellFromLookTree) {
    for (const CircularSingles &c : singles) {
        SCOPED_TRACE(c.why);
        zoltest::freshEngine();
        // Must follow freshEngine, which leaves the linear strategy set.
        allocationStrategy = 1;
        lookTree = at(c.look, maxTrees);
        // A tree cell carries its free mark in firstKid, whereas a kid cell is itself the mark.
        for (int cell : c.freeCells) T(at(cell, maxTrees)).firstKid = AVAILABLE;
        int count = treeCount;
        for (int e : c.expected) {
            int t = newTree();
            EXPECT_EQ(t, at(e, maxTrees));
            EXPECT_EQ(T(t).firstKid, 0);
            EXPECT_EQ(lookTree, t);
            // Here the count goes up by one per tree wherever the cell lies; it is no longer the
            // number of the last cell, which lookTree holds.
            EXPECT_EQ(treeCount, ++count);
        }
        // The cells freed for the case are used up by now, so one more request has to search the
        // full circle and fail.
        auto [code, err] = attempt([] { newTree(); });
        EXPECT_EQ(code, 951);
        EXPECT_EQ(err, "[] : ZOL0983E" + outOfTrees);
    }
}

TEST(CircularKids, FirstFreeCellFromLookKid) {
    for (const CircularSingles &c : singles) {
        SCOPED_TRACE(c.why);
        zoltest::freshEngine();
        allocationStrategy = 1;
        lookKid = at(c.look, maxKids);
        for (int cell : c.freeCells) kids[at(cell, maxKids)] = AVAILABLE;
        int count = kidCount;
        for (int e : c.expected) {
            int k = newKid();
            EXPECT_EQ(k, at(e, maxKids));
            EXPECT_EQ(kids[k], 0);
            EXPECT_EQ(lookKid, k);
            EXPECT_EQ(kidCount, ++count);
        }
        auto [code, err] = attempt([] { newKid(); });
        EXPECT_EQ(code, 952);
        EXPECT_EQ(err, "[] : ZOL0986E" + outOfKids);
    }
}

struct CircularBlock {
    const char *why;
    int look;
    std::vector<std::pair<int, int>> freeRuns;  // inclusive; negative counts from the end
    int n;
    // Zero can stand for failure because the cells handed out are numbered from 1.
    int expected;  // first cell of the block, 0 for failure
};

TEST(CircularKids, FirstFitBlockNeverCrossesTheEnd) {
    // A block is addressed by its first cell and consecutive numbers, so free cells at the end and
    // at the start do not join. With the last two cells and cell 1 free, a request for three
    // fails.
    const CircularBlock cases[] = {
        {"first run after look", 100, {{105, 107}}, 3, 105},
        {"a blocked run restarts after the blocking cell", 100, {{101, 102}, {104, 106}}, 3, 104},
        {"a run ending exactly at the last cell", 100, {{-3, -1}}, 3, -3},
        {"a too short run at the end is skipped, search wraps", 100, {{-2, -1}, {10, 12}}, 3, 10},
        {"no run may wrap past the end", 100, {{-2, -1}, {1, 1}}, 3, 0},
        {"look at the last cell starts at 1", -1, {{1, 3}}, 3, 1},
        {"look 0 reaches the last cells", 0, {{-2, -1}}, 2, -2},
        {"single cell", 100, {{50, 50}}, 1, 50},
        {"two cells", 100, {{50, 51}}, 2, 50},
        {"nothing free", 100, {}, 2, 0},
    };
    for (const CircularBlock &c : cases) {
        SCOPED_TRACE(c.why);
        zoltest::freshEngine();
        allocationStrategy = 1;
        lookKid = at(c.look, maxKids);
        for (auto [from, to] : c.freeRuns)
            for (int i = at(from, maxKids); i <= at(to, maxKids); i++) kids[i] = AVAILABLE;
        int count = kidCount;
        if (c.expected == 0) {
            auto [code, err] = attempt([&c] { newKids(c.n); });
            EXPECT_EQ(code, 952);
            EXPECT_EQ(err, "[] : ZOL0989E" + outOfKids);
            // A failed search must not claim part of a run it looked at: the free marks are still
            // in place.
            for (auto [from, to] : c.freeRuns)
                for (int i = at(from, maxKids); i <= at(to, maxKids); i++) EXPECT_EQ(kids[i], AVAILABLE);
            continue;
        }
        int first = at(c.expected, maxKids);
        EXPECT_EQ(newKids(c.n), first);
        for (int i = first; i < first + c.n; i++) EXPECT_EQ(kids[i], 0) << "cell " << i;
        // The next search therefore begins right behind this block.
        EXPECT_EQ(lookKid, first + c.n - 1) << "look moves to the last cell of the run";
        EXPECT_EQ(kidCount, count + c.n);
    }
}

TEST(CircularKids, TooShortEndRunStaysFree) {
    zoltest::freshEngine();
    allocationStrategy = 1;
    lookKid = 100;
    kids[maxKids - 1] = kids[maxKids] = AVAILABLE;
    for (int i = 10; i <= 12; i++) kids[i] = AVAILABLE;
    // Coming from 100, the search meets the two end cells first, finds them too few for three, and
    // wraps to 10.
    EXPECT_EQ(newKids(3), 10);
    EXPECT_EQ(kids[maxKids - 1], AVAILABLE);
    EXPECT_EQ(kids[maxKids], AVAILABLE);
    // The look cell is now 12, so this search goes upward from 13 and reaches the end run without
    // wrapping.
    EXPECT_EQ(newKids(2), maxKids - 1) << "the end run still serves a block that fits";
}

}  // namespace
