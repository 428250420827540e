// Grammar-driven parser: parses one grammar node fresh or as a retry of an
// earlier parse, backtracking chronologically; left recursion by leftchoose.
#include "parser.h"
#include <climits>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>
#include "parseerrors.h"
#include "parsememo.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/limits.h"
#include "../trees/predefined.h"
#include "../ident/ident.h"
#include "../scanner/input.h"
#include "../scanner/tokenizer.h"
#include "../trees/trees.h"
#include "../base/charclass.h"

int tokenHandle = 1, failTokenHandle = 1;
static uint32_t parser_nextToken = 0, parser_nextRawToken = 0;
static uint8_t parser_nextTokenKind = kindEmpty;
int *parser_parseStack = nullptr, *parser_parseHandle = nullptr, parser_parseDepth = 0;
int parser_matchTop = 0;
static int *parser_matchStack = nullptr;
static std::string parser_parseContext;
static bool parser_fenceState = false;
static int parser_maxRecursionTokenHandle = -1, parser_lastEmptyWarningTP = 0;

bool parser_patternMode = false;
uint32_t *parser_patternVarType = nullptr, *parser_patternVarMatchType = nullptr;
int *parser_patternVarLocal = nullptr, *parser_patternVarCalls = nullptr;

void parser_loadTokenAt(int handle);

namespace {

struct Counts {
    int trees, kids;
};

inline Counts saveCounts() { return {treeCount, kidCount}; }

inline void restoreCounts(const Counts &c) {
    if (allocationStrategy == 0) {
        if (parsememo_on && treeCount >= c.trees) parsememo_released(c.trees, treeCount + 1);
        treeCount = c.trees;
        kidCount = c.kids;
    }
}

inline int kidOf(int t, int i) { return kids[trees[t].firstKid + i - 1]; }  // 1-based
inline int &kidCell(int t, int i) { return kids[trees[t].firstKid + i - 1]; }

inline void loadToken() {
    parser_nextToken = inputTokens[tokenHandle];
    parser_nextRawToken = inputTokenRaw[tokenHandle];
    parser_nextTokenKind = inputTokenKind[tokenHandle];
}

int cloneOf(int G) {
    int n = newTree();
    trees[n] = trees[G];
    return n;
}

// A node cloned from G with kind choose and one new kid cell holding kid.
int chooseNode(int G, int count, int kid) {
    int n = cloneOf(G);
    trees[n].kind = kindChoose;
    trees[n].count = static_cast<int16_t>(count);
    int k = newKid();
    kids[k] = kid;
    trees[n].firstKid = k;
    return n;
}

[[noreturn, gnu::noinline]] void internalError(int n) {
    error(parser_parseContext, "Fatal ZOL error " + std::to_string(n) + " in parse", 22, 128);
    zol_abort(abortFatal);
}

[[noreturn, gnu::noinline]] void parseDepthExceeded() {
    error(parser_parseContext, "Maximum parse depth exceeded", 10, 126);
    zol_abort(abortParseDepth);
}

uint16_t *namesBelow = nullptr;  // [level]: the most entries of one choice's name at or below it
// [level]: a hash of the entries 1..level, names and tokens, kept in the
// marks search (the rest records below compare stacks by it).
uint64_t *stackHashAt = nullptr;
bool hashingStack = false;
inline uint64_t entryHash(uint64_t below, int name, int handle) {
    uint64_t z = below ^ ((static_cast<uint64_t>(static_cast<uint32_t>(name)) << 32) | static_cast<uint32_t>(handle));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 31)) + 0x9E3779B97F4A7C15ull;
}
inline void setHandle(int level, int handle) {
    parser_parseHandle[level] = handle;
    if (hashingStack) stackHashAt[level] = entryHash(stackHashAt[level - 1], parser_parseStack[level], handle);
}
enum SearchPhase { memoFirst, marksFirst, memoLast, memoSkipping };  // see the order of searches
SearchPhase searchPhase = memoLast;
long searchSteps = 0;  // parse stack entries the present search may still push before its budget is looked at
void searchBudgetSpent();

void push(int name, int handle) {
    if (parser_parseDepth >= maxParseDepth) {
        parseDepthExceeded();
    }
    parser_parseDepth++;
    if (parser_parseDepth > parsememo_maxDepth) parsememo_maxDepth = parser_parseDepth;
    if (--searchSteps < 0) searchBudgetSpent();
    parser_parseStack[parser_parseDepth] = name;
    namesBelow[parser_parseDepth] = namesBelow[parser_parseDepth - 1];
    setHandle(parser_parseDepth, handle);
}

inline void pop() { parser_parseDepth--; }

// Pops the parse stack on every exit of a scope.
struct StackEntry {
    StackEntry(int name, int handle) { push(name, handle); }
    ~StackEntry() { pop(); }
};

// How many entries of each choice's name the parse stack holds, and for
// each level the most entries any one name has at or below it. A cut needs
// eight entries of the cut choice's name above the last level whose token
// was accepted (see parseChooseFresh); while no name has stood eight times
// on the stack in a search, no cut can have happened or happen in anything
// parsed again over the same counts of names.
uint16_t *chooseDepth = nullptr;  // [identifier]
bool eightSeen = false;           // a name has stood eight times on the stack in the present search
bool cutsMade = false;            // the present search has cut empty recursion
int mostSeen = 1;                 // the most entries of a choice's name a check of this search counted, plus one

