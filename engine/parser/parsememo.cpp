// Parse memo: records the results of choose parses and of repeat rests (the
// first one and each one after a retry, or the failure that ends them) and
// replays them.
#include "parsememo.h"
#include <cstring>
#include <vector>
#include "parser.h"
#include "../base/limits.h"
#include "../scanner/tokenizer.h"
#include "../trees/trees.h"

bool parsememo_on = false;
bool parsememo_repeats = false;
uintptr_t parsememo_minSp = UINTPTR_MAX;
int parsememo_maxDepth = 0;
int *parsememo_tag = nullptr;
MemoFrame *parsememo_active = nullptr;

// Defined by the parser: sets its current token; reads and sets the mark
// the last empty-recursion cut left (its token and definition).
void parser_loadTokenAt(int handle);
int parser_cutMarkToken();
void parser_setCutMark(int token, int G);

namespace {

// One result of a parse: what a fresh parse or the retry after the previous
// result gave. The results of one node at one token form a chain by next.
struct Seg {
    int start;     // token the node starts at
    int end;       // token after the result; -1 when the parse failed
    int root;      // the result tree, pinned; 0 for a failure
    int maxFail;   // furthest token the parse reached
    int relDepth;  // deepest parse stack entry above the base
    uint32_t stackUse;
    int next;  // the result the next retry gives, -1 not yet known
    int first; // the fresh parse's result that this one's retries started from
    int consFirst, nCons;
    int cutToken, cutDefine, cutAbortAt;  // as in MemoFrame
};

// Fresh parses are found by node and token in a table of slots; a slot may be
// taken over by another parse, which only loses a replay.
struct Slot {
    uint32_t G;
    int32_t T;
    int32_t seg0;
    uint32_t parse;  // the parse it belongs to: slots of earlier parses are free
};

constexpr int slotBits = 20;  // at most; a parse uses about 16 slots per token
constexpr size_t maxSegs = 1u << 22;

Slot *slots = nullptr;
uint32_t slotMask = 0, parseNumber = 0;
// The ends each chain of results has reached, by the chain's first result
// and the end, for the skipping search (parsememo_endSeen). An end that
// finds sixteen places taken is not kept: it is only not skipped.
struct ChainEnd {
    uint64_t key;    // 1 + first result << 32 | end
    uint32_t parse;  // the parse it belongs to: entries of earlier parses are free
};
constexpr size_t chainEndsSize = maxSegs;
ChainEnd *chainEnds = nullptr;
bool notingEnds = false;  // the skipping search reads them (parsememo_recordRepeats)
Seg *segs = nullptr;  // maxSegs of them, touched as they are used
size_t segCount = 0;
std::vector<MemoCons> cons;
MemoCons *frameCons = nullptr;  // parsememo_maxCons per frame level
MemoFrame *frames = nullptr;       // by nesting level
int frameCapacity = 0;
int parseStartTree = 0;
int tagHigh = 0;                    // highest unpinned tree index tagged
int pinBudgetTrees = 0, pinBudgetKids = 0;
// Nodes of repeat chains among the pinned ones. Repeat rests start being
// recorded once these are more than half of a sizeable pinned space: results
// then mostly copy chains they could share (ambiguous goal models: 70 to 90
// per cent; Java and XML documents: 25 to 45 per cent, where recording every
// rest costs more than it saves).
int chainPinned = 0;
std::vector<int> work;

inline uintptr_t currentSp() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

inline bool pinned(int t) { return t > maxTrees - treePinned; }

Slot &slotFor(int G, int T) {
    uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(G)) * 0x9E3779B97F4A7C15ull) ^
                 (static_cast<uint64_t>(static_cast<uint32_t>(T)) * 0xC2B2AE3D27D4EB4Full);
    return slots[(h >> 29) & slotMask];
}

inline void setTag(int t, int seg) {
    parsememo_tag[t] = seg + 1;
    if (!pinned(t) && t > tagHigh) tagHigh = t;
}

int kidCountOf(const TreeNode &n) {
    if (n.firstKid <= 0) return 0;
    switch (n.kind) {
    case kindOrder: return n.count > 0 ? n.count : 0;
    case kindChoose: return 1;
    case kindRepeat:
    case kindList: return 2;
    default: return 0;
    }
}

// Node t copied to dst, its kids (if any) to the kid block at block.
void copyNode(int t, int dst, int block) {
    trees[dst] = trees[t];
    int n = kidCountOf(trees[t]);
    if (n == 0) return;
    memcpy(&kids[block], &kids[trees[t].firstKid], static_cast<size_t>(n) * sizeof(int32_t));
    trees[dst].firstKid = block;
}

