// Pattern search and matching: iterative matching with an explicit stack, and
// preorder searches that share one search stack between nested searches.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include "transform.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/limits.h"
#include "../trees/predefined.h"
#include "../ident/ident.h"
#include "../trees/tree_ops.h"
#include "../trees/trees.h"

namespace {

// Whether a variable with local record L accepts subject T, in the fixed order.
bool accepts(const LocalVar &L, int T) {
    const TreeNode &t = trees[T];
    bool token = t.kind >= kindLiteral && t.kind <= kindLastUserToken;
    if (t.name == L.matchType && !token) {
        if (t.name == L.declaredType) return true;
        return t.firstKid > 0 && trees[kids[t.firstKid]].kind != kindEmpty;
    }
    if (L.matchType == static_cast<uint32_t>(kindName[t.kind])) return true;
    if (L.matchType == static_cast<uint32_t>(key_T)) return t.kind == kindLiteral && keyP(t.name);
    if (L.matchType == static_cast<uint32_t>(token_T)) return t.kind == kindLiteral && !keyP(t.name);
    return L.matchType == static_cast<uint32_t>(anyT);
}

[[noreturn]] void searchDepthError() {
    error(transformer_ruleContext(transformer_applyingRuleName),
          "Maximum search depth (" + std::to_string(transformer_maxSearchDepth) +
              ") exceeded when searching for pattern match (a larger size is required for this transform)",
          20, 501);
    zol_abort(abortFatal);
}

[[noreturn]] void matchDepthError() {
    error(transformer_ruleContext(transformer_applyingRuleName),
          "Maximum match depth (" + std::to_string(transformer_maxMatchDepth) +
              ") exceeded when matching pattern (a larger size is required for this transform)",
          20, 501);
    zol_abort(abortFatal);
}

// A candidate at node: kind pre-check, match, then (for rule searches) the
// parts after the pattern with discard on failure.
bool candidate(int P, int node, Frame &frame, Rule *rule, int level) {
    if (!(trees[node].kind == trees[P].kind || trees[P].kind == kindFirstTime)) return false;
    if (!transformer_matchTreeToPattern(P, node, frame)) return false;
    if (!rule || rule->nPostParts == 0) return true;
    TransformCounts c = transformer_saveCounts();
    int saved = transformer_searchTop;
    transformer_searchTop = level;
    bool ok;
    transformer_processParts(rule->name, rule->nPostParts, rule->postParts, frame, ok);
    transformer_searchTop = saved;
    if (!ok) transformer_discard(c, frame);
    return ok;
}

// Preorder search from scope; nodes named skipType are tested but not entered.
bool searchPreorder(int P, int scope, Frame &frame, Rule *rule, uint32_t skipType, int32_t *&outCell) {
    if (trees[P].kind == kindSubsequentUse) P = frame.locals[trees[P].count];
    int base = transformer_searchTop, level = base;
    int *stack = transformer_searchStack;
    int32_t *cell = nullptr;
    int node = scope;
    for (;;) {
        if (candidate(P, node, frame, rule, level)) {
            transformer_searchTop = base;
            outCell = cell;
            return true;
        }
        const TreeNode &n = trees[node];
        bool enter = n.kind <= kindPop && (skipType == 0 || n.name != skipType) && n.firstKid > 0 &&
                     (n.kind == kindChoose || n.count > 0);
        if (enter && n.kind == kindChoose) {
            cell = &kids[n.firstKid];
        } else if (enter) {
            if (level >= transformer_maxSearchDepth) searchDepthError();
            level++;
            stack[2 * level] = n.firstKid;
            stack[2 * level + 1] = n.firstKid + n.count - 1;
            cell = &kids[n.firstKid];
        } else {
            for (;;) {
                if (level == base) {
                    transformer_searchTop = base;
                    return false;
                }
                if (stack[2 * level] < stack[2 * level + 1]) {
                    cell = &kids[++stack[2 * level]];
                    break;
                }
                level--;
            }
        }
        node = *cell;
    }
}

void addCounts(transformer_SearchPath::Counts &to, const transformer_SearchPath::Counts &more) {
    to.copies += more.copies;
    to.noncopies += more.noncopies;
}

// candidate, and what it added to the copy statistics.
bool countedCandidate(int P, int node, Frame &frame, Rule *rule, int level, transformer_SearchPath::Counts &added) {
    long copies = transformer_copies, noncopies = transformer_noncopies;
    bool ok = candidate(P, node, frame, rule, level);
    added.copies = transformer_copies - copies;
    added.noncopies = transformer_noncopies - noncopies;
    return ok;
}

// The preorder search of searchPreorder, from the node at path.cell on;
// path.entered holds the entered ancestors of that node.
bool searchOnward(int P, int root, Frame &frame, Rule *rule, uint32_t skipType, transformer_SearchPath &path) {
    int base = transformer_searchTop, level = base;
    for (size_t k = path.base; k < path.top; k++)
        if (!transformer_pathStack[k].choose) level++;
    int node = path.cell ? *path.cell : root;
    for (;;) {
        transformer_SearchPath::Counts own;
        if (countedCandidate(P, node, frame, rule, level, own)) {
            transformer_searchTop = base;
            return true;
        }
        const TreeNode &n = trees[node];
        bool enter = n.kind <= kindPop && (skipType == 0 || n.name != skipType) && n.firstKid > 0 &&
                     (n.kind == kindChoose || n.count > 0);
        if (enter && n.kind != kindChoose && level >= transformer_maxSearchDepth) searchDepthError();
        if (enter) {
            if (path.top == transformer_pathCapacity) transformer_growPathStack();
            if (n.kind == kindChoose) {
                transformer_pathStack[path.top++] = {path.cell, 0, 0, true, own, path.passed};
            } else {
                level++;
                transformer_pathStack[path.top++] = {path.cell, n.firstKid, n.firstKid + n.count - 1, false, own,
                                                     path.passed};
            }
            path.cell = &kids[n.firstKid];
        } else {
            addCounts(path.passed, own);
            for (;;) {
                if (path.top == path.base) {
                    transformer_searchTop = base;
                    return false;
                }
                auto &e = transformer_pathStack[path.top - 1];
                if (!e.choose && e.cur < e.last) {
                    path.cell = &kids[++e.cur];
                    break;
                }
                if (!e.choose) level--;
                addCounts(path.passed, e.own);
                path.top--;
            }
        }
        node = *path.cell;
    }
}

// The elements of the scope sequence only; the scope itself is not tested.
bool searchElements(int P, int seq, Frame &frame, Rule *rule, int32_t *&outCell) {
    if (trees[P].kind == kindSubsequentUse) P = frame.locals[trees[P].count];
    for (;;) {
        const TreeNode &s = trees[seq];
        if ((s.kind != kindRepeat && s.kind != kindList) || s.firstKid <= 0) return false;
        int32_t *first = &kids[s.firstKid];
        if (*first == emptyTP) return false;
        if (candidate(P, *first, frame, rule, transformer_searchTop)) {
            outCell = first;
            return true;
        }
        seq = kids[s.firstKid + 1];
    }
}

}  // namespace