// The choice names on the parse stack, as a sum of a hash of each.
uint64_t chooseNames = 0;
inline uint64_t nameHash(uint32_t n) {
    uint64_t z = (n + 1ull) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct ChooseEntry : StackEntry {
    uint32_t name;
    ChooseEntry(uint32_t n, int handle) : StackEntry(static_cast<int>(n), handle), name(n) {
        uint16_t c = ++chooseDepth[n];
        if (c > namesBelow[parser_parseDepth]) namesBelow[parser_parseDepth] = c;
        if (c >= 8) eightSeen = true;
        chooseNames += nameHash(n);
    }
    ~ChooseEntry() {
        chooseDepth[name]--;
        chooseNames -= nameHash(name);
    }
};

int depthOfLastAccept() {
    for (int l = parser_parseDepth; l >= 1; l--) {
        int h = parser_parseHandle[l];
        if (h != 0 && h < tokenHandle) return l;
    }
    return 0;
}

bool moved(int t0) { return tokenHandle != t0; }

// ---------------------------------------------------------------- what a search learns
// The marks below hold for one search of one parse; what they let the search
// skip is explained where each is kept (see explored chains).
bool pruneOn = false;  // the present parse's grammar reads only tokens and stack

// A parse held in a cell, from the fresh parse that filled it until it fails:
// what follows it is the same for all that time, so once a retry has been
// asked for, what followed each end it had has failed. A retry of it that
// ends at one of those tokens again is retried once more at once.
uint32_t *parseOf = nullptr;  // [tree]: the parse a result root stands for, 0 for none
uint32_t parseCount = 0;

// Whether the grammar under goal has nothing but tokens and the parse stack
// to go by (no fence, keep, push or pop), decided once per goal.
bool readsOnlyTokens(int goal) {
    static std::vector<std::pair<int, bool>> known;
    static uint32_t knownSetups = 0;
    if (knownSetups != trees_setups) {  // a new program in new spaces
        known.clear();
        knownSetups = trees_setups;
    }
    for (auto &k : known)
        if (k.first == goal) return k.second;
    std::vector<int> todo{goal};
    std::unordered_set<int> seen;
    bool ok = true;
    while (ok && !todo.empty()) {
        int g = todo.back();
        todo.pop_back();
        if (g <= 0 || !seen.insert(g).second) continue;
        const TreeNode &n = trees[g];
        if (n.kind == kindPush || n.kind == kindPop) ok = false;
        else if (n.kind == kindEmpty && (n.name == static_cast<uint32_t>(KEEP_T) || n.name == static_cast<uint32_t>(FENCE_T)))
            ok = false;
        else if (n.kind < kindEmpty && n.firstKid > 0)
            for (int i = 0; i < n.count; i++) todo.push_back(kids[n.firstKid + i]);
    }
    known.emplace_back(goal, ok);
    return ok;
}

// The sequence loop shared by fresh and retried sequences and by extension.
// Elements lo..n of grammar G live in kid cells block..; returns success.
// fence: whether FENCE markers abandon the sequence.
[[gnu::always_inline]] inline bool sequenceLoop(int G, int block, int n, int lo, int i, bool retrying, bool fence) {
    for (;;) {
        int t0 = tokenHandle;
        int &k = kids[block + i - 1];
        parser_real_parse(kids[trees[G].firstKid + i - 1], k);
        if (k == 0) {
            i--;
            if (i < lo) return false;
            retrying = true;
            if (fence && parser_fenceState) {
                for (int j = i; j >= lo; j--) parser_backup_tree(kids[block + j - 1]);
                return false;
            }
            continue;
        }
        if (retrying && tokenHandle == t0) continue;
        i++;
        if (i <= n) {
            retrying = false;
            kids[block + i - 1] = 0;
            continue;
        }
        if (fence && parser_fenceState) {
            for (int j = n; j >= lo; j--) parser_backup_tree(kids[block + j - 1]);
            return false;
        }
        return true;
    }
}

[[gnu::noinline]] void parseOrder(int G, int &cell) {
    int n = trees[G].count;
    Counts c = saveCounts();
    if (cell == 0) {
        if (n <= 0) {
            cell = cloneOf(G);
            trees[cell].firstKid = 0;
            return;
        }
        int block = newKids(n);
        if (sequenceLoop(G, block, n, 1, 1, false, true)) {
            cell = cloneOf(G);
            trees[cell].firstKid = block;
        } else {
            cell = 0;
            restoreCounts(c);
        }
    } else {
        if (n <= 0 || !sequenceLoop(G, trees[cell].firstKid, n, 1, n, true, true)) {
            cell = 0;
            restoreCounts(c);
        }
    }
    parser_fenceState = false;
}

// Cut warnings print when they happen. A search that uses the memo or a
// budget may be made again another way; the search made again gives the same
// warnings first (the marks serve only until a cut is made), and those
// already printed are not printed twice.
int warningsPrinted = 0, warningsToSkip = 0;
bool searchMayStartAgain();
int restTop = -1;  // the level below the innermost rest of a chain being parsed (see rest records), -1 for none
void restCheck(uint32_t name, int d, int L);

void warnRecursion(int G, uint32_t raw) {
    error("define '" + std::string(identName(trees[G].name)) + "'",
          "Empty recursion could not be resolved with lookahead '" + std::string(identName(raw)) +
              "' after 8 recursions (using pruning heuristic to recover)",
          1, 123);
}

[[gnu::noinline]] void recursionWarning(int G) {
    if (options[verbose] && G != parser_lastEmptyWarningTP) {
        if (warningsToSkip > 0) {
            warningsToSkip--;
        } else {
            warnRecursion(G, parser_nextRawToken);
            if (searchMayStartAgain()) warningsPrinted++;
        }
    }
    parser_lastEmptyWarningTP = G;
}

[[gnu::noinline]] void parseChooseFresh(int G, int &cell) {
    int d = parser_parseDepth;
    int L = depthOfLastAccept();
    if (parsememo_active != nullptr && parsememo_active->base >= L) parsememo_noteCheck(trees[G].name, d, L);
    if (restTop >= L) restCheck(trees[G].name, d, L);
    // The marks search needs the most entries any check counts; a name's
    // entries on the whole stack bound what this check can count.
    if (d - L > 8 || (searchPhase == marksFirst && chooseDepth[trees[G].name] >= mostSeen)) {
        int m = 1;
        for (int l = L + 1; l <= d; l++)
            if (parser_parseStack[l] == static_cast<int>(trees[G].name)) m++;
        if (m > mostSeen) mostSeen = m;
        if (d - L > 8 && m > 8) {
            if (searchPhase == memoSkipping) zol_abort(abortSearchAgain);  // it decides only without cuts
            if (m > 9 && parser_maxRecursionTokenHandle == tokenHandle) zol_abort(abortParseDepth);
            if (parsememo_on) {
                if (options[verbose]) parsememo_poison();
                else parsememo_cut(G, L, m);
            }
            recursionWarning(G);
            cutsMade = true;
            parser_maxRecursionTokenHandle = tokenHandle;
            cell = 0;
            return;
        }
    }
    ChooseEntry entry(trees[G].name, tokenHandle);
    Counts c = saveCounts();
    int n = trees[G].count;
    for (int j = 1; j <= n; j++) {
        int tmp = 0;
        parser_real_parse(kidOf(G, j), tmp);
        if (tmp) {
            cell = chooseNode(G, j, tmp);
            return;
        }
    }
    cell = 0;
    restoreCounts(c);
}

[[gnu::noinline]] void parseChooseRetry(int G, int &cell) {
    ChooseEntry entry(trees[G].name, 0);
    Counts c = saveCounts();
    int node = cell;
    int j = trees[node].count;
    int cur = kids[trees[node].firstKid];
    int t0 = tokenHandle;
    for (;;) {
        parser_real_parse(kidOf(G, j), cur);
        if (cur == 0) {
            if (j >= trees[G].count) {
                cell = 0;
                restoreCounts(c);
                return;
            }
            j++;
            setHandle(parser_parseDepth, tokenHandle);
            continue;
        }
        if (tokenHandle == t0) continue;
        kids[trees[node].firstKid] = cur;
        trees[node].count = static_cast<int16_t>(j);
        return;
    }
}

int newChainNode(int kind, int nameNode) {
    int n = newTree();
    trees_setNode(n, kind, trees[nameNode].name, trees[nameNode].rawName, 2, newKids(2));
    return n;
}

inline bool parsesNumbered();

int newTerminator(int kind, int nameNode) {
    int n = newChainNode(kind, nameNode);
    if (parsesNumbered()) parseOf[n] = 0;
    kids[trees[n].firstKid] = emptyTP;
    kids[trees[n].firstKid + 1] = emptyTP;
    return n;
}

// ---------------------------------------------------------------- explored chains
// Every node of a repeat chain hands its results straight up to the node
// before it, so what follows the end of the chain is one and the same for
// all of its nodes. A node is retried only once what followed its end has
// failed, and a rest is given up only once every parse of it from its start
// token has been followed and failed. While what a node parses depends on its
// start token alone (no cut made or possible, see marksHold) and the memo is off
// (its records must not leave out what failed only here), a chain remembers
// those ends and starts: a result ending where an earlier one ended is not
// handed up again, and a rest is not parsed again from a start where every
// parse of it failed; the node goes on to its next parse at once, as it
// would after those failures.
uint32_t *chainOf = nullptr;  // [tree]: the chain of a repeat node, while chains are kept
int *chainStart = nullptr;     // [tree]: the token a repeat node starts at, while chains are kept
uint32_t chainCount = 0, pendingChain = 0;
int *chainBase = nullptr;  // [kid]: by a chain node's kid block, the level below its chain's first node, in the marks search
int pendingBase = 0;       // chainBase of pendingChain

// ---------------------------------------------------------------- rest records
// Past the bound of the marks search (see marksHold), a rest of a chain whose
// parses from a token were all followed and failed is still skipped where,
// made and followed again, it would fail the same way. Its parses and their
// retries read the stack below the rest only through empty-recursion checks
// whose window reaches the rest's level: the record keeps the most levels
// above the rest and the most entries of a checked name above it that such
// checks saw. A reuse needs them to stay short of a cut over the present
// stack: either no window can span more than eight levels down to the first
// entry accepted before the rest's token, or those entries plus the most of
// any one name on the stack below the rest stay under nine (the chain's own
// entries, of a repeat's name, count for no choice). What follows the chain's
// end reads the stack below its first node: that stack must be the one every
// parse was followed over.
struct RestRecord {
    uint64_t key;    // chain and token
    uint64_t below;  // stackHashAt under the chain's first node
    uint32_t search;  // marksParse of the search it belongs to
    uint16_t depth, count;
};
constexpr uint32_t restRecordsSize = 1u << 18;
RestRecord *restRecords = nullptr;
// While a rest is parsed and retried, what its record will hold lives with
// its node: the stack below the chain when it was parsed fresh, and the
// checks so far (depth, count and whether it is kept at all).
uint64_t *restBelow = nullptr;  // [tree]
uint32_t *restSeen = nullptr;   // [tree]: depth << 16 | count, restKept, restVaried
constexpr uint32_t restKept = 1u << 15, restVaried = 1u << 31;
struct RestFrame {
    int base, token;
    uint64_t below;
    int depth, count;
    bool varied;
};
std::vector<RestFrame> restFrames;  // the rests being parsed, innermost last

inline uint64_t restKey(uint32_t chain, int token) { return (static_cast<uint64_t>(chain) << 32) | static_cast<uint32_t>(token); }
inline RestRecord &restSlot(uint64_t key) { return restRecords[(key * 0x9E3779B97F4A7C15ull) >> 46]; }

// A check at depth d whose window starts above level L: noted in each rest
// being parsed whose level the window reaches.
void restCheck(uint32_t name, int d, int L) {
    int count = 0, l = d;
    for (size_t i = restFrames.size(); i-- > 0;) {
        RestFrame &f = restFrames[i];
        if (f.base < L) break;
        while (l > f.base) {
            if (parser_parseStack[l] == static_cast<int>(name)) count++;
            l--;
        }
        if (d - f.base > f.depth) f.depth = d - f.base;
        if (count > f.count) f.count = count;
    }
}

inline bool marksServe();

// The rest of the chain of node (at the present level) parsed at the present
// token, fresh or as a retry of rest, while the marks search hashes stacks:
// restBegin notes its checks while it is parsed (its frame's base is then the
// present level: nothing else parsed at this level has a frame); restEnd,
// after the parse, keeps them with the rest or, once it has failed for good,
// makes its record unless the stack below the chain differed or it was not
// followed from its fresh parse on. (Kept out of line, and no object in the
// repeat's frame: the recursion through chains carries their frames, and
// stack use bounds the marks and the memo.) An abort leaves frames behind:
// the next search starts without them.
[[gnu::noinline]] void restBegin(uint32_t chain, int block, int rest);
[[gnu::noinline]] void restEnd(uint32_t chain, int rest);
// Where the chain of a new repeat node starts: its own level, or its parent's.
[[gnu::noinline]] void noteChainBase(int node, bool zeroOrMore) {
    chainBase[trees[node].firstKid] = pendingChain != 0 ? pendingBase : parser_parseDepth - (zeroOrMore ? 1 : 0);
}
inline void restPop() {
    restFrames.pop_back();
    restTop = restFrames.empty() ? -1 : restFrames.back().base;
}

// What a node parses depends on its start token alone: the grammar reads
// nothing else, the search has made no cut (and, but in the marks search, no
// name has stood eight times on the stack: see marksHold), and a parse made
// again at the present depth and stack use, at most twice the deepest so far,
// stays within the limits the first one stayed in. Once false it stays false
// for the parse.
inline bool contextFree() {
    return pruneOn && !parsememo_on && !cutsMade && (!eightSeen || searchPhase == marksFirst) &&
           2 * parsememo_maxDepth < maxParseDepth && 2 * (stackBase - parsememo_minSp) < maxStackUse;
}
inline bool marksServe() { return contextFree() && chainCount < 0x3fffffffu && parseCount < 0x3fffffffu; }
// In the skipping search (see parseEndsSkipped), while what it skips, made
// again at the present depth and stack use, stays within the limits.
inline bool skipsServe() {
    return searchPhase == memoSkipping && parsememo_on && pruneOn && parseCount < 0x3fffffffu &&
           2 * parsememo_maxDepth < maxParseDepth && 2 * (stackBase - parsememo_minSp) < maxStackUse;
}
inline bool parsesNumbered() { return marksServe() || skipsServe(); }

// ---------------------------------------------------------------- the order of searches
// The memo makes backtracking over ambiguous input cheap, but on input that
// fails it records every partial parse until its room runs out, while the
// marks above, which need the memo off, cut such a search short. So a parse
// whose grammar reads only tokens starts with the memo and a budget of steps;
// should the budget run out before any cut was made, it starts again without
// the memo, with the marks and a larger budget. Should that end too without a
// cut, it starts with the memo, no budget, repeat and list rests recorded and
// repeated results skipped (parseEndsSkipped; not with -v), a search that
// decides only a failure it can vouch for. Should that not decide, or the
// marks have cut, it starts once more with the memo and no budget (and
// without it after that, should the memo's room run out). Each of these
// searches gives the result any of them would, the skipping one where it
// decides.

// Whether what a mark stands for, made again now, would make no cut either.
// A search that has made no cut explored everything a mark stands for
// without one. While no name has stood eight times on the stack, nothing
// made again over the same counts of names can cut: a mark of a failed fresh
// parse keeps the names it failed under, the other marks stand for what
// follows a node over the stack below it, whose names are the same. Failing
// that, made again over the present stack, what a mark stands for pushes the
// same entries in the same way; a choice's check counts the entries above
// the last level whose token was accepted: of those pushed again, no more
// than the same check counted the first time (at most mostSeen - 1 of one
// name), and of the present stack at most namesBelow of one name. Under
// eight together, the check cannot cut, whatever the handles below it.
// Only the budgeted marks search goes on that way: the search made without
// the memo once its room ran out would, on input whose parse fails, only
// take longer to run out of space.
inline bool boundHolds() { return searchPhase == marksFirst && mostSeen + namesBelow[parser_parseDepth] <= 8; }
inline bool marksHold() { return !eightSeen || boundHolds(); }

void restBegin(uint32_t chain, int block, int rest) {
    if (chain == 0 || !hashingStack || !marksServe()) return;
    uint64_t below = stackHashAt[chainBase[block]];
    RestFrame f{parser_parseDepth, tokenHandle, below, 0, 0, false};
    if (rest != 0) {
        uint32_t seen = restSeen[rest];
        if (!(seen & restKept)) return;
        f.token = chainStart[rest];
        f.below = restBelow[rest];
        f.depth = static_cast<int>((seen >> 16) & 0x7fff);
        f.count = static_cast<int>(seen & 0x7fff);
        f.varied = (seen & restVaried) || f.below != below;
    }
    restFrames.push_back(f);
    restTop = f.base;
    if (rest == 0) pendingBase = chainBase[block];
}

bool searchMayStartAgain() { return parsememo_on || searchPhase != memoLast; }

long searchBudget(SearchPhase phase) {
    long tokens = lastTokenHandle > 0 ? lastTokenHandle : 1;
    return phase == memoFirst ? 150 * tokens + 100000 : phase == marksFirst ? 1000 * tokens + 300000 : LONG_MAX;
}

// The budget ran out. (Without the memo, marks that stop serving end the
// marks search in parseMarked instead.)
[[gnu::noinline]] void searchBudgetSpent() {
    if (searchPhase == memoFirst && (cutsMade || !pruneOn)) {
        searchSteps = LONG_MAX;  // the marks could not serve: this search goes on to its end
        return;
    }
    if (searchPhase == memoLast || searchPhase == memoSkipping) {
        searchSteps = LONG_MAX;
        return;
    }
    zol_abort(abortSearchAgain);
}

// Marks by (what, chain, grammar node or parse, token) for the present
// parse, in one open-addressed table. A mark only lets the search skip work,
// so losing one is safe: one that finds sixteen slots from its place taken
// is not kept.
// A failed fresh parse is marked with the choice names on the parse stack
// (a sum of their hashes), and in the marks search also under anyNames, for
// use under the bound whatever the names (see marksHold).
struct Mark {
    uint64_t key;  // what, chain / grammar node / parse, token
    uint64_t tag;  // the search it belongs to (high 16 bits), the stack's names (the rest)
};
Mark *marks = nullptr;
constexpr uint32_t marksSize = 1u << 21;
uint64_t marksParse = 0;
// What a mark says: a chain ended at the token, a fresh parse of the grammar
// node failed there, a parse ended there, every parse of a chain's rest from
// there was followed and failed.
constexpr uint64_t markChainEnded = 0, markFailed = 1, markParseEnded = 2, markExhausted = 3;

// Keys: two bits of what, thirty of chain, grammar node or parse, the token.
inline uint64_t markKey(uint64_t what, uint32_t of, int token) {
    return (what << 62) | (static_cast<uint64_t>(of & 0x3fffffffu) << 32) | static_cast<uint32_t>(token);
}

constexpr uint64_t anyNames = 0xffffffffffffull;

inline Mark *markSlot(uint64_t key, uint64_t names, bool make) {
    uint64_t tag = (marksParse << 48) | (names & anyNames);
    uint64_t h = (key ^ names) * 0x9E3779B97F4A7C15ull;
    for (uint32_t i = 0, at = static_cast<uint32_t>(h >> 43); i < 16; i++, at = (at + 1) & (marksSize - 1)) {
        Mark &m = marks[at];
        if (m.key == key && m.tag == tag) return &m;
        if ((m.tag >> 48) != marksParse) {
            if (!make) return nullptr;
            m = {key, tag};
            return &m;
        }
    }
    return nullptr;
}

// Most fresh parses have no failed mark to find: a filter by token (a bit
// for each hash of grammar node and stack names, set where a failed mark was
// made) answers those from memory read in token order instead of the table.
uint64_t *failedAt = nullptr;  // [token]: the search (high 16 bits), the filter (the rest)
inline uint64_t failedBit(uint32_t G, uint64_t names) { return 1ull << ((nameHash(G) ^ names) >> 32) % 48; }

inline void markNote(uint64_t what, uint32_t of, int token, uint64_t names = 0) { markSlot(markKey(what, of, token), names, true); }
// A mark is found only where it holds (see marksHold).
inline bool markHas(uint64_t what, uint32_t of, int token, uint64_t names = 0) {
    return marksHold() && markSlot(markKey(what, of, token), names, false) != nullptr;
}

void restEnd(uint32_t chain, int rest) {
    RestFrame f = restFrames.back();
    restPop();
    bool varied = f.varied || f.depth > 0x7fff || f.count > 0x7fff;
    if (rest != 0) {
        restBelow[rest] = f.below;
        restSeen[rest] = varied ? restVaried | restKept
                                : static_cast<uint32_t>(f.depth) << 16 | static_cast<uint32_t>(f.count) | restKept;
        return;
    }
    if (varied || !marksServe()) return;
    uint64_t key = restKey(chain, f.token);
    restSlot(key) = {key, f.below, static_cast<uint32_t>(marksParse), static_cast<uint16_t>(f.depth),
                     static_cast<uint16_t>(f.count)};
}

// Whether every parse from token T of the rest of chain (whose present node
// has the kid block block) was followed and failed, and would again here:
// under the bound, or by its record (see rest records).
[[gnu::noinline]] bool restExhausted(uint32_t chain, int block, int T) {
    if (markHas(markExhausted, chain, T)) return true;
    if (!hashingStack) return false;
    uint64_t key = restKey(chain, T);
    const RestRecord &r = restSlot(key);
    if (r.key != key || r.search != marksParse || r.below != stackHashAt[chainBase[block]]) return false;
    if (r.depth == 0) return true;
    int base = parser_parseDepth, l = base;
    while (l >= 1 && !(parser_parseHandle[l] != 0 && parser_parseHandle[l] < T)) l--;
    return r.depth + (base - l) <= 8 || 1 + r.count + namesBelow[base] <= 8;
}

// A new search: no marks, no chains, nothing explored.
void forgetExplored() {
    restFrames.clear();
    restTop = -1;
    eightSeen = cutsMade = false;
    mostSeen = 1;
    pendingChain = 0;
    parsememo_maxDepth = 0;
    parsememo_minSp = UINTPTR_MAX;
    if (++marksParse == 0x10000) {
        memset(static_cast<void *>(marks), 0, sizeof(Mark) * marksSize);
        memset(static_cast<void *>(failedAt), 0, sizeof(uint64_t) * (static_cast<size_t>(maxTokens) + 2));
        marksParse = 1;
    }
}

// Fresh repeat: zero-or-more (G generaterepeat) or one-or-more (G repeat).
// A zero-or-more repeat keeps its parse-stack entry while its rest is parsed.
[[gnu::noinline]] void parseRepeatFresh(int G, int &cell, bool zeroOrMore) {
    int element = kidOf(G, 1);
    int restGrammar = zeroOrMore ? G : kidOf(G, 2);
    std::optional<StackEntry> entry;
    if (zeroOrMore) entry.emplace(static_cast<int>(trees[G].name), tokenHandle);
    Counts before = saveCounts();
    int node = newChainNode(kindRepeat, restGrammar);
    if (marksServe()) {
        chainOf[node] = pendingChain != 0 ? pendingChain : ++chainCount;
        if (hashingStack) noteChainBase(node, zeroOrMore);
        chainStart[node] = tokenHandle;
        pendingChain = 0;
    }
    Counts c = zeroOrMore ? saveCounts() : before;
    int fk = trees[node].firstKid;
    int t0 = tokenHandle;
    for (;;) {
        parser_real_parse(element, kids[fk]);
        if (kids[fk] == 0) {
            if (zeroOrMore) {
                kids[fk] = kids[fk + 1] = emptyTP;
                restoreCounts(c);
                cell = node;
            } else {
                cell = 0;
                restoreCounts(c);
            }
            return;
        }
        if (moved(t0)) break;
    }
    kids[fk + 1] = 0;
    if (marksServe()) pendingChain = chainOf[node];
    if (hashingStack) restBegin(pendingChain, fk, 0);
    parser_real_parse(restGrammar, kids[fk + 1]);
    if (restTop == parser_parseDepth) restEnd(chainOf[node], kids[fk + 1]);
    cell = node;
}

[[gnu::noinline]] void parseRepeatRetry(int G, int &cell, bool zeroOrMore) {
    int node = cell;
    int fk = trees[node].firstKid;
    if (zeroOrMore && kids[fk] == emptyTP) {
        cell = 0;
        return;
    }
    int element = kidOf(G, 1);
    int restGrammar = zeroOrMore ? G : kidOf(G, 2);
    std::optional<StackEntry> entry;
    if (zeroOrMore) entry.emplace(static_cast<int>(trees[G].name), tokenHandle);
    bool movedFlag = false;
    uint32_t chain = marksServe() ? chainOf[node] : 0;
    if (chain != 0) markNote(markChainEnded, chain, tokenHandle);
    for (;;) {
        // Step A: retry (or freshly parse) the rest of the chain.
        for (;;) {
            int t0 = tokenHandle;
            if (chain != 0 && !marksServe()) chain = 0;
            if (chain != 0) {
                int rest = kids[fk + 1];
                if (rest == 0) {
                    if (restExhausted(chain, fk, tokenHandle)) break;
                    pendingChain = chain;
                } else if (restExhausted(chain, fk, chainStart[rest])) {
                    // Every further parse of this rest was followed before.
                    parser_loadTokenAt(chainStart[rest]);
                    kids[fk + 1] = 0;
                    break;
                }
            }
            if (chain != 0 && hashingStack) restBegin(chain, fk, kids[fk + 1]);
            parser_real_parse(restGrammar, kids[fk + 1]);
            if (restTop == parser_parseDepth) restEnd(chain, kids[fk + 1]);
            pendingChain = 0;
            if (kids[fk + 1] == 0) {
                if (chain != 0) markNote(markExhausted, chain, tokenHandle);
                break;
            }
            if (moved(t0) || movedFlag) {
                if (chain != 0 && marksServe() && markHas(markChainEnded, chain, tokenHandle)) {
                    movedFlag = false;
                    continue;
                }
                return;
            }
        }
        // Step B: retry the element until it fails or covers tokens further on.
        int t0 = tokenHandle;
        for (;;) {
            parser_real_parse(element, kids[fk]);
            if (kids[fk] == 0 || (moved(t0) && !parser_is_empty(kids[fk]))) break;
        }
        if (kids[fk] == 0) {
            if (zeroOrMore) kids[fk] = kids[fk + 1] = emptyTP;
            else cell = 0;
            return;
        }
        kids[fk + 1] = 0;
        movedFlag = true;
    }
}

inline bool atComma() { return parser_nextTokenKind != kindComment && parser_nextToken == static_cast<uint32_t>(comma_T); }

inline bool isEmptyList(int x) { return trees[x].kind == kindList && trees[kids[trees[x].firstKid + 1]].kind == kindEmpty; }

[[gnu::noinline]] void parseListFresh(int G, int &cell, bool zeroOrMore) {
    int element = kidOf(G, 1);
    int restGrammar = zeroOrMore ? G : kidOf(G, 2);
    Counts c = saveCounts();
    int node = newChainNode(kindList, restGrammar);
    if (zeroOrMore) c = saveCounts();
    int fk = trees[node].firstKid;
    parser_real_parse(element, kids[fk]);
    if (kids[fk] == 0) {
        if (zeroOrMore) {
            kids[fk] = kids[fk + 1] = emptyTP;
            restoreCounts(c);
            cell = node;
        } else {
            cell = 0;
            restoreCounts(c);
        }
        return;
    }
    if (atComma()) {
        parser_accept();
        parser_real_parse(restGrammar, kids[fk + 1]);
        if (isEmptyList(kids[fk + 1])) parser_backup();
    } else {
        kids[fk + 1] = newTerminator(kindList, restGrammar);
    }
    cell = node;
}

[[gnu::noinline]] void parseListRetry(int G, int &cell, bool zeroOrMore) {
    int node = cell;
    int fk = trees[node].firstKid;
    if (zeroOrMore && kids[fk] == emptyTP) {
        cell = 0;
        return;
    }
    int element = kidOf(G, 1);
    int restGrammar = zeroOrMore ? G : kidOf(G, 2);
    int rest = kids[fk + 1];
    bool commaBefore = trees[node].kind == kindList && (trees[rest].kind != kindList || !isEmptyList(rest));
    bool movedFlag = false;
    auto finish = [&](int x) {
        kids[fk + 1] = x;
        if (isEmptyList(x) && commaBefore && tokenHandle > 1 &&
            inputTokens[tokenHandle - 1] == static_cast<uint32_t>(comma_T))
            parser_backup();
    };
    for (;;) {
        for (;;) {
            int t0 = tokenHandle;
            parser_real_parse(restGrammar, kids[fk + 1]);
            if (kids[fk + 1] == 0) break;
            if (moved(t0) || movedFlag) {
                finish(kids[fk + 1]);
                return;
            }
        }
        if (commaBefore) parser_backup();
        int t0 = tokenHandle;
        for (;;) {
            parser_real_parse(element, kids[fk]);
            if (kids[fk] == 0 || moved(t0)) break;
        }
        if (kids[fk] == 0) {
            if (zeroOrMore) kids[fk] = kids[fk + 1] = emptyTP;
            else cell = 0;
            return;
        }
        if (atComma()) {
            parser_accept();
            kids[fk + 1] = 0;
            movedFlag = true;
            commaBefore = true;
            continue;
        }
        commaBefore = false;
        finish(newTerminator(kindList, restGrammar));
        return;
    }
}

[[gnu::noinline]] bool parseExtend(int G2, int &cell) {
    int n = trees[G2].count;
    Counts c = saveCounts();
    int block = newKids(n);
    kids[block] = cell;
    cell = 0;
    if (n < 2 || sequenceLoop(G2, block, n, 2, 2, false, false)) {
        cell = cloneOf(G2);
        trees[cell].firstKid = block;
        if (parsesNumbered()) parseOf[cell] = ++parseCount;
        return true;
    }
    restoreCounts(c);
    return false;
}

[[gnu::noinline]] void parseLeftchooseFresh(int G, int &cell) {
    ChooseEntry entry(trees[G].name, tokenHandle);
    Counts c = saveCounts();
    int tmp = 0;
    parser_real_parse(kidOf(G, 1), tmp);
    if (tmp == 0) {
        cell = 0;
        restoreCounts(c);
        return;
    }
    cell = chooseNode(G, 1, tmp);
}

[[gnu::noinline]] void parseLeftchooseRetry(int G, int &cell) {
    ChooseEntry entry(trees[G].name, 0);
    Counts c = saveCounts();
    int old = cell;
    int j = trees[old].count;
    if (j > 2) {
        parser_backup_tree(old);
        cell = 0;
        restoreCounts(c);
        return;
    }
    int ext = old;
    if (parseExtend(kidOf(G, 2), ext)) {
        trees[old].count = static_cast<int16_t>(trees[G].count + 1);
        cell = chooseNode(G, 2, ext);
        // The extension takes the name of the continuation it chose, and back.
        int S = trees[ext].count >= 2 ? kidOf(ext, 2) : 0;
        int B = S > 0 && trees[S].kind <= kindPop && trees[S].firstKid > 0 ? kids[trees[S].firstKid] : 0;
        if (B > 0 && trees[B].kind <= kindPop) {
            if (parsememo_on) {
                // Renaming changes recorded trees: work on private copies.
                parsememo_poison();
                int &sCell = kids[trees[ext].firstKid + 1];
                sCell = S = parsememo_private(S);
                int &bCell = kids[trees[S].firstKid];
                bCell = B = parsememo_private(B);
                parsememo_tag[ext] = parsememo_tag[S] = parsememo_tag[B] = 0;
            }
            uint32_t aRaw = trees[ext].rawName;
            trees[ext].name = trees[B].rawName;
            trees[B].name = aRaw;
            trees[ext].rawName = trees[ext].name;
            trees[B].rawName = trees[B].name;
        }
        return;
    }
    int &k = kids[trees[old].firstKid];
    parser_real_parse(kidOf(G, j), k);
    if (k == 0) {
        cell = 0;
        restoreCounts(c);
        return;
    }
    trees[old].count = static_cast<int16_t>(j);
}

[[gnu::noinline]] void parseLookahead(int G, int &cell) {
    Counts c = saveCounts();
    int top = parser_matchTop;
    int tmp = 0;
    parser_real_parse(kidOf(G, 1), tmp);
    bool see = trees[kidOf(G, 2)].name == static_cast<uint32_t>(SEE_T);
    bool ok;
    if (tmp) {
        parser_backup_tree(tmp);
        ok = see;
    } else {
        ok = !see;
    }
    restoreCounts(c);
    parser_matchTop = top;
    cell = ok ? chooseNode(G, 2, kidOf(G, 2)) : 0;
}

void matchPush(int id) {
    if (parser_matchTop >= maxParseDepth) {
        parseDepthExceeded();
    }
    parser_matchStack[++parser_matchTop] = id;
}

void matchPop() {
    if (parser_matchTop > 0) parser_matchTop--;
}

int matchToken() { return parser_matchTop > 0 ? parser_matchStack[parser_matchTop] : 0; }

int orderOf(int G, int kid) {
    int n = cloneOf(G);
    trees[n].kind = kindOrder;
    trees[n].count = 1;
    int k = newKid();
    kids[k] = kid;
    trees[n].firstKid = k;
    return n;
}

[[gnu::noinline]] void parsePushPop(int G, int &cell, bool isPush) {
    if (parsememo_on) parsememo_poison();  // the match stack is state a replay does not restore
    if (cell != 0) {
        int &k = kids[trees[cell].firstKid];
        if (isPush) {
            matchPop();
            parser_real_parse(kidOf(G, 1), k);
        } else {
            parser_real_parse(kidOf(G, 1), k);
            matchPush(static_cast<int>(parser_nextToken));
        }
        cell = 0;
        return;
    }
    Counts c = saveCounts();
    int tmp = 0;
    parser_real_parse(kidOf(G, 1), tmp);
    if (tmp == 0) {
        restoreCounts(c);
        return;
    }
    if (isPush) {
        cell = orderOf(G, tmp);
        matchPush(static_cast<int>(trees[tmp].name));
    } else {
        if (static_cast<int>(trees[tmp].name) != matchToken()) {
            parser_real_parse(kidOf(G, 1), tmp);
            restoreCounts(c);
            return;
        }
        matchPop();
        cell = orderOf(G, tmp);
    }
}

void parseStructure(int G, int &cell, int kind, bool fresh);
void parseFailMarked(int G, int &cell, int kind);
void parseMarked(int G, int &cell, int kind, bool fresh);
void parseEndsSkipped(int G, int &cell, int kind, bool fresh);
void retryPastEnds(int G, int &cell, int kind, bool skipping);
void parseLeaf(int G, int &cell, int kind, bool fresh);

// A choose parse through the memo: replayed when it can be, else parsed
// live and recorded.
[[gnu::noinline]] void parseMemo(int G, int &cell, int kind, bool fresh) {
    struct Scope {
        MemoFrame *f;
        ~Scope() {
            if (f) parsememo_pop(*f);
        }
    } scope{parsememo_push()};
    if (scope.f == nullptr) {
        if (!fresh) cell = parsememo_private(cell);
        parseStructure(G, cell, kind, fresh);
        return;
    }
    if (parsememo_enter(G, cell, *scope.f)) return;
    parseStructure(G, cell, kind, fresh);
    // A result ending where an earlier result of the same node and start
    // ended (which this parse handed up before it) is not recorded: the node
    // is retried again at once (see parseEndsSkipped).
    while (cell != 0 && skipsServe() && parsememo_endSeen(*scope.f, tokenHandle)) parseStructure(G, cell, kind, false);
    parsememo_leave(G, cell, *scope.f);
}

// The parser recurses once per grammar level: each kind's work lives in its own
// function, kept out of line, so that the recursion carries only the small
// frame of the dispatcher and of the kind actually parsed.

int leafClone(int G, int kind) {
    int n = cloneOf(G);
    trees[n].kind = static_cast<uint8_t>(kind);
    trees[n].name = parser_nextToken;
    trees[n].rawName = parser_nextRawToken;
    return n;
}

bool hasChar(uint32_t id, const char *set) { return strpbrk(identName(id), set) != nullptr; }

[[gnu::noinline]] void parseLeafFresh(int G, int &cell) {
    const TreeNode &g = trees[G];
    int k = g.kind;
    uint8_t tk = parser_nextTokenKind;
    switch (k) {
    case kindSrclinenumber:
    case kindSrcfilename: {
        int n = newTree();
        int id;
        int32_t enc = inputTokenLineNum[tokenHandle];
        if (k == kindSrclinenumber) {
            parser_installNumber(enc % maxLines, kindNumber, id);
        } else {
            int f = enc / maxLines;
            ident_install(f >= 1 && f <= maxFiles ? fileNames[f].text : "", kindId, id);
        }
        trees_setNode(n, k, static_cast<uint32_t>(id), static_cast<uint32_t>(id), 0, 0);
        cell = n;
        return;
    }
    case kindToken:
        if (tk == kindKey || tk == kindEmpty) return;
        cell = leafClone(G, tk);
        break;
    case kindUpperlowerid:
    case kindLowerupperid: {
        if (tk != kindId) return;
        unsigned char f = static_cast<unsigned char>(identName(parser_nextToken)[0]);
        if (f != 0 && !(k == kindUpperlowerid ? upperidP : loweridP)[f]) return;
        cell = leafClone(G, k);
        break;
    }
    case kindUpperid:
    case kindLowerid:
        if (tk != kindId || !uniformlyP(identName(parser_nextToken), k == kindUpperid ? upperP : lowerP)) return;
        cell = leafClone(G, k);
        break;
    case kindFloatnumber:
        if (tk != kindNumber || !hasChar(parser_nextToken, "eE")) return;
        cell = leafClone(G, k);
        break;
    case kindDecimalnumber:
        if (tk != kindNumber || !hasChar(parser_nextToken, ".") || hasChar(parser_nextToken, "eE")) return;
        cell = leafClone(G, k);
        break;
    case kindIntegernumber:
        if (tk != kindNumber || hasChar(parser_nextToken, ".eE")) return;
        cell = leafClone(G, k);
        break;
    case kindComment:
        if (tk != kindComment) return;
        cell = leafClone(G, k);
        break;
    case kindKey:
        if (tk != kindKey || (options[keyExcludesEnvironment] && parser_nextToken == static_cast<uint32_t>(ENVIRONMENT_T)))
            return;
        cell = leafClone(G, kindLiteral);
        break;
    default: {
        if (tk != k) return;
        int leaf = trees_sharedLeaf(parser_nextToken, k);
        trees_sharedLeaf(parser_nextRawToken, tk);
        if (trees[leaf].rawName != parser_nextRawToken) {
            int n = cloneOf(leaf);
            trees[n].rawName = parser_nextRawToken;
            leaf = n;
        }
        cell = leaf;
    }
    }
    parser_accept();
}

// Pattern mode: the current token is a rule variable. Gives true when G's
// position was decided (cell set or left 0), false to parse G normally.
[[gnu::noinline]] bool patternVariable(int G, int &cell) {
    uint32_t name = trees[G].name;
    if (name == parser_patternVarType[tokenHandle] || name == parser_patternVarMatchType[tokenHandle]) {
        cell = trees_newNode(inputTokenKind[tokenHandle], inputTokens[tokenHandle], inputTokens[tokenHandle],
                             parser_patternVarLocal[tokenHandle], parser_patternVarCalls[tokenHandle]);
        parser_accept();
        return true;
    }
    return trees[G].kind > kindEmpty;  // no leaf ever accepts a variable
}

// Pinned nodes found empty in the present emptiness check, by their distance
// from the top of the tree space: recorded results are shared, so a tree of
// empty parses may hold one pinned subtree at many places, and a plain walk
// of it can take time exponential in its depth. (Outside the pinned space
// only leaves are shared.) Pinned space is at most a quarter of the trees.
uint32_t *emptySeen = nullptr;
uint32_t emptyStamp = 0;
int emptySeenSize = 0;

inline uint32_t *emptyMark(int t) {
    int i = maxTrees - t;
    return t > maxTrees - treePinned && i < emptySeenSize ? &emptySeen[i] : nullptr;
}

}  // namespace