// A copy of the tree at root made by copy, node by node; a kid for which
// kept gives a tree index stands as that index instead of being copied.
template <class Copy, class Kept>
int copyTree(int root, Copy copy, Kept kept) {
    work.clear();
    int top = copy(root);
    work.push_back(top);
    while (!work.empty()) {
        int q = work.back();
        work.pop_back();
        int n = kidCountOf(trees[q]);
        for (int i = 0; i < n; i++) {
            int &k = kids[trees[q].firstKid + i];
            if (k == 0) continue;
            int stays = kept(k);
            if (stays != 0) {
                k = stays;
            } else {
                k = copy(k);
                work.push_back(k);
            }
        }
    }
    return top;
}

// A pinned or shared tree stands as it is; a node that is the root of a
// recorded result stands for that result's pinned tree; anything else is
// copied.
inline int keptAs(int t) {
    if (t < parseStartTree || pinned(t)) return t;
    int tg = parsememo_tag[t];
    return tg != 0 ? segs[static_cast<size_t>(tg - 1)].root : 0;
}

// Recorded results may take 1/part of the space the parse started with.
// Trees above maxTreeCount were never handed out (below it, leaves left by a
// reset stay alive).
int startFreeTrees = 0, startFreeKids = 0;

void setPinBudget(int part) {
    pinBudgetTrees = startFreeTrees / part;
    if (pinBudgetTrees > maxTrees - maxTreeCount) pinBudgetTrees = maxTrees - maxTreeCount;
    pinBudgetKids = startFreeKids / part;
}

// Pin a copy of the parse result root: its nodes move to the top of the tree
// and kid spaces, where backtracking cannot reclaim them. Gives 0 when the
// copy would exceed the room set aside for recorded results.
int pin(int root) {
    int nTrees = 0, nKids = 0;
    work.clear();
    work.push_back(root);
    while (!work.empty()) {
        int t = work.back();
        work.pop_back();
        nTrees++;
        int n = kidCountOf(trees[t]);
        nKids += n;
        for (int i = 0; i < n; i++) {
            int k = kids[trees[t].firstKid + i];
            if (keptAs(k) == 0) work.push_back(k);
        }
    }
    if (treePinned + nTrees > pinBudgetTrees || kidPinned + nKids > pinBudgetKids) return 0;
    // Pinned space never reaches below what ordinary allocation has used.
    if (maxTrees - treePinned - nTrees <= (treeCount > maxTreeCount ? treeCount : maxTreeCount)) return 0;
    if (maxKids - kidPinned - nKids <= kidCount) return 0;
    int copy = copyTree(root, [](int t) {
        treePinned++;
        if (trees[t].kind == kindRepeat) chainPinned++;
        int p = maxTrees - treePinned + 1;
        int n = kidCountOf(trees[t]);
        kidPinned += n;
        copyNode(t, p, n > 0 ? maxKids - kidPinned + 1 : 0);
        parsememo_tag[p] = 0;
        return p;
    }, [](int k) { return keptAs(k); });
    if (!parsememo_repeats && treePinned > pinBudgetTrees / 16 && chainPinned > treePinned / 2) {
        parsememo_repeats = true;
        // An ambiguous input: its recorded results grow faster than the
        // input (results from each token end at many later ones), and
        // without them its parse takes exponential time. They may take half
        // the space left instead of a quarter; should the parse itself then
        // need that space, it starts again without the memo, as before.
        setPinBudget(2);
    }
    return copy;
}

// An unpinned copy of pinned tree p (the whole tree when deep, else the node
// and its kid block).
int unpin(int p, bool deep) {
    auto copy = [deep](int t) {
        int n = newTree();
        int k = kidCountOf(trees[t]);
        copyNode(t, n, k > 0 ? newKids(k) : 0);
        parsememo_tag[n] = deep ? 0 : parsememo_tag[t];
        if (!deep && parsememo_tag[n] != 0 && n > tagHigh) tagHigh = n;
        return n;
    };
    if (!deep) return copy(p);
    return copyTree(p, copy, [](int k) { return pinned(k) ? 0 : k; });
}

// The first entry at or below the base that counts as accepted at a check on
// the node's start token (atStart) or after it.
int lastAcceptBelow(int base, int start, bool atStart) {
    for (int l = base; l >= 1; l--) {
        int h = parser_parseHandle[l];
        if (h != 0 && (!atStart || h < start)) return l;
    }
    return 0;
}