bool transformer_matchTreeToPattern(int P, int T, Frame &frame) {
    int depth = 0;
    int *stack = transformer_matchStack;
    for (;;) {
        if (P <= 0 || T <= 0) return false;
        const TreeNode &p = trees[P];
        const TreeNode &t = trees[T];
        bool next = true;  // go on to the next sibling
        switch (p.kind) {
        case kindChoose:
            if (t.kind != kindChoose || t.name != p.name) return false;
            P = kids[p.firstKid];
            T = kids[t.firstKid];
            next = false;
            break;
        case kindFirstTime:
            if (!accepts(frame.rule->localVars[p.count], T)) return false;
            frame.locals[p.count] = T;
            break;
        case kindSubsequentUse:
            P = frame.locals[p.count];
            next = false;
            break;
        case kindOrder:
        case kindRepeat:
        case kindList:
            if (t.name != p.name || t.kind != p.kind) return false;
            if (p.count > 0) {
                if (depth + 1 >= transformer_maxMatchDepth) matchDepthError();
                depth++;
                stack[3 * depth] = p.firstKid;
                stack[3 * depth + 1] = p.firstKid + p.count - 1;
                stack[3 * depth + 2] = t.firstKid;
                P = kids[p.firstKid];
                T = kids[t.firstKid];
                next = false;
            }
            break;
        case kindEmpty:
            if (t.kind != kindEmpty) return false;
            break;
        default:
            if (t.name != p.name) return false;
            if (!(t.kind == p.kind || (p.kind == kindLiteral && (t.kind == kindLiteral || t.kind == kindId)))) return false;
        }
        if (!next) continue;
        for (;;) {
            if (depth == 0) return true;
            if (stack[3 * depth] < stack[3 * depth + 1]) {
                P = kids[++stack[3 * depth]];
                T = kids[++stack[3 * depth + 2]];
                break;
            }
            depth--;
        }
    }
}