void parser() {
    parser_parseStack = static_cast<int *>(limits_allocate((static_cast<size_t>(maxParseDepth) + 1) * sizeof(int)));
    parser_parseHandle = static_cast<int *>(limits_allocate((static_cast<size_t>(maxParseDepth) + 1) * sizeof(int)));
    parser_matchStack = static_cast<int *>(limits_allocate((static_cast<size_t>(maxParseDepth) + 1) * sizeof(int)));
    emptySeenSize = maxTrees / 4 + 1;
    emptySeen = limits_allocTable<uint32_t>(static_cast<size_t>(emptySeenSize));
    emptyStamp = 0;
    chooseDepth = limits_allocTable<uint16_t>(static_cast<size_t>(maxIdents) + 1);
    namesBelow = limits_allocTable<uint16_t>(static_cast<size_t>(maxParseDepth) + 1);
    stackHashAt = limits_allocTable<uint64_t>(static_cast<size_t>(maxParseDepth) + 1);
    chainOf = limits_allocTable<uint32_t>(static_cast<size_t>(maxTrees) + 1);
    chainStart = limits_allocTable<int>(static_cast<size_t>(maxTrees) + 1);
    chainBase = limits_allocTable<int>(static_cast<size_t>(maxKids) + 1);
    restBelow = limits_allocTable<uint64_t>(static_cast<size_t>(maxTrees) + 1);
    restSeen = limits_allocTable<uint32_t>(static_cast<size_t>(maxTrees) + 1);
    restRecords = limits_allocTable<RestRecord>(restRecordsSize);
    marks = limits_allocTable<Mark>(marksSize);
    failedAt = limits_allocTable<uint64_t>(static_cast<size_t>(maxTokens) + 2);
    parseOf = limits_allocTable<uint32_t>(static_cast<size_t>(maxTrees) + 1);
    parsememo_init();
    parser_matchTop = 0;
    parser_fenceState = false;
    parser_maxRecursionTokenHandle = -1;
    parser_lastEmptyWarningTP = 0;
    parser_parseContext.clear();
}