// Cuts made within a parse of frame f, the last at token with definition G;
// the first would have aborted had it found the mark at abortAt.
void noteCuts(MemoFrame &f, int token, int G, int abortAt) {
    // Replays of repeat rests with cuts inside were seen to cost more than
    // they save on failing parses: such rests are parsed live.
    if (f.repeat) f.bad = true;
    if (f.cutToken == 0) f.cutAbortAt = abortAt;
    f.cutToken = token;
    f.cutDefine = G;
}

// Would the recorded parse behave the same here? Its cut checks that looked
// below it must stay below the cut in this context, and it must fit in the
// parse depth and stack that remain.
bool canReplay(int segIndex, const MemoFrame &f, uintptr_t sp) {
    const Seg &s = segs[static_cast<size_t>(segIndex)];
    if (f.base + s.relDepth > maxParseDepth) return false;
    if (stackBase - sp + s.stackUse > maxStackUse) return false;
    if (s.cutAbortAt != 0 && s.cutAbortAt == parser_cutMarkToken()) return false;
    int L[2] = {-1, -1};
    for (int i = 0; i < s.nCons; i++) {
        const MemoCons &c = cons[static_cast<size_t>(s.consFirst + i)];
        int &l = L[c.atStart];
        if (l < 0) l = lastAcceptBelow(f.base, f.start, c.atStart);
        if (c.depth + (f.base - l) <= 8) continue;
        int m = 1 + c.count;
        for (int k = l + 1; k <= f.base; k++)
            if (parser_parseStack[k] == static_cast<int>(c.name)) m++;
        if (m > 8) return false;
    }
    return true;
}

void serve(int segIndex, int &cell, const MemoFrame &f, uintptr_t sp) {
    const Seg &s = segs[static_cast<size_t>(segIndex)];
    if (s.maxFail > failTokenHandle) failTokenHandle = s.maxFail;
    if (f.base + s.relDepth > parsememo_maxDepth) parsememo_maxDepth = f.base + s.relDepth;
    if (sp - s.stackUse < parsememo_minSp) parsememo_minSp = sp - s.stackUse;
    cell = s.root;  // shared: a retry that goes live copies it first
    parser_loadTokenAt(s.end < 0 ? s.start : s.end);
    if (s.cutToken != 0) {
        parser_setCutMark(s.cutToken, s.cutDefine);
        noteCuts(*parsememo_active, s.cutToken, s.cutDefine, s.cutAbortAt);
    }
}

// Whether chain first has reached end; with note, notes that it has.
bool chainEndAt(int first, int end, bool note) {
    uint64_t key = (static_cast<uint64_t>(first) + 1) << 32 | static_cast<uint32_t>(end);
    size_t at = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 42) & (chainEndsSize - 1);
    for (int i = 0; i < 16; i++, at = (at + 1) & (chainEndsSize - 1)) {
        ChainEnd &e = chainEnds[at];
        if (e.parse != parseNumber) {
            if (note) e = {key, parseNumber};
            return false;
        }
        if (e.key == key) return true;
    }
    return false;
}

// Tags are set only on trees of the current parse and on pinned ones.
void clearTags() {
    if (tagHigh >= parseStartTree && parseStartTree > 0)
        memset(parsememo_tag + parseStartTree, 0, static_cast<size_t>(tagHigh - parseStartTree + 1) * sizeof(int));
    if (treePinned > 0)
        memset(parsememo_tag + (maxTrees - treePinned + 1), 0, static_cast<size_t>(treePinned) * sizeof(int));
    tagHigh = 0;
}

}  // namespace

MemoFrame *parsememo_push() {
    int level = parsememo_active ? parsememo_active->level + 1 : 0;
    if (level >= frameCapacity) {
        parsememo_poison();
        return nullptr;
    }
    MemoFrame &f = frames[level];
    f.outer = parsememo_active;
    f.level = level;
    f.mode = 0;
    parsememo_active = &f;
    return &f;
}

void parsememo_pop(MemoFrame &f) {
    if (f.cutToken != 0 && f.outer != nullptr) noteCuts(*f.outer, f.cutToken, f.cutDefine, f.cutAbortAt);
    if (f.mode != 0) {
        if (f.savedFail > failTokenHandle) failTokenHandle = f.savedFail;
        if (f.savedMaxDepth > parsememo_maxDepth) parsememo_maxDepth = f.savedMaxDepth;
        if (f.savedMinSp < parsememo_minSp) parsememo_minSp = f.savedMinSp;
    }
    parsememo_active = f.outer;
}

