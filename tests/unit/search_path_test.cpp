// Search paths share one stack: a path made while another stands still lies
// above it, and the stack grows without losing what the paths hold.
#include <gtest/gtest.h>
#include "engine_fixture.h"
#include "engine/transformer/transform.h"

namespace {

transformer_SearchPath::Entered entry(int cur) { return {nullptr, cur, cur + 1, false, {cur, 0}, {0, cur}}; }

void push(transformer_SearchPath &path, int cur) {
    if (path.top == transformer_pathCapacity) transformer_growPathStack();
    transformer_pathStack[path.top++] = entry(cur);
}

TEST(SearchPath, NestedPathsStackAndSurviveGrowth) {
    zoltest::freshEngine();
    size_t capacity = transformer_pathCapacity;
    ASSERT_GT(capacity, 0u);
    transformer_SearchPath outer;
    EXPECT_EQ(outer.base, 0u);
    for (int i = 0; i < 5; i++) push(outer, i);
    {
        transformer_SearchPath inner;
        EXPECT_EQ(inner.base, 5u);
        // Past the capacity: the stack grows while both paths hold entries.
        for (size_t i = 0; i < capacity; i++) push(inner, 100 + static_cast<int>(i));
        EXPECT_GT(transformer_pathCapacity, capacity);
        EXPECT_EQ(inner.top - inner.base, capacity);
        EXPECT_EQ(transformer_pathStack[inner.top - 1].cur, 100 + static_cast<int>(capacity) - 1);
    }
    for (int i = 0; i < 5; i++) {
        const auto &e = transformer_pathStack[i];
        EXPECT_EQ(e.cur, i);
        EXPECT_EQ(e.last, i + 1);
        EXPECT_EQ(e.own.copies, i);
        EXPECT_EQ(e.passedBefore.noncopies, i);
    }
    // The inner path has ended: the next one starts above the outer again.
    transformer_SearchPath next;
    EXPECT_EQ(next.base, outer.top);
}

}  // namespace