void parser_initializeParse(const std::string &context, bool patternMode) {
    tokenHandle = 1;
    loadToken();
    failTokenHandle = 1;
    parser_parseDepth = 0;
    parser_parseStack[0] = undefined_T;
    parser_parseHandle[0] = 1;
    parser_maxRecursionTokenHandle = -1;
    parser_parseContext = context.size() > 255 ? context.substr(0, 255) : context;
    parser_patternMode = patternMode;
}

void parser_accept() {
    tokenHandle++;
    if (tokenHandle > failTokenHandle) failTokenHandle = tokenHandle;
    loadToken();
}

void parser_backup() {
    tokenHandle--;
    loadToken();
}

void parser_loadTokenAt(int handle) {
    tokenHandle = handle;
    loadToken();
}

int parser_cutMarkToken() { return parser_maxRecursionTokenHandle; }

void parser_setCutMark(int token, int G) {
    parser_maxRecursionTokenHandle = token;
    parser_lastEmptyWarningTP = G;
}

void parser_real_parse(int G, int &cell) {
    stackCheck();
    parsememo_noteSp();
    if (parser_patternMode) {
        if (cell != 0 && trees[cell].kind >= kindFirstTime && trees[cell].kind <= kindLastExpression) {
            cell = 0;
            parser_backup();
            return;
        }
        if (cell == 0 && inputTokenKind[tokenHandle] >= kindFirstTime && patternVariable(G, cell)) return;
    }
    int kind = trees[G].kind;
    if (kind == kindEmpty) {
        if (cell == 0) {
            cell = G;
            return;
        }
        uint32_t name = trees[cell].name;
        if (name == static_cast<uint32_t>(KEEP_T)) zol_abort(abortKeep);
        if (name == static_cast<uint32_t>(FENCE_T)) {
            parser_fenceState = true;
            if (parsememo_on) parsememo_poison();
        }
        cell = 0;
        return;
    }
    if (kind == kindLiteral) {
        if (cell != 0) {
            cell = 0;
            parser_backup();
            return;
        }
        if (parser_nextTokenKind == kindComment || parser_nextTokenKind == kindEmpty ||
            trees[G].name != parser_nextToken)
            return;
        if (trees[G].name == parser_nextRawToken) {
            cell = G;
        } else {
            cell = cloneOf(G);
            trees[cell].rawName = parser_nextRawToken;
        }
        parser_accept();
        return;
    }
    bool fresh = cell == 0;
    if (parsememo_on) {
        // Choose nodes and, once the memo says so, repeat rests (which push
        // their entry before anything nested starts) go through the memo;
        // list rests too while retries are skipped.
        if (kind == kindChoose || (kind == kindGeneraterepeat && parsememo_repeats) ||
            (kind == kindGeneratelist && skipsServe())) {
            parseMemo(G, cell, kind, fresh);
            return;
        }
        if (!fresh && kind <= kindPop) {
            int c = parsememo_private(cell);
            if (c != cell) parseOf[c] = 0;  // a copy stands for no numbered parse
            cell = c;
        }
        if (kind <= kindLookahead && skipsServe()) {
            parseEndsSkipped(G, cell, kind, fresh);
            return;
        }
    } else if (pruneOn && kind <= kindLookahead) {
        parseMarked(G, cell, kind, fresh);
        return;
    }
    parseStructure(G, cell, kind, fresh);
}

