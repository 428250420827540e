// Sizes, limits and stack: derive every limit from the size setting, check the
// process stack; the record of table allocations.
#include "limits.h"
#include <sys/mman.h>
#include <sys/resource.h>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>
#include "options.h"

int maxIdents, maxIdentChars, maxTokens, maxLines, maxFiles;
int maxParseDepth, maxCallDepth, maxTrees, maxKids;
uint64_t defaultStackUse, maxStackUse, stackSize;
uintptr_t stackBase;

Limits limits_compute(int zs, int ts) {
    Limits l{};
    long long want = static_cast<long long>(zs) * 1024;
    l.maxIdents = 2048;
    for (int i = 0; i < 9 && l.maxIdents < want; i++) l.maxIdents *= 2;
    l.maxIdentChars = l.maxIdents * 32;
    l.maxTokens = l.maxIdents * 10;
    l.maxLines = l.maxTokens / 10;
    l.maxFiles = l.maxLines < 2500 ? 10 : l.maxLines / 250;
    l.maxParseDepth = l.maxLines;
    l.maxCallDepth = l.maxLines / 4;
    l.maxTrees = ts * 50000;
    l.maxKids = l.maxTrees / 2 * 3;
    uint64_t s = static_cast<uint64_t>(l.maxLines) * 256;
    l.defaultStackUse = s > 268435456ULL ? 268435456ULL : s;
    return l;
}

static uint64_t rlimitBytes(const struct rlimit &rl) {
    return rl.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(rl.rlim_cur);
}

uint64_t zol_stacksize() {
    struct rlimit rl {};
    if (getrlimit(RLIMIT_STACK, &rl) != 0) return UINT64_MAX;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur <= 8388607) {
        // Ask for 8 MB exactly; a hard limit below that refuses the request,
        // and the soft limit stays as it was.
        struct rlimit raised = rl;
        raised.rlim_cur = 8388608;
        (void)setrlimit(RLIMIT_STACK, &raised);
        if (getrlimit(RLIMIT_STACK, &rl) != 0) return UINT64_MAX;
    }
    return rlimitBytes(rl);
}

void setStackBase() {
    char here;
    stackBase = reinterpret_cast<uintptr_t>(&here) + 4092;
}

void stackGuard() {
    messages_checkInterrupt();
    char here;
    if (stackBase - reinterpret_cast<uintptr_t>(&here) > maxStackUse) zol_abort(abortStackLimit);
}

void limits_checkStack() {
    uint64_t available = stackSize < 1048576 ? 0 : stackSize - 1048576;
    if (available < defaultStackUse) {
        uint64_t old = defaultStackUse;
        defaultStackUse = available;
        if (available <= 4194303) {
            error("", "Stack limit less than minimum for ZOL size (probable cause: shell stack limit)", 20, 912);
        } else if (available < old / 2 || options[verbose]) {
            error("", "Stack limit less than recommended for ZOL size (probable cause: shell stack limit)", 1, 911);
            error("", "Recursion stack limit reduced from " + std::to_string(old) + " to " +
                          std::to_string(available) + " to fit", 0, 913);
        }
    }
    maxStackUse = defaultStackUse;
}

namespace {

struct Table {
    void *p;
    size_t bytes;
    bool mapped;  // its own mapping (large tables), else from the heap
};
std::vector<Table> allocations;  // the record of table allocations, released at the end
std::vector<Table> kept;         // released tables kept for the next start (see limits_keepTables)
bool keepTables = false;

// Zero a kept table: whole pages inside it are dropped (they read back as
// zeros when touched), the ends are cleared by hand.
void zeroTable(void *p, size_t bytes) {
    const uintptr_t page = 4096;
    uintptr_t b = reinterpret_cast<uintptr_t>(p), e = b + bytes;
    uintptr_t pb = (b + page - 1) & ~(page - 1), pe = e & ~(page - 1);
    if (pe <= pb + 16 * page || madvise(reinterpret_cast<void *>(pb), pe - pb, MADV_DONTNEED) != 0) {
        memset(p, 0, bytes);
        return;
    }
    memset(p, 0, pb - b);
    memset(reinterpret_cast<void *>(pe), 0, e - pe);
}

// Large tables get a mapping of their own: its pages are zero and cost
// nothing until touched, and nothing is written to it before (a heap block
// of that size is a mapping too, with a header written into its first page).
// The largest (the tree and kid spaces, the parser's tables) ask for huge
// pages where the system grants them on request: a parse touches them in
// runs, and one fault then serves two megabytes instead of four kilobytes
// (on a 3,000-line Java file, two thirds fewer faults and two fifths less
// time, for some megabytes more in use).
constexpr size_t ownMapping = 65536, hugeMapping = size_t{4} << 20;

void release(const Table &t) {
    if (t.mapped) munmap(t.p, t.bytes);
    else free(t.p);
}

}  // namespace

void limits_keepTables(bool on) {
    keepTables = on;
    if (!on) {
        for (Table &t : kept) release(t);
        kept.clear();
    }
}

void *limits_allocate(size_t bytes) {
    if (bytes == 0) bytes = 1;
    for (size_t i = 0; i < kept.size(); i++) {
        if (kept[i].bytes != bytes) continue;
        Table t = kept[i];
        kept.erase(kept.begin() + static_cast<long>(i));
        zeroTable(t.p, t.bytes);
        allocations.push_back(t);
        return t.p;
    }
    bool mapped = bytes >= ownMapping;
    void *p = nullptr;
    if (mapped) {
        p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) p = nullptr;
        else if (bytes >= hugeMapping) (void)madvise(p, bytes, MADV_HUGEPAGE);
    } else {
        p = calloc(1, bytes);
    }
    if (!p) {
        fputs("ZOL ERROR : (Fatal) Available heap space too small for ZOL heap at this size\n", stderr);
        fflush(stderr);
        _exit(1);
    }
    allocations.push_back({p, bytes, mapped});
    return p;
}

void limits_releaseTables() {
    for (Table &t : allocations) {
        if (keepTables) kept.push_back(t);
        else release(t);
    }
    allocations.clear();
}

void limits_setup() {
    Limits l = limits_compute(zolSize, transformSize);
    maxIdents = l.maxIdents;
    maxIdentChars = l.maxIdentChars;
    maxTokens = l.maxTokens;
    maxLines = l.maxLines;
    maxFiles = l.maxFiles;
    maxParseDepth = l.maxParseDepth;
    maxCallDepth = l.maxCallDepth;
    maxTrees = l.maxTrees;
    maxKids = l.maxKids;
    defaultStackUse = l.defaultStackUse;
    limits_checkStack();
}