void parsememo_init() {
    slots = static_cast<Slot *>(limits_allocate(sizeof(Slot) << slotBits));
    segs = limits_allocTable<Seg>(maxSegs);
    chainEnds = limits_allocTable<ChainEnd>(chainEndsSize);
    segCount = 0;
    parsememo_tag = static_cast<int *>(limits_allocate((static_cast<size_t>(maxTrees) + 1) * sizeof(int)));
    // A nested recorded parse starts only after its outer one has pushed its
    // parse stack entry, so the levels never outnumber the parse depth.
    frameCapacity = maxParseDepth + 2;
    frames = static_cast<MemoFrame *>(limits_allocate(static_cast<size_t>(frameCapacity) * sizeof(MemoFrame)));
    frameCons = limits_allocTable<MemoCons>(static_cast<size_t>(frameCapacity) * parsememo_maxCons);
    parseNumber = 0;
    tagHigh = 0;
    treePinned = kidPinned = 0;
    parsememo_on = false;
    parsememo_active = nullptr;
}

void parsememo_begin(bool patternMode) {
    parsememo_on = !patternMode && allocationStrategy == 0;
    parsememo_active = nullptr;
    if (!parsememo_on) return;
    parseNumber++;
    chainPinned = 0;
    parsememo_repeats = notingEnds = false;
    uint32_t want = 1024;
    while (want < (1u << slotBits) && want < static_cast<uint32_t>(lastTokenHandle + 1) * 16) want <<= 1;
    slotMask = want - 1;
    clearTags();
    treePinned = kidPinned = 0;
    segCount = 0;
    cons.clear();
    parseStartTree = treeCount + 1;
    startFreeTrees = maxTrees - treeCount;
    startFreeKids = maxKids - kidCount;
    setPinBudget(4);
    parsememo_minSp = UINTPTR_MAX;
    parsememo_maxDepth = 0;
}

int parsememo_end(int cell) {
    if (parsememo_on && cell != 0 && treePinned > 0) {
        // The result leaves no pinned node behind: pinned subtrees are copied
        // into ordinary space, each occurrence its own copy.
        if (pinned(cell)) cell = unpin(cell, true);
        std::vector<int> walk{cell};
        while (!walk.empty()) {
            int t = walk.back();
            walk.pop_back();
            int n = kidCountOf(trees[t]);
            for (int i = 0; i < n; i++) {
                int &k = kids[trees[t].firstKid + i];
                if (pinned(k)) k = unpin(k, true);
                else if (k >= parseStartTree) walk.push_back(k);
            }
        }
    }
    parsememo_on = false;
    parsememo_repeats = false;
    parsememo_active = nullptr;
    clearTags();
    treePinned = kidPinned = 0;
    return cell;
}

bool parsememo_enter(int G, int &cell, MemoFrame &f) {
    uintptr_t sp = currentSp();
    f.base = parser_parseDepth;
    f.bad = false;
    f.repeat = trees[G].kind == kindGeneraterepeat || trees[G].kind == kindGeneratelist;
    f.nCons = 0;
    f.cutToken = f.cutDefine = f.cutAbortAt = 0;
    f.mode = 0;
    f.slot = -1;
    if (cell == 0) {
        f.start = tokenHandle;
        f.prevSeg = -1;
        Slot &s = slotFor(G, tokenHandle);
        if (s.parse != parseNumber || s.G != static_cast<uint32_t>(G) || s.T != tokenHandle)
            s = {static_cast<uint32_t>(G), tokenHandle, -1, parseNumber};
        f.slot = static_cast<int>(&s - slots);
        if (s.seg0 >= 0) {
            if (canReplay(s.seg0, f, sp)) {
                serve(s.seg0, cell, f, sp);
                return true;
            }
            return false;
        }
    } else {
        int tg = parsememo_tag[cell], next = -1;
        if (tg != 0) {
            f.prevSeg = tg - 1;
            f.start = segs[static_cast<size_t>(f.prevSeg)].start;
            next = segs[static_cast<size_t>(f.prevSeg)].next;
            if (next >= 0 && canReplay(next, f, sp)) {
                serve(next, cell, f, sp);
                return true;
            }
        }
        // A live retry changes the node in place: a pinned one is copied first.
        if (pinned(cell)) cell = unpin(cell, false);
        if (tg == 0 || next >= 0) return false;
    }
    f.mode = 1;
    f.savedFail = failTokenHandle;
    failTokenHandle = tokenHandle;
    f.savedMaxDepth = parsememo_maxDepth;
    parsememo_maxDepth = f.base;
    f.savedMinSp = parsememo_minSp;
    f.startSp = sp;
    parsememo_minSp = sp;
    return false;
}

