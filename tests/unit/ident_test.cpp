// Identifier table: the hash, the probe sequence and the table limits.
#include <gtest/gtest.h>
#include "engine/scanner/ident.h"

TEST(IdentHash, WorkedExamples) {
    EXPECT_EQ(ident_hash(""), 0u);
    EXPECT_EQ(ident_hash("a"), 397u);  // 9*1 + 3*97 + 97
}
