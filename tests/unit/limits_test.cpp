// Sizes and limits: the limits derived from the size settings, and the stack
// check that reduces the recursion limit to the process stack with its reports.
#include <gtest/gtest.h>
#include "engine_fixture.h"
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#include "engine/driver/driver.h"
#include "engine/base/limits.h"

namespace {

// One row pairs the two size settings with the limits expected from them. Rows are filled by
// position, so the field order here has to match the numbers in the table.
struct Derived {
    // transformSize drives only maxTrees (50000 per unit) and maxKids (75000 per unit). Everything
    // else follows zolSize, which the 64/1 row shows by changing just those two columns.
    int zolSize, transformSize;
    int maxIdents, maxIdentChars, maxTokens, maxLines, maxFiles, maxParseDepth, maxCallDepth, maxTrees, maxKids;
    uint64_t defaultStackUse;
};

TEST(Limits, DerivedFromTheSizeSettings) {
    // In these rows the other limits all hang on maxIdents, a power of two from 2048 to 1048576.
    // Size 3 gives 4096, and from that 32 times as many identifier characters (131072), 10 times
    // as many tokens (40960), a quarter as call depth (1024) and 256 bytes of stack for each
    // (1048576). maxFiles is maxLines / 250 rounded down, so 4096 lines give 16 files, but never
    // fewer than 10.
    const Derived cases[] = {
        // size 1 and 2 both fall on the 2048 floor; maxLines below 2500 gives 10 files
        {1, 1, 2048, 65536, 20480, 2048, 10, 2048, 512, 50000, 75000, 524288},
        {2, 2, 2048, 65536, 20480, 2048, 10, 2048, 512, 100000, 150000, 524288},
        // 3072 rounds up to the next power of two
        {3, 3, 4096, 131072, 40960, 4096, 16, 4096, 1024, 150000, 225000, 1048576},
        {64, 64, 65536, 2097152, 655360, 65536, 262, 65536, 16384, 3200000, 4800000, 16777216},
        // -s 1 with a size-64 image: only trees and kids shrink
        {64, 1, 65536, 2097152, 655360, 65536, 262, 65536, 16384, 50000, 75000, 16777216},
        // the largest size: 2048 doubled 9 times, stack use exactly 256 MB
        {10000, 10000, 1048576, 33554432, 10485760, 1048576, 4194, 1048576, 262144, 500000000, 750000000,
         268435456},
    };
    for (const Derived &c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.zolSize) + "/" + std::to_string(c.transformSize));
        Limits l = limits_compute(c.zolSize, c.transformSize);
        EXPECT_EQ(l.maxIdents, c.maxIdents);
        EXPECT_EQ(l.maxIdentChars, c.maxIdentChars);
        EXPECT_EQ(l.maxTokens, c.maxTokens);
        EXPECT_EQ(l.maxLines, c.maxLines);
        EXPECT_EQ(l.maxFiles, c.maxFiles);
        EXPECT_EQ(l.maxParseDepth, c.maxParseDepth);
        EXPECT_EQ(l.maxCallDepth, c.maxCallDepth);
        EXPECT_EQ(l.maxTrees, c.maxTrees);
        EXPECT_EQ(l.maxKids, c.maxKids);
        EXPECT_EQ(l.defaultStackUse, c.defaultStackUse);
    }
}

// (A sanitizer build may add its own warning line before the message.)
TEST(LimitsDeathTest, HeapTooSmallEndsTheProcessAtOnce) {
    // No system can supply half the address range, so the allocation has to fail. The call ends
    // the process instead of throwing ZolAbort, which is why it runs as a death test in a child
    // process.
    EXPECT_EXIT(limits_allocate(SIZE_MAX / 2), testing::ExitedWithCode(1),
                "(^|\n)ZOL ERROR : \\(Fatal\\) Available heap space too small for ZOL heap at this size\n$");
}

// Kept tables (many starts in one process) come back zeroed, whole pages and
// the partial pages at both ends alike, and unkept ones are freed as before.
TEST(Limits, KeptTablesComeBackZeroed) {
    limits_releaseTables();
    limits_keepTables(true);
    // With 4096-byte pages these cover a block smaller than a page, one page plus 904 bytes,
    // exactly 256 pages, and 259 pages plus 57 bytes.
    const size_t sizes[] = {100, 5000, 1 << 20, (1 << 20) + 12345};
    std::vector<unsigned char *> first;
    for (size_t n : sizes) {
        auto *p = static_cast<unsigned char *>(limits_allocate(n));
        // Every byte is made nonzero, so any byte the later reset misses shows up in the count.
        memset(p, 0xAB, n);
        first.push_back(p);
    }
    limits_releaseTables();
    for (size_t i = 0; i < std::size(sizes); i++) {
        auto *p = static_cast<unsigned char *>(limits_allocate(sizes[i]));
        // The same address proves the kept block was handed out again. A fresh block could be zero
        // anyway and would show nothing about the reset. This relies on asking for the same sizes
        // in the same order as the first round.
        EXPECT_EQ(p, first[i]) << "size " << sizes[i];
        size_t nonzero = 0;
        // Counting first gives one failure per block instead of up to a million.
        for (size_t k = 0; k < sizes[i]; k++) nonzero += p[k] != 0;
        EXPECT_EQ(nonzero, 0u) << "size " << sizes[i];
    }
    // Keeping is a process-wide setting, so it is switched off again for the tests that follow.
    limits_releaseTables();
    limits_keepTables(false);
}