void parsememo_leave(int G, int &cell, MemoFrame &f) {
    if (cell != 0) parsememo_tag[cell] = 0;  // the node may have changed in place
    if (f.mode == 0 || f.bad || segCount >= maxSegs) return;
    Seg s;
    s.start = f.start;
    s.end = cell != 0 ? tokenHandle : -1;
    s.root = 0;
    if (cell != 0) {
        s.root = pin(cell);
        if (s.root == 0) return;
    }
    s.maxFail = failTokenHandle;
    s.relDepth = parsememo_maxDepth - f.base;
    s.stackUse = static_cast<uint32_t>(f.startSp - parsememo_minSp);
    s.next = -1;
    s.first = f.prevSeg < 0 ? static_cast<int>(segCount) : segs[static_cast<size_t>(f.prevSeg)].first;
    s.cutToken = f.cutToken;
    s.cutDefine = f.cutDefine;
    s.cutAbortAt = f.cutAbortAt;
    s.consFirst = static_cast<int>(cons.size());
    s.nCons = f.nCons;
    for (int i = 0; i < f.nCons; i++)
        cons.push_back(frameCons[static_cast<size_t>(f.level * parsememo_maxCons + i)]);
    int id = static_cast<int>(segCount);
    segs[segCount++] = s;
    if (s.end >= 0 && notingEnds) chainEndAt(s.first, s.end, true);
    if (cell != 0) {
        setTag(s.root, id);
        setTag(cell, id);
    }
    if (f.prevSeg < 0) {
        Slot &sl = slots[f.slot];
        if (sl.G == static_cast<uint32_t>(G) && sl.T == f.start && sl.seg0 < 0) sl.seg0 = id;
    } else if (segs[static_cast<size_t>(f.prevSeg)].next < 0) {
        segs[static_cast<size_t>(f.prevSeg)].next = id;
    }
}

void parsememo_noteCheck(uint32_t name, int d, int L) {
    int count = 0, l = d;
    for (MemoFrame *f = parsememo_active; f != nullptr && f->base >= L; f = f->outer) {
        while (l > f->base) {
            if (parser_parseStack[l] == static_cast<int>(name)) count++;
            l--;
        }
        if (f->mode == 0 || f->bad) continue;
        uint8_t atStart = tokenHandle == f->start ? 1 : 0;
        int depth = d - f->base;
        size_t first = static_cast<size_t>(f->level * parsememo_maxCons);
        MemoCons *fc = &frameCons[first];
        int i = 0;
        while (i < f->nCons && (fc[i].name != name || fc[i].atStart != atStart)) i++;
        if (i == f->nCons) {
            if (f->nCons == parsememo_maxCons) {
                f->bad = true;
                continue;
            }
            fc[i] = {name, atStart, 0, 0};
            f->nCons++;
        }
        MemoCons &c = fc[i];
        if (depth > c.depth) c.depth = static_cast<int16_t>(depth > 30000 ? 30000 : depth);
        if (count > c.count) c.count = static_cast<int16_t>(count > 30000 ? 30000 : count);
    }
}

// The cut is noted in the innermost frame it is within; a frame passes what
// it noted on to its outer one when it ends, or, as here, when a cut it is
// not within comes after (so that the outer one sees its cuts in order).
void parsememo_cut(int G, int L, int m) {
    MemoFrame *f = parsememo_active;
    for (; f != nullptr && f->base >= L; f = f->outer) {
        f->bad = true;  // the cut read the stack below the parse
        if (f->cutToken != 0 && f->outer != nullptr) noteCuts(*f->outer, f->cutToken, f->cutDefine, f->cutAbortAt);
        f->cutToken = 0;
    }
    if (f != nullptr) noteCuts(*f, tokenHandle, G, m > 9 ? tokenHandle : 0);
}

void parsememo_poison() {
    for (MemoFrame *f = parsememo_active; f != nullptr; f = f->outer) f->bad = true;
}

void parsememo_released(int from, int to) {
    if (from > tagHigh) return;
    if (to > tagHigh + 1) to = tagHigh + 1;
    if (to > from) memset(parsememo_tag + from, 0, static_cast<size_t>(to - from) * sizeof(int));
}

void parsememo_recordRepeats() {
    parsememo_repeats = notingEnds = true;
    setPinBudget(2);
}

bool parsememo_endSeen(const MemoFrame &f, int end) {
    if (f.mode == 0 || f.prevSeg < 0) return false;
    return chainEndAt(segs[static_cast<size_t>(f.prevSeg)].first, end, false);
}

int parsememo_private(int t) { return pinned(t) ? unpin(t, false) : t; }
