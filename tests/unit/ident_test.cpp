// Identifier table: the hash, the probe step and sequence, install and lookup,
// the two capacity limits, keyword membership and uniform character classes.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include "engine/base/limits.h"
#include "engine/trees/predefined.h"
#include "engine/ident/ident.h"
#include "engine/trees/trees.h"
#include "engine_fixture.h"
#include "engine/base/charclass.h"

namespace {

using zoltest::attempt;

// A fresh engine whose identifier table is sized for the given size setting
// (size 1 gives the smallest table, 2048 slots and 65536 text bytes).
void engineAtSize(int size) {
    // This already builds the tables for size 64, so they are released and built again below for
    // the wanted size.
    zoltest::freshEngine();
    zolSize = size;
    transformSize = 1;
    limits_releaseTables();
    // The size must be set by now, as the capacities are worked out from it. Trees come before the
    // identifiers and the predefined names, because installing a text also makes a leaf tree.
    limits_setup();
    trees_initialize();
    ident();
    predefined_install();
}

// The values follow from starting with the length and taking h = 3h + byte for bytes from the
// front and the back in turn. For "abc": 3, then 106 (a), 417 (c), 1349 (b) and 4145 (b). For "ab"
// the second pair comes back crossed: 2, 103 (a), 407 (b), 1319 (b), 4054 (a).
TEST(IdentHash, WorkedExamples) {
    const std::pair<const char *, uint32_t> cases[] = {
        {"", 0u},
        {"a", 397u},      // 9*1 + 3*97 + 97
        {"ab", 4054u},    // even length: the middle pair is taken twice
        {"abc", 4145u},   // odd length: the middle byte pairs with itself
        {"\xff", 1029u},  // bytes are unsigned
        {"abcdefghijklmnopqrstuvwxyz", 2886403326u},  // wraps at 32 bits
    };
    for (auto [text, h] : cases) EXPECT_EQ(ident_hash(text), h) << '"' << text << '"';
}

// The capacities here are the smallest power of two that is at least 1024 times the size, with
// 2048 as the least: size 64 gives 65536 and size 65 already 131072. The steps are odd, so they
// share no factor with the capacity and a probe sequence passes through each slot before it
// repeats.
TEST(IdentTable, ProbeStepFollowsTheCapacity) {
    const struct {
        int size, capacity, step;
    } cases[] = {
        {1, 2048, 2027},     {3, 4096, 4091},     {5, 8192, 8191},       {9, 16384, 16381},
        {17, 32768, 32003},  {64, 65536, 65003},  {65, 131072, 131009},  {129, 262144, 262007},
        {257, 524288, 524047}, {513, 1048576, 524047},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        engineAtSize(c.size);
        EXPECT_EQ(maxIdents, c.capacity);
        EXPECT_EQ(ident_secondaryHash, c.step);
    }
}

// Installs three new texts sharing one home slot; the second and third land
// one and two probe steps further on.
void checkCollisions(int size, uint32_t step) {
    engineAtSize(size);
    // The capacity is a power of two, so masking wraps a slot number. With 2048 slots, step 2027
    // and home 100, the sequence is 100, 79, 58, 37.
    uint32_t mask = static_cast<uint32_t>(maxIdents - 1);
    std::map<uint32_t, std::vector<std::string>> byHome;
    std::vector<std::string> trio;
    // Searches for four texts with the same home slot: three to install and a fourth that stays
    // absent. Nothing is installed during the search, so slots found empty are still empty
    // afterwards.
    for (int k = 0; trio.empty(); k++) {
        std::string t = "collide" + std::to_string(k);
        uint32_t home = ident_hash(t.c_str()) & mask;
        bool clear = true;
        // The table already holds the predefined names. The home and the next three probe slots
        // must be empty, so that the three installs land exactly there and the fourth slot is left
        // to end the last lookup.
        for (uint32_t j = 0; j < 4; j++) clear = clear && identTable[(home + j * step) & mask] == nullptr;
        if (!clear) continue;
        auto &v = byHome[home];
        v.push_back(t);
        if (v.size() == 4) trio = v;
    }
    uint32_t home = ident_hash(trio[0].c_str()) & mask;
    for (uint32_t j = 0; j < 3; j++) {
        int index = ident_install(trio[j], kindId);
        EXPECT_EQ(static_cast<uint32_t>(index), (home + j * step) & mask) << trio[j];
    }
    // Looked up again once all three are in, since each search must now pass over the texts stored
    // before it on the same path.
    for (uint32_t j = 0; j < 3; j++)
        EXPECT_EQ(static_cast<uint32_t>(ident_lookup(trio[j].c_str())), (home + j * step) & mask);
    EXPECT_EQ(ident_lookup(trio[3].c_str()), 0) << "an absent text stops at the first empty slot";
}

TEST(IdentTable, CollisionsProbeBy2027At2048) { checkCollisions(1, 2027); }
TEST(IdentTable, CollisionsProbeBy65003At65536) { checkCollisions(64, 65003); }

// The empty text hashes to 0 and sits in slot 0, and lookup also gives 0 for a text it does not
// find. The index alone therefore cannot tell the two apart.
TEST(IdentTable, EmptyTextIsSlotZero) {
    zoltest::freshEngine();
    EXPECT_EQ(ident_lookup(""), 0);
    EXPECT_EQ(ident_lookup("neverInstalled"), 0);
    EXPECT_STREQ(identName(0), "");
    EXPECT_EQ(identText[1], ' ');
    EXPECT_EQ(identName(0), identText + 2);
    EXPECT_EQ(identKind[0], kindLiteral);
    EXPECT_EQ(identTree[0], 0);
}

TEST(IdentTable, InstallCreatesOnceAndKeepsTheFirstKind) {
    zoltest::freshEngine();
    // Start-up has already installed names, so the checks below compare growth from these counts,
    // not totals.
    int slots = identTableSize, chars = identTextSize, trees_ = treeCount;
    int i = ident_install("fooBar", kindId);
    EXPECT_STREQ(identName(i), "fooBar");
    EXPECT_EQ(identKind[i], kindId);
    EXPECT_EQ(identTableSize, slots + 1);
    EXPECT_EQ(identTextSize, chars + 7);  // six bytes and the NUL
    int leaf = identTree[i];
    EXPECT_EQ(leaf, trees_ + 1);
    EXPECT_EQ(T(leaf).kind, kindId);
    EXPECT_EQ(T(leaf).name, static_cast<uint32_t>(i));
    EXPECT_EQ(T(leaf).rawName, static_cast<uint32_t>(i));
    EXPECT_EQ(ident_lookup("fooBar"), i);

    // The second install asks for another kind but must return the same index and add no slot,
    // text or tree.
    EXPECT_EQ(ident_install("fooBar", kindKey), i);
    EXPECT_EQ(identKind[i], kindId) << "an existing identifier keeps its kind";
    EXPECT_EQ(identTree[i], leaf);
    EXPECT_EQ(T(leaf).kind, kindId);
    EXPECT_EQ(identTableSize, slots + 1);
    EXPECT_EQ(identTextSize, chars + 7);
    EXPECT_EQ(treeCount, trees_ + 1);

    // Changing the kind later has to reach both the table entry and its leaf, which would
    // otherwise disagree.
    ident_setkind(i, kindKey);
    EXPECT_EQ(identKind[i], kindKey);
    EXPECT_EQ(T(leaf).kind, kindKey);
}

TEST(IdentTable, ExistingTextWithoutALeafGetsOneOfTheCallersKind) {
    zoltest::freshEngine();
    int i = ident_install("loadedName", kindId);
    identTree[i] = 0;  // as an identifier the image loaded
    int t = treeCount;
    EXPECT_EQ(ident_install("loadedName", kindStringlit), i);
    // The table keeps the first kind while the new leaf takes the caller's, so the two may differ
    // for such an identifier.
    EXPECT_EQ(identKind[i], kindId);
    EXPECT_EQ(identTree[i], t + 1);
    EXPECT_EQ(T(t + 1).kind, kindStringlit);
    EXPECT_EQ(T(t + 1).name, static_cast<uint32_t>(i));
}

TEST(IdentTable, FullTableFailsWithCode102) {
    engineAtSize(1);
    ASSERT_EQ(maxIdents, 2048);
    // The counter makes each text distinct; a repeated one would take no slot and the loop below
    // would not end.
    int k = 0;
    while (identTableSize < maxIdents) ident_install("fill" + std::to_string(k++), kindId);
    auto [code, err] = attempt([] { ident_install("oneMore", kindId); });
    // The abort code is 1; 102 is the number inside the message.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err,
              "[] : ZOL0102E - (ZOL implementation limit) Input too large (total number of unique tokens > 2048) "
              "(a larger size is required for this input)\n");
    EXPECT_EQ(identTableSize, 2048);
    // With no empty slot left to stop at, the search must end by itself after going round the
    // table.
    EXPECT_EQ(ident_lookup("oneMore"), 0) << "lookup in a full table ends";
    EXPECT_EQ(ident_install("fill7", kindId), ident_lookup("fill7")) << "existing texts are still found";
}