namespace {

// The skipping search. What follows a result of a parse reads the tokens
// from its end on, and the parse stack below only through the checks for
// empty recursion. A result is followed at once, and the parse is asked for
// another only once all that failed; so a result that ends where one the
// same parse handed up before ended fails there again: it is skipped, and
// the parse asked for another at once. The search ends at a cut (the search
// without skips would make it too), but it cannot tell whether that search
// would cut in what it skipped: the entries pushed again for a retry count
// by their tokens, so a check there may count more of a name than where it
// followed the earlier result. A cut lets nothing further succeed or reach
// further, but may end that search early (a second cut at one token). So
// the skipping search decides only a failure, and only where the furthest
// token it reached is the one the budgeted search reached: the search
// without skips reaches that one, and no further. A parse it finds it
// leaves to the searches after it, as it does with -v, which shows cuts.
[[gnu::noinline]] void parseEndsSkipped(int G, int &cell, int kind, bool fresh) {
    if (fresh) {
        parseStructure(G, cell, kind, true);
        if (cell != 0) parseOf[cell] = ++parseCount;
        return;
    }
    retryPastEnds(G, cell, kind, true);
}

// A retry of the numbered parse whose result is in cell, retried again while
// it ends where the same parse ended before: in the skipping search, or in
// the marks search while its marks hold.
void retryPastEnds(int G, int &cell, int kind, bool skipping) {
    uint32_t parse = parseOf[cell];
    if (parse == 0) {
        parseStructure(G, cell, kind, false);
        return;
    }
    markNote(markParseEnded, parse, tokenHandle);
    for (;;) {
        parseStructure(G, cell, kind, false);
        if (cell == 0 || !(skipping ? skipsServe() : marksServe())) return;
        parseOf[cell] = parse;  // a left-recursive extension is a new root
        bool ended = skipping ? markSlot(markKey(markParseEnded, parse, tokenHandle), 0, false) != nullptr
                              : markHas(markParseEnded, parse, tokenHandle);
        if (!ended) return;
    }
}

// A structure parsed without the memo, through the marks while they serve.
[[gnu::noinline]] void parseMarked(int G, int &cell, int kind, bool fresh) {
    if (!marksServe()) {
        if (searchPhase == marksFirst) zol_abort(abortSearchAgain);
        parseStructure(G, cell, kind, fresh);
        return;
    }
    if (fresh) {
        if (kind != kindGeneraterepeat && kind != kindGeneratelist) parseFailMarked(G, cell, kind);
        else parseStructure(G, cell, kind, true);
        if (cell != 0) parseOf[cell] = ++parseCount;
        return;
    }
    retryPastEnds(G, cell, kind, false);
}

// The entries that the checks within a fresh parse at token T can read: from
// the top down to the first entry accepted before T, which stops every window
// (entries entered at T or after, or as retries, count by their tokens).
uint64_t windowSignature(int T) {
    uint64_t z = 0;
    for (int l = parser_parseDepth; l >= 1; l--) {
        int h = parser_parseHandle[l];
        bool stops = h != 0 && h < T;
        z = entryHash(z, parser_parseStack[l], stops ? -1 : h == T ? -2 : h);
        if (stops) break;
    }
    return z & (anyNames >> 1);
}

[[gnu::noinline, gnu::cold]] bool windowFailed(int G, int start, uint64_t seen) {
    uint64_t window = windowSignature(start);
    return (seen & failedBit(static_cast<uint32_t>(G), window)) &&
           markSlot(markKey(markFailed, static_cast<uint32_t>(G), start), window, false);
}

// Notes the failure under the window's signature; gives its filter bit.
[[gnu::noinline, gnu::cold]] uint64_t noteWindowFailed(int G, int start) {
    uint64_t window = windowSignature(start);
    markNote(markFailed, static_cast<uint32_t>(G), start, window);
    return failedBit(static_cast<uint32_t>(G), window);
}

// A fresh parse that failed at this token fails again: it read nothing but
// the tokens from there on (contextFree) and the stack through its checks,
// and what it reached is in failTokenHandle already. It is marked under the
// names on the stack, for use while those serve (marksHold), and under what
// its checks can read of the stack, for use wherever that is the same.
void parseFailMarked(int G, int &cell, int kind) {
    int start = tokenHandle;
    uint64_t names = eightSeen ? anyNames : chooseNames;
    uint64_t bit = failedBit(static_cast<uint32_t>(G), names);
    uint64_t seen = failedAt[start];
    if ((seen >> 48) == marksParse &&
        (((seen & bit) && markHas(markFailed, static_cast<uint32_t>(G), start, names)) ||
         (hashingStack && eightSeen && windowFailed(G, start, seen))))
        return;
    parseStructure(G, cell, kind, true);
    if (cell == 0 && contextFree()) {
        // (Once a name has stood eight times on the stack, failures are
        // looked up under anyNames and the window only.)
        uint64_t bits = 0;
        if (!eightSeen) {
            bits = failedBit(static_cast<uint32_t>(G), chooseNames);
            markNote(markFailed, static_cast<uint32_t>(G), start, chooseNames);
        }
        if (hashingStack) bits |= noteWindowFailed(G, start);
        if (searchPhase == marksFirst) {
            bits |= failedBit(static_cast<uint32_t>(G), anyNames);
            markNote(markFailed, static_cast<uint32_t>(G), start, anyNames);
        }
        seen = failedAt[start];
        failedAt[start] = ((seen >> 48) == marksParse ? seen : marksParse << 48) | bits;
    }
}

// Parse a node of a structural kind, fresh or as a retry.
void parseStructure(int G, int &cell, int kind, bool fresh) {
    switch (kind) {
    case kindOrder: parseOrder(G, cell); return;
    case kindChoose: fresh ? parseChooseFresh(G, cell) : parseChooseRetry(G, cell); return;
    case kindRepeat: fresh ? parseRepeatFresh(G, cell, false) : parseRepeatRetry(G, cell, false); return;
    case kindGeneraterepeat: fresh ? parseRepeatFresh(G, cell, true) : parseRepeatRetry(G, cell, true); return;
    case kindList: fresh ? parseListFresh(G, cell, false) : parseListRetry(G, cell, false); return;
    case kindGeneratelist: fresh ? parseListFresh(G, cell, true) : parseListRetry(G, cell, true); return;
    case kindLeftchoose: fresh ? parseLeftchooseFresh(G, cell) : parseLeftchooseRetry(G, cell); return;
    case kindLookahead:
        if (fresh) parseLookahead(G, cell);
        else cell = 0;
        return;
    case kindPush: parsePushPop(G, cell, true); return;
    case kindPop: parsePushPop(G, cell, false); return;
    default: break;
    }
    parseLeaf(G, cell, kind, fresh);
}

void parseLeaf(int G, int &cell, int kind, bool fresh) {
    if (kind >= kindFirstTime) internalError(fresh ? 1 : 3);
    if (fresh) {
        parseLeafFresh(G, cell);
        return;
    }
    cell = 0;
    if (kind == kindSrclinenumber || kind == kindSrcfilename) return;
    if (tokenHandle - 1 < 1) internalError(2);
    parser_backup();
}

}  // namespace

