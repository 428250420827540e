// Sizes, limits and stack: every capacity derives from the size setting once,
// at start-up; recursion depth is bounded by measuring the stack.
#pragma once
#include <cstdint>
#include <string>
#include "messages.h"

extern int maxIdents, maxIdentChars, maxTokens, maxLines, maxFiles;
extern int maxParseDepth, maxCallDepth, maxTrees, maxKids;
extern uint64_t defaultStackUse, maxStackUse, stackSize;
extern uintptr_t stackBase;

// Fixed capacities that do not depend on the size.
constexpr int maxSymbols = 16384;
constexpr int maxRules = 4096;
constexpr int maxKeys = 768;
constexpr int maxCompounds = 128;
constexpr int maxComments = 16;
constexpr int maxPatterns = 64;
constexpr int maxPatternLinks = 1600;

// The derived limits for a size pair, computed without allocating anything.
struct Limits {
    int maxIdents, maxIdentChars, maxTokens, maxLines, maxFiles;
    int maxParseDepth, maxCallDepth, maxTrees, maxKids;
    uint64_t defaultStackUse;
};
Limits limits_compute(int zolSize, int transformSize);

uint64_t zol_stacksize();
void setStackBase();
// Reduce defaultStackUse to the available stack and report as required.
void limits_checkStack();
// Derive the limits from the size setting and check the stack; each module
// allocates its own tables from them.
void limits_setup();
// Allocate zeroed storage that costs nothing until touched; heap message and
// exit 1 on failure.
void *limits_allocate(size_t bytes);
// A table of n zeroed entries of type X, as limits_allocate.
template <typename X>
X *limits_allocTable(size_t n) {
    return static_cast<X *>(limits_allocate(n * sizeof(X)));
}
// Release every table allocation recorded so far (run-time finalisation).
void limits_releaseTables();
// For many starts in one process (the fuzzing harness): released tables are
// kept, and a later allocation of the same size gets one back zeroed, which
// costs only the pages it touches. Off: the kept tables are freed.
void limits_keepTables(bool on);

// The stack guard: abort abortStackLimit when the stack in use exceeds maxStackUse.
// Also delivers a pending interrupt.
void stackGuard();
inline void stackCheck() {
    char here;
    if (stackBase - reinterpret_cast<uintptr_t>(&here) > maxStackUse || messages_pendingSignal)
        stackGuard();
}
