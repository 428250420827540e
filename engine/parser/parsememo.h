// Parse memo: remembers what the parse of a choose node or of the rest of a
// repeat at a token gave (its first result and each later result on retry,
// or failure) and replays it when the same parse is asked for again, so that
// backtracking stops re-deriving what it has already derived. Recorded
// result trees are pinned (kept at the top of the tree and kid spaces, never
// changed) and shared by every replay; a retry of a pinned node first takes a
// copy of it. Once the nodes of repeat chains make up most of a sizeable
// pinned space, a repeat's rest is recorded like a choose too, so that the
// results that hold a long repeat share its tails instead of each pinning its
// own copy of the whole chain (before that, recording every rest costs more
// than it saves).
#pragma once
#include <cstdint>

// A replay stands for the live parse it replaces only where that parse could
// not behave differently: the empty-recursion cut is the one thing a parse
// reads outside its own frames, so every cut check whose window reached below
// a recorded parse is kept with the record and evaluated again against the
// parse stack before a replay. A cut whose window reached below a parse, a
// fence or a left-recursive renaming inside it keeps it from being recorded.
// A cut within a parse is recorded with it: the cut marks the parser for
// later cuts, so the record keeps the mark the parse left and whether its
// first cut read the mark it found; with cut warnings shown (-v) a cut keeps
// the parses around it from being recorded. The memo is off in pattern
// mode and after garbage recovery has begun; push and pop, whose match stack
// a replay would not restore, keep the parses around them from being recorded.
extern bool parsememo_on;
// Whether repeat rests are recorded now (see above).
extern bool parsememo_repeats;
// Record repeat rests from now on, with half the space left for the records,
// and the ends each chain of results reaches (parsememo_endSeen).
void parsememo_recordRepeats();

// One recorded kind of parse (fresh or retry) in progress. Frames live in a table
// indexed by their nesting level, not on the C++ stack, so that the memo adds
// little to the stack each grammar level takes.
struct MemoFrame {
    int base;          // parse depth before the parse: entries 1..base are its context
    int start;         // token the node starts at
    int prevSeg;       // the result this retry follows, or -1 for a fresh parse
    int slot;          // memo slot of a fresh parse
    int mode;          // 1 when the parse is recorded
    bool bad;          // saw a cut, fence or renaming: never replayed
    bool repeat;       // the rest of a repeat: a cut within keeps it from being recorded
    int savedFail, savedMaxDepth;
    uintptr_t savedMinSp, startSp;
    int nCons;      // cut checks kept for the record, in parsememo_cons[level]
    int cutToken;   // token of the last cut within the parse, 0 for none
    int cutDefine;  // the definition that cut
    int cutAbortAt; // the first cut aborts the parse when the mark it finds is this token (0: never)
    int level;      // frames outside this one
    MemoFrame *outer;
};

// A cut check that looked below a parse in progress: the most it saw above
// the parse's base (depth, and entries of the same name) at the node's start
// token or after it.
struct MemoCons {
    uint32_t name;
    uint8_t atStart;
    int16_t depth, count;
};
constexpr int parsememo_maxCons = 8;

extern uintptr_t parsememo_minSp;
extern int parsememo_maxDepth;
extern int *parsememo_tag;           // [tree]: 1 + result the node stands for, 0 none
extern MemoFrame *parsememo_active;  // innermost frame in progress

// Allocate the memo's tables (after the sizes are known).
void parsememo_init();
// Start of a parse: decide whether the memo is used and clear it.
void parsememo_begin(bool patternMode);
// End of a parse with result cell (0 for none): gives the result with no
// pinned node left in it and releases the memo's space.
int parsememo_end(int cell);
// Node t, or an unpinned copy of it when it is pinned (before a change in place).
int parsememo_private(int t);
// The frame of a recorded parse about to start (nullptr when the levels are
// used up: the parse then goes live and unrecorded); parsememo_pop ends it,
// also when an abort leaves the parse.
MemoFrame *parsememo_push();
void parsememo_pop(MemoFrame &f);
// Before a recorded parse: gives true when the result was replayed into cell.
bool parsememo_enter(int G, int &cell, MemoFrame &f);
// After a live recorded parse: record its result.
void parsememo_leave(int G, int &cell, MemoFrame &f);
// Whether a live retry in frame f that ends at token end ends where one of
// the results recorded before it for the same node and start token ended.
bool parsememo_endSeen(const MemoFrame &f, int end);
// An empty-recursion check at depth d whose window starts above L.
void parsememo_noteCheck(uint32_t name, int d, int L);
// An empty-recursion cut at the current token, with window above depth L and
// m entries of the name in it (after the abort check has passed).
void parsememo_cut(int G, int L, int m);
// Something happened that a replay could not reproduce.
void parsememo_poison();
// Tree indices from..to-1 were released by backtracking.
void parsememo_released(int from, int to);

inline void parsememo_noteSp() {
    char here;
    uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    if (sp < parsememo_minSp) parsememo_minSp = sp;
}