bool parser_startWithMarks = false;
int parser_endingSearch = memoLast;

void parser_parse(int goal, int &cell) {
    MessagesRegion savedRegion = messages_enterParse(parser_parseContext);
    cell = 0;
    // What a parse without the memo starts from, should the memo's pinned
    // space be needed for the parse itself.
    const int startTrees = treeCount, startKids = kidCount, startToken = tokenHandle, startFail = failTokenHandle;
    const int startDepth = parser_parseDepth, startMatch = parser_matchTop;
    const int startRecursion = parser_maxRecursionTokenHandle, startWarning = parser_lastEmptyWarningTP;
    const bool startFence = parser_fenceState;
    int firstFail = -1;  // the furthest token the budgeted search reached
    warningsPrinted = warningsToSkip = 0;
    // What the search learns holds for this parse only.
    struct PruneScope {
        explicit PruneScope(bool on) {
            pruneOn = on;
            forgetExplored();
        }
        ~PruneScope() { pruneOn = false; }
    } pruneScope(!parser_patternMode && readsOnlyTokens(goal));
    struct PhaseScope {
        explicit PhaseScope(bool budgeted) {
            searchPhase = budgeted ? memoFirst : memoLast;
            searchSteps = searchBudget(searchPhase);
        }
        ~PhaseScope() {
            searchPhase = memoLast;
            searchSteps = LONG_MAX;
        }
    } phaseScope(pruneOn && allocationStrategy == 0);
    if (pruneOn && parser_startWithMarks) {
        searchPhase = marksFirst;
        searchSteps = LONG_MAX;
    } else {
        parsememo_begin(parser_patternMode);
    }
    // Stacks are hashed for the marks that serve past the bound, in the
    // marks search.
    struct HashScope {
        ~HashScope() { hashingStack = false; }
    } hashScope;
    try {
        for (;;) {
            hashingStack = pruneOn && searchPhase == marksFirst;
            try {
                for (;;) {
                    parser_real_parse(goal, cell);
                    if (tokenHandle == lastTokenHandle || cell == 0) break;
                }
                // The skipping search decides a failure that reaches no
                // further than the budgeted search reached (see the order of
                // searches); anything else the searches after it decide.
                if (searchPhase == memoSkipping && (cell != 0 || failTokenHandle != firstFail))
                    zol_abort(abortSearchAgain);
                cell = parsememo_end(cell);
                parser_endingSearch = searchPhase;
                break;
            } catch (ZolAbort &a) {
                bool undecided = searchPhase == memoSkipping &&
                                 (a.code == abortOutOfTrees || a.code == abortOutOfKids ||
                                  a.code == abortParseDepth || a.code == abortStackLimit);
                if (a.code != abortPinnedSpace && a.code != abortSearchAgain && !undecided) throw;
                if (searchPhase == memoFirst) firstFail = failTokenHandle;
                bool cut = cutsMade;
                parsememo_end(0);
                warningsToSkip = warningsPrinted;  // all printed so far, by every search before
                treeCount = startTrees;
                kidCount = startKids;
                parser_loadTokenAt(startToken);
                failTokenHandle = startFail;
                parser_parseDepth = startDepth;
                parser_matchTop = startMatch;
                parser_maxRecursionTokenHandle = startRecursion;
                parser_lastEmptyWarningTP = startWarning;
                parser_fenceState = startFence;
                forgetExplored();
                // The next search (see the order of searches): after the
                // budgeted memo the marks, after them the skipping memo (but
                // with -v or after a cut), after that the memo again; out of
                // pinned space, on without the memo.
                bool again = a.code == abortSearchAgain, memo = true;
                if (searchPhase == memoFirst && again) {
                    searchPhase = marksFirst;
                    memo = false;
                } else if (searchPhase == marksFirst && again && !cut && !options[verbose] && firstFail >= 0) {
                    searchPhase = memoSkipping;
                } else {
                    memo = again || searchPhase == memoSkipping;
                    searchPhase = memoLast;
                }
                searchSteps = searchBudget(searchPhase);
                if (memo) parsememo_begin(parser_patternMode);
                if (searchPhase == memoSkipping) parsememo_recordRepeats();
                cell = 0;
            }
        }
    } catch (ZolAbort &a) {
        parsememo_end(0);
        parser_endingSearch = memoLast;
        warningsToSkip = 0;
        messages_leaveParse(savedRegion);
        cell = 0;
        switch (a.code) {
        case abortOutOfTrees: case abortOutOfKids: case abortParseDepth: case abortKeep: return;
        case abortInterrupt: parseInterruptError(failTokenHandle);
        case abortStackLimit: parseStackError(failTokenHandle);
        case abortFatal: throw;
        default:
            error(parser_parseContext, "Fatal ZOL error in parse (signal)", 10, 130);
            throw;
        }
    }
    warningsToSkip = 0;
    messages_leaveParse(savedRegion);
}

