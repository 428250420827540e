// Pattern search and matching: iterative matching with an explicit stack, and
// preorder searches that share one search stack between nested searches.
#include <string>
#include "transform.h"
#include "../driver/driver.h"
#include "../driver/predefined.h"
#include "../scanner/ident.h"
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
    error("rule/function '" + std::string(identName(transformer_applyingRuleName)) + "'",
          "Maximum search depth (" + std::to_string(transformer_maxSearchDepth) +
              ") exceeded when searching for pattern match (a larger size is required for this transform)",
          20, 501);
    zol_abort(1);
}

[[noreturn]] void matchDepthError() {
    error("rule/function '" + std::string(identName(transformer_applyingRuleName)) + "'",
          "Maximum match depth (" + std::to_string(transformer_maxMatchDepth) +
              ") exceeded when matching pattern (a larger size is required for this transform)",
          20, 501);
    zol_abort(1);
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
    for (const auto &e : path.entered)
        if (!e.choose) level++;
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
        if (enter && n.kind == kindChoose) {
            path.entered.push_back({path.cell, 0, 0, true, own, path.passed});
            path.cell = &kids[n.firstKid];
        } else if (enter) {
            if (level >= transformer_maxSearchDepth) searchDepthError();
            level++;
            path.entered.push_back({path.cell, n.firstKid, n.firstKid + n.count - 1, false, own, path.passed});
            path.cell = &kids[n.firstKid];
        } else {
            addCounts(path.passed, own);
            for (;;) {
                if (path.entered.empty()) {
                    transformer_searchTop = base;
                    return false;
                }
                auto &e = path.entered.back();
                if (!e.choose && e.cur < e.last) {
                    path.cell = &kids[++e.cur];
                    break;
                }
                if (!e.choose) level--;
                addCounts(path.passed, e.own);
                path.entered.pop_back();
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

bool transformer_searchTreeForDeconstructPattern(int pattern, int subject, Frame &frame, uint32_t skipType,
                                                 bool skipRepeat) {
    int32_t *cell = nullptr;
    if (skipType != 0 && skipRepeat) return searchElements(pattern, subject, frame, nullptr, cell);
    return searchPreorder(pattern, subject, frame, nullptr, skipType, cell);
}

bool transformer_searchFromRoot(Rule &rule, int scope, transformer_SearchPath &path, Frame &frame) {
    path.entered.clear();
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
    for (size_t k = 0; k < path.entered.size(); k++) {
        auto &e = path.entered[k];
        if (countedCandidate(P, e.cell ? *e.cell : scope, frame, &rule, level, e.own)) {
            transformer_searchTop = base;
            addStatistics(e.passedBefore);
            path.passed = e.passedBefore;
            path.cell = e.cell;
            path.entered.resize(k);
            return true;
        }
        if (!e.choose) level++;
    }
    addStatistics(path.passed);
    return searchOnward(P, scope, frame, &rule, rule.skipType, path);
}