bool transformer_searchTreeForPattern(Rule &rule, int scope, int32_t *&cell, Frame &frame) {
    cell = nullptr;
    if (rule.skipType != 0 && rule.skipRepeat) return searchElements(rule.pattern, scope, frame, &rule, cell);
    return searchPreorder(rule.pattern, scope, frame, &rule, rule.skipType, cell);
}

// ---------------------------------------------------------------- indexed searches
// A deconstruct search whose pattern is a structure node with the value of a
// variable bound before as its first kid (`* S: X Rest`) is answered from an
// index of its subject, kept while no tree changes, for the searches that
// follow over the same subject (a list that ^ made, reused): the nodes the
// search would test, in its order, by the hash of their first kid. Only those
// whose first kid may match are tested; the others fail at that kid without
// binding anything. Even a first search is answered so: the plain search
// compares the bound value with every candidate in the subject's subtrees.

namespace {

struct SearchIndex {
    int pattern = 0;
    uint32_t skipType = 0;
    TreeNode subject{};  // the subject's root record
    uint64_t writes = ~uint64_t{0};
    bool usable = false;
    int height = 0;                 // levels the whole search would enter
    std::vector<int> candidates;    // in search order; 0: the subject itself
    std::unordered_map<uint64_t, std::vector<int>> byHash;  // first-kid hash -> positions
};

// Per node, for one pattern and skipping type: whether the search would test
// a candidate in its subtree, and how many levels the search enters there.
// Tables by tree, allocated at full size when first needed after the spaces
// are set up; only the pages of the trees summarised are ever touched.
struct Summaries {
    uint32_t *stamp = nullptr;
    uint8_t *contains = nullptr;
    int32_t *height = nullptr;
    uint32_t generation = 0, setup = 0;