void parser_installNumber(long n, int kind, int &out) { ident_install(std::to_string(n).c_str(), kind, out); }

void parser_backup_tree(int t) {
    stackCheck();
    parsememo_noteSp();
    for (;;) {
        const TreeNode &n = trees[t];
        switch (n.kind) {
        case kindOrder:
            for (int i = 0; i < n.count; i++) parser_backup_tree(kids[n.firstKid + i]);
            return;
        case kindChoose:
            t = kids[n.firstKid];
            continue;
        case kindRepeat:
            for (int c = t;;) {
                parser_backup_tree(kids[trees[c].firstKid]);
                int rest = kids[trees[c].firstKid + 1];
                if (trees[rest].kind == kindEmpty || trees[rest].kind > kindLastUserToken) return;
                c = rest;
            }
        case kindList:
            for (int c = t;;) {
                parser_backup_tree(kids[trees[c].firstKid]);
                int rest = kids[trees[c].firstKid + 1];
                if (trees[rest].kind == kindEmpty || trees[rest].kind > kindLastUserToken || isEmptyList(rest)) return;
                parser_backup();
                c = rest;
            }
        case kindEmpty:
        case kindSrclinenumber:
        case kindSrcfilename:
            return;
        default:
            if (n.kind >= kindLiteral && n.kind <= kindLastExpression) {
                parser_backup();
                return;
            }
            error("", "Fatal ZOL error in backup_tree", 22, 121);
            return;
        }
    }
}