TEST(IdentTable, FullTextSpaceFailsWithCode101) {
    engineAtSize(1);
    ASSERT_EQ(maxIdentChars, 65536);
    // Each filler takes 990 bytes, one or two digits and the NUL, at most 993, so the loop cannot
    // overrun the limit and leaves 7 to 999 bytes. Under 70 texts are needed, so the slots do not
    // run out first.
    int k = 0;
    while (maxIdentChars - identTextSize >= 1000) ident_install(std::string(990, 'x') + std::to_string(k++), kindId);
    // A text that ends exactly at the limit still fits.
    int room = maxIdentChars - identTextSize;
    // One byte less than the room, as the NUL takes the last one.
    int last = ident_install(std::string(room - 1, 'y'), kindId);
    EXPECT_EQ(identTextSize, maxIdentChars);
    EXPECT_EQ(strlen(identName(last)), static_cast<size_t>(room - 1));
    // The refused text must fail before it takes a slot, or the table would hold an entry without
    // text.
    int slots = identTableSize;
    auto [code, err] = attempt([] { ident_install("z1", kindId); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err,
              "[] : ZOL0101E - (ZOL implementation limit) Input too large (total text of unique tokens > 65536 chars) "
              "(a larger size is required for this input)\n");
    EXPECT_EQ(identTableSize, slots) << "nothing stored for the failed text";
    EXPECT_EQ(ident_lookup("z1"), 0);
    // This name is predefined, so it is found before any room is asked for.
    EXPECT_EQ(ident_install("empty", kindId), empty_T) << "existing texts need no room";
}

// ---------------------------------------------------------------- keywords and classes

TEST(IdentKeywords, BinarySearchOverSortedKeywords) {
    struct {
        std::vector<uint32_t> keys;
        std::vector<uint32_t> in, out;
    } cases[] = {
        {{}, {}, {0, 1, 50}},
        {{50}, {50}, {0, 49, 51}},
        {{3, 10, 20, 400, 1000}, {3, 10, 20, 400, 1000}, {0, 2, 4, 15, 399, 401, 1001, 4000000000u}},
        {{7, 8}, {7, 8}, {6, 9}},
    };
    for (const auto &c : cases) {
        nKeys = static_cast<int>(c.keys.size());
        // Keywords are stored from index 1 in ascending order, as the binary search needs. Entries
        // of a longer earlier case stay behind nKeys: after the five keys, the case {7, 8} still
        // has 20, 400 and 1000 above it, and the search must not reach them.
        for (int i = 0; i < nKeys; i++) keywordTokens[i + 1] = c.keys[i];
        for (uint32_t k : c.in) EXPECT_TRUE(keyP(k)) << k << " of " << nKeys;
        for (uint32_t k : c.out) EXPECT_FALSE(keyP(k)) << k << " of " << nKeys;
    }
    // The count is global, so it is reset to keep these made-up keywords out of later tests.
    nKeys = 0;
}

TEST(IdentClasses, UniformlyInAClass) {
    charclass_build();
    bool accented[256] = {};
    // A class made for this test with the single byte 0xe9, which is 233 unsigned but would be
    // index -23 as a signed char, before the start of the array.
    accented[0xe9] = true;
    struct {
        const char *text;
        const bool *cls;
        bool expected;
    } cases[] = {
        {"", upperP, true},  {"", digitP, true},       {"ABC", upperP, true}, {"AbC", upperP, false},
        {"A_1", upperP, false}, {"A_1", upperidP, true}, {"abc", lowerP, true}, {"abC", loweridP, false},
        {"\xe9\xe9", accented, true},  // bytes above 127 index the class as unsigned
        {"\xe9", upperP, false},
    };
    // The empty text belongs to every class tried here, since it has no byte that could fail;
    // otherwise a single byte outside the class is enough for false.
    for (const auto &c : cases) EXPECT_EQ(uniformlyP(c.text, c.cls), c.expected) << '"' << c.text << '"';
}

}  // namespace