    void begin() {
        size_t n = static_cast<size_t>(maxTrees) + 1;
        if (stamp == nullptr || setup != trees_setups) {
            stamp = limits_allocTable<uint32_t>(n);
            contains = limits_allocTable<uint8_t>(n);
            height = limits_allocTable<int32_t>(n);
            setup = trees_setups;
            generation = 0;
        }
        if (++generation == 0) {
            std::fill(stamp, stamp + n, 0);
            generation = 1;
        }
    }
};

SearchIndex searchIndexes[4];
int nextSearchIndex = 0;
Summaries summaries;

bool sameRecord(const TreeNode &a, const TreeNode &b) {
    return a.kind == b.kind && a.name == b.name && a.count == b.count && a.firstKid == b.firstKid;
}

bool enters(const TreeNode &n, uint32_t skipType) {
    return n.kind <= kindPop && (skipType == 0 || n.name != skipType) && n.firstKid > 0 &&
           (n.kind == kindChoose || n.count > 0);
}

int kidsEntered(const TreeNode &n) { return n.kind == kindChoose ? 1 : n.count; }

void buildIndex(SearchIndex &x, int P, int subject, uint32_t skipType) {
    x = SearchIndex();
    x.pattern = P;
    x.skipType = skipType;
    x.subject = trees[subject];
    x.writes = tree_ops_writes;
    const TreeNode &p = trees[P];
    auto isCandidate = [&](const TreeNode &n) { return n.kind == p.kind && n.name == p.name; };
    // Summaries, bottom up.
    Summaries &S = summaries;
    S.begin();
    std::vector<std::pair<int, int>> work{{subject, 0}};
    while (!work.empty()) {
        auto &[n, next] = work.back();
        if (n <= 0 || n > maxTrees) return;
        const TreeNode &node = trees[n];
        if (S.stamp[static_cast<size_t>(n)] == S.generation) {
            work.pop_back();
            continue;
        }
        bool in = enters(node, skipType);
        int count = in ? kidsEntered(node) : 0;
        if (in && node.firstKid + count - 1 > maxKids) return;
        if (next < count) {
            int k = kids[node.firstKid + next];
            next++;
            if (k <= 0 || k > maxTrees) return;
            if (S.stamp[static_cast<size_t>(k)] != S.generation) work.emplace_back(k, 0);
            continue;
        }
        bool contains = isCandidate(node);
        int h = 0;
        for (int i = 0; i < count; i++) {
            size_t k = static_cast<size_t>(kids[node.firstKid + i]);
            contains = contains || S.contains[k];
            h = std::max(h, S.height[k]);
        }
        if (in && node.kind != kindChoose) h++;
        S.contains[static_cast<size_t>(n)] = contains;
        S.height[static_cast<size_t>(n)] = h;
        S.stamp[static_cast<size_t>(n)] = S.generation;
        // The subject's own node is not remembered (only its record is), so
        // a new one like it may stand in its place.
        if (n != subject) tree_ops_watch(n);
        tree_ops_relyOn(n != subject ? n : 0, in ? node.firstKid + count - 1 : 0);
        work.pop_back();
    }
    x.height = S.height[static_cast<size_t>(subject)];
    // The candidates in search order, passing over subtrees without any.
    std::vector<int> todo{subject};
    while (!todo.empty()) {
        int n = todo.back();
        todo.pop_back();
        const TreeNode &node = trees[n];
        if (isCandidate(node)) {
            if (node.count < p.count || node.firstKid <= 0) return;
            uint64_t h;
            int depth;
            if (!tree_ops_matchHash(kids[node.firstKid], h, depth, false)) return;
            x.byHash[h].push_back(static_cast<int>(x.candidates.size()));
            x.candidates.push_back(n == subject ? 0 : n);
        }
        if (!enters(node, skipType)) continue;
        for (int i = kidsEntered(node) - 1; i >= 0; i--) {
            int k = kids[node.firstKid + i];
            if (summaries.contains[static_cast<size_t>(k)]) todo.push_back(k);
        }
    }
    x.usable = x.writes == tree_ops_writes;  // hashing changed nothing
}

// 1 or 0: the search's result; -1: not answered here.
int indexedSearch(int P, int subject, Frame &frame, uint32_t skipType) {
    const TreeNode &p = trees[P];
    if ((p.kind != kindOrder && p.kind != kindRepeat && p.kind != kindList) || p.count < 1 || p.firstKid <= 0) return -1;
    const TreeNode &first = trees[kids[p.firstKid]];
    if (first.kind != kindSubsequentUse) return -1;
    int value = frame.locals[first.count];
    if (value <= 0) return -1;
    SearchIndex *x = nullptr;
    for (SearchIndex &y : searchIndexes)
        if (y.writes == tree_ops_writes && y.pattern == P && y.skipType == skipType && sameRecord(y.subject, trees[subject])) x = &y;
    if (!x) {
        x = &searchIndexes[nextSearchIndex];
        nextSearchIndex = (nextSearchIndex + 1) % 4;
        buildIndex(*x, P, subject, skipType);
        if (!x->usable) x->writes = ~uint64_t{0};
    }
    if (!x->usable || transformer_searchTop + x->height >= transformer_maxSearchDepth) return -1;
    uint64_t h;
    int depth;
    if (!tree_ops_matchHash(value, h, depth, true) || depth + 3 >= transformer_maxMatchDepth) return -1;
    auto found = x->byHash.find(h);
    if (found == x->byHash.end()) return 0;
    for (int i : found->second) {
        int node = x->candidates[static_cast<size_t>(i)];
        if (candidate(P, node ? node : subject, frame, nullptr, transformer_searchTop)) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- variable searches
// A deconstruct search for a lone variable (`* X V [T]`) over a sequence that
// grows between searches (a rule appending to the list it searched just
// before) is answered from summaries kept per node: whether the search would
// find a node the variable accepts in that node's subtree, and how many
// levels it would enter there. The sequence's own chain (the subject and the
// rest of each element, as far as they are sequence nodes) is walked every
// time and neither summarised nor watched, so appending to it keeps the
// summaries of its elements. Summaries hold while no watched node changes.

struct VariableSummaries {
    uint32_t matchType = 0, declaredType = 0, skipType = 0;
    uint64_t epoch = ~uint64_t{0};  // tree_ops_writes when they were made
    uint32_t generation = 0;
    size_t size = 0;
    uint32_t *stamp = nullptr;
    int32_t *value = nullptr;  // levels entered << 1 | found
};

VariableSummaries variableSummaries[2];
int nextVariableSummaries = 0;
std::vector<std::pair<int, int>> summaryWork;

VariableSummaries &variableSummariesFor(const LocalVar &L, uint32_t skipType) {
    size_t n = static_cast<size_t>(maxTrees) + 1;
    VariableSummaries *S = nullptr;
    for (VariableSummaries &y : variableSummaries)
        if (y.size == n && y.matchType == L.matchType && y.declaredType == L.declaredType && y.skipType == skipType) S = &y;
    if (!S) {
        S = &variableSummaries[nextVariableSummaries];
        nextVariableSummaries = (nextVariableSummaries + 1) % 2;
        if (S->size != n) {
            free(S->stamp);
            free(S->value);
            // Zeroed pages cost nothing until a summary is kept there.
            S->stamp = static_cast<uint32_t *>(calloc(n, sizeof(uint32_t)));
            S->value = static_cast<int32_t *>(calloc(n, sizeof(int32_t)));
            if (!S->stamp || !S->value) {
                free(S->stamp);
                free(S->value);
                *S = VariableSummaries();
                return *S;
            }
            S->size = n;
        }
        S->matchType = L.matchType;
        S->declaredType = L.declaredType;
        S->skipType = skipType;
        S->epoch = ~uint64_t{0};
    }
    if (S->epoch != tree_ops_writes) {
        S->epoch = tree_ops_writes;
        if (++S->generation == 0) {
            memset(S->stamp, 0, S->size * sizeof(uint32_t));
            S->generation = 1;
        }
    }
    return *S;
}

// The summary of root's subtree, made for what it lacks; false when the tree
// is not plain enough to summarise.
bool summaryOf(VariableSummaries &S, const LocalVar &L, int root, int32_t &out) {
    if (root <= 0 || root > maxTrees) return false;
    if (S.stamp[root] == S.generation) {
        out = S.value[root];
        return true;
    }
    auto &work = summaryWork;
    work.clear();
    work.emplace_back(root, 0);
    while (!work.empty()) {
        auto &[n, next] = work.back();
        const TreeNode &node = trees[n];
        bool in = enters(node, S.skipType);
        int count = in ? kidsEntered(node) : 0;
        if (in && node.firstKid + count - 1 > maxKids) return false;
        if (next < count) {
            int k = kids[node.firstKid + next];
            next++;
            if (k <= 0 || k > maxTrees) return false;
            if (S.stamp[k] != S.generation) work.emplace_back(k, 0);
            continue;
        }
        bool found = accepts(L, n);
        int h = 0;
        for (int i = 0; i < count; i++) {
            int32_t v = S.value[kids[node.firstKid + i]];
            found = found || (v & 1);
            h = std::max(h, v >> 1);
        }
        if (in && node.kind != kindChoose) h++;
        if (h > (1 << 29)) return false;
        S.value[n] = h << 1 | (found ? 1 : 0);
        S.stamp[n] = S.generation;
        tree_ops_watch(n);
        tree_ops_relyOn(n, in ? node.firstKid + count - 1 : 0);
        work.pop_back();
    }
    out = S.value[root];
    return true;
}

bool isChain(const TreeNode &n, uint32_t skipType) {
    return (n.kind == kindRepeat || n.kind == kindList) && n.count == 2 && enters(n, skipType);
}

// 1 or 0: the search's result (the variable bound when 1); -1: not answered
// here (the plain search then gives the result, or its depth error).
int variableSearch(int P, int subject, Frame &frame, uint32_t skipType) {
    const LocalVar &L = frame.rule->localVars[trees[P].count];
    VariableSummaries &S = variableSummariesFor(L, skipType);
    if (S.size == 0) return -1;
    const int maxLevel = transformer_maxSearchDepth;
    int level = transformer_searchTop;
    int node = subject;
    // Along the chain: test the chain node, then its element, then go on with the rest.
    while (isChain(trees[node], skipType)) {
        if (accepts(L, node)) return candidate(P, node, frame, nullptr, level) ? 1 : -1;
        if (level >= maxLevel) return -1;
        level++;
        int element = kids[trees[node].firstKid];
        int32_t v;
        if (!summaryOf(S, L, element, v)) return -1;
        if (v & 1) {
            node = element;
            break;
        }
        if ((v >> 1) > 0 && level + (v >> 1) - 1 >= maxLevel) return -1;
        node = kids[trees[node].firstKid + 1];
        if (node <= 0 || node > maxTrees) return -1;
    }
    // Into a summarised subtree: down the first kid that holds a match.
    int32_t v;
    if (!summaryOf(S, L, node, v)) return -1;
    if (!(v & 1)) return (v >> 1) > 0 && level + (v >> 1) - 1 >= maxLevel ? -1 : 0;
    for (;;) {
        if (accepts(L, node)) return candidate(P, node, frame, nullptr, level) ? 1 : -1;
        const TreeNode &n = trees[node];
        if (n.kind != kindChoose) {
            if (level >= maxLevel) return -1;
            level++;
        }
        int next = 0;
        for (int i = 0; i < kidsEntered(n) && next == 0; i++) {
            int k = kids[n.firstKid + i];
            int32_t kv = S.value[k];
            if (kv & 1) next = k;
            else if ((kv >> 1) > 0 && level + (kv >> 1) - 1 >= maxLevel) return -1;
        }
        if (next == 0) return -1;
        node = next;
    }
}

}  // namespace

bool transformer_searchTreeForDeconstructPattern(int pattern, int subject, Frame &frame, uint32_t skipType,
                                                 bool skipRepeat) {
    if (!skipRepeat && trees[pattern].kind == kindFirstTime) {
        int answer = variableSearch(pattern, subject, frame, skipType);
        if (answer >= 0) return answer == 1;
    }
    if (!skipRepeat && trees[pattern].kind != kindSubsequentUse) {
        int answer = indexedSearch(pattern, subject, frame, skipType);
        if (answer >= 0) return answer == 1;
    }
    int32_t *cell = nullptr;
    if (skipType != 0 && skipRepeat) return searchElements(pattern, subject, frame, nullptr, cell);
    return searchPreorder(pattern, subject, frame, nullptr, skipType, cell);
}

namespace {
transformer_SearchPath *innermostPath = nullptr;
}  // namespace

transformer_SearchPath::transformer_SearchPath() : outer(innermostPath) {
    base = top = outer ? outer->top : 0;
    innermostPath = this;
}

transformer_SearchPath::~transformer_SearchPath() { innermostPath = outer; }

void transformer_growPathStack() {
    size_t n = transformer_pathCapacity * 2;
    auto *bigger = limits_allocTable<transformer_SearchPath::Entered>(n);
    memcpy(static_cast<void *>(bigger), transformer_pathStack, transformer_pathCapacity * sizeof(*bigger));
    transformer_pathStack = bigger;  // the old table is released with the others at the end of the run
    transformer_pathCapacity = n;
}

bool transformer_searchFromRoot(Rule &rule, int scope, transformer_SearchPath &path, Frame &frame) {
    path.top = path.base;
    path.cell = nullptr;
    int P = rule.pattern;
    if (trees[P].kind == kindSubsequentUse) P = frame.locals[trees[P].count];
    return searchOnward(P, scope, frame, &rule, rule.skipType, path);
}

namespace {

// The copies and shares that tests of unchanged nodes would have counted again.
void addStatistics(const transformer_SearchPath::Counts &c) {
    transformer_copies += c.copies;
    transformer_noncopies += c.noncopies;
}

}  // namespace

// After a replacement at path.cell, a search from the root would test the
// entered ancestors again, top down, pass over everything else before the
// replaced node (unchanged, and failed before) and go on at the replaced node.
bool transformer_searchAfterReplacement(Rule &rule, int scope, transformer_SearchPath &path, Frame &frame) {
    int P = rule.pattern;
    if (trees[P].kind == kindSubsequentUse) P = frame.locals[trees[P].count];
    int base = transformer_searchTop, level = base;
    for (size_t k = path.base; k < path.top; k++) {
        // The test may apply rules whose paths grow the stack: the entry is
        // read again after it.
        int32_t *cell = transformer_pathStack[k].cell;
        transformer_SearchPath::Counts own;
        bool found = countedCandidate(P, cell ? *cell : scope, frame, &rule, level, own);
        auto &e = transformer_pathStack[k];
        e.own = own;
        if (found) {
            transformer_searchTop = base;
            addStatistics(e.passedBefore);
            path.passed = e.passedBefore;
            path.cell = e.cell;
            path.top = k;
            return true;
        }
        if (!e.choose) level++;
    }
    addStatistics(path.passed);
    return searchOnward(P, scope, frame, &rule, rule.skipType, path);
}