namespace {

bool isEmpty(int t) {
    stackCheck();
    parsememo_noteSp();
    for (;;) {
        uint32_t *mark = emptyMark(t);
        if (mark && *mark == emptyStamp) return true;
        const TreeNode &n = trees[t];
        switch (n.kind) {
        case kindOrder:
            for (int i = 0; i < n.count; i++)
                if (!isEmpty(kids[n.firstKid + i])) return false;
            break;
        case kindChoose:  // a chain of them is followed without recursion
            t = kids[n.firstKid];
            continue;
        case kindRepeat:
            for (int c = t;;) {
                if (!isEmpty(kids[trees[c].firstKid])) return false;
                int rest = kids[trees[c].firstKid + 1];
                if (trees[rest].kind == kindEmpty) break;
                c = rest;
            }
            break;
        case kindList:
            if (!isEmpty(kids[n.firstKid]) || trees[kids[n.firstKid + 1]].kind != kindEmpty) return false;
            break;
        case kindEmpty:
        case kindSrclinenumber:
        case kindSrcfilename:
            return true;
        default:
            if (n.kind >= kindLiteral && n.kind <= kindLastExpression) return false;
            error("", "Fatal ZOL error in is_empty", 22, 122);
            return false;
        }
        if (mark) *mark = emptyStamp;
        return true;
    }
}

}  // namespace

bool parser_is_empty(int t) {
    if (++emptyStamp == 0) {  // wrapped: forget every old stamp
        memset(emptySeen, 0, static_cast<size_t>(emptySeenSize) * sizeof(uint32_t));
        emptyStamp = 1;
    }
    return isEmpty(t);
}