// ---------------------------------------------------------------- stack check

class StackCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // Phase 0 with an empty source name makes the bracketed part of each report "[]", which
        // the expected texts below rely on.
        saved = {stackSize, defaultStackUse, maxStackUse, options[verbose], phase, zolSourceFileName};
        phase = 0;
        zolSourceFileName.clear();
    }
    void TearDown() override {
        stackSize = saved.stackSize;
        defaultStackUse = saved.defaultStackUse;
        maxStackUse = saved.maxStackUse;
        options[verbose] = saved.verbose;
        phase = saved.phase;
        zolSourceFileName = saved.source;
    }
    // The members must stay in the order of the brace list in SetUp, which fills them by position.
    struct {
        uint64_t stackSize, defaultStackUse, maxStackUse;
        bool verbose;
        int phase;
        std::string source;
    } saved;
};

const std::string warning911 =
    "[] : ZOL0911W - (Warning) Stack limit less than recommended for ZOL size (probable cause: shell stack limit)\n";
// Both figures are byte counts given as text: the recursion limit before the check and the one
// after it.
std::string reduced913(const char *from, const char *to) {
    return std::string("[] : ZOL0913I - (Information) Recursion stack limit reduced from ") + from + " to " + to +
           " to fit\n";
}
const std::string minimum912 =
    "[] : ZOL0912E - Stack limit less than minimum for ZOL size (probable cause: shell stack limit)\n";

struct Stack {
    const char *why;
    uint64_t stackSize;
    bool verbose;
    uint64_t maxStackUse;  // after the check, when not fatal
    std::string report;
    bool fatal;
};

TEST_F(StackCheck, ReducesTheLimitToTheProcessStack) {
    const uint64_t MB = 1048576;
    // The check sets 1 MB of the process stack aside and lowers the limit to what remains, if that
    // is less than the 16777216 wanted. With 8 MB, 8388608 - 1048576 leaves 7340032, under half of
    // the wanted amount, so it warns. With 12 MB, 11534336 is over half and is reported only under
    // verbose. Less than 4194304 remaining is fatal, as with 5 MB less one byte.
    const Stack cases[] = {
        {"8 MB: below half, warned", 8 * MB, false, 7340032, warning911 + reduced913("16777216", "7340032"), false},
        {"12 MB: reduced silently", 12 * MB, false, 11534336, "", false},
        {"12 MB with verbose: reported", 12 * MB, true, 11534336, warning911 + reduced913("16777216", "11534336"),
         false},
        {"17 MB: enough", 17 * MB, false, 16777216, "", false},
        {"17 MB with verbose: nothing to report", 17 * MB, true, 16777216, "", false},
        {"one byte short of 17 MB", 17 * MB - 1, false, 16777215, "", false},
        {"unlimited", UINT64_MAX, false, 16777216, "", false},
        {"exactly 4 MB available is not fatal", 5 * MB, false, 4194304, warning911 + reduced913("16777216", "4194304"),
         false},
        {"one byte less is fatal", 5 * MB - 1, false, 0, minimum912, true},
        {"below 1 MB counts as nothing", MB / 2, true, 0, minimum912, true},
    };
    for (const Stack &c : cases) {
        SCOPED_TRACE(c.why);
        stackSize = c.stackSize;
        // The check overwrites defaultStackUse with the reduced limit, so each row has to set it
        // again. Otherwise the 8 MB row would leave 7340032 as the wanted amount for the 12 MB
        // row.
        defaultStackUse = 16777216;
        options[verbose] = c.verbose;
        auto [code, report] = zoltest::attempt(limits_checkStack);
        EXPECT_EQ(report, c.report);
        EXPECT_EQ(code, c.fatal ? 1 : 0);
        // A fatal check aborts, so those rows compare only the report and the exit code.
        if (!c.fatal) {
            EXPECT_EQ(maxStackUse, c.maxStackUse);
            EXPECT_EQ(defaultStackUse, c.maxStackUse);
        }
    }
}

}  // namespace
