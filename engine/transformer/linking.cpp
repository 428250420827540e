// Extractions that may link instead of copying: the built-in ^ copies every
// subtree it extracts unless its argument's reference count is 1, so that
// later changes to the source tree and to the extracted list stay apart. When
// the list is only read, and nothing changes the source tree or the list in
// place while the list is in use, links are as good as copies. Decided once
// per run, by call node, from the rules' texts:
//
// - in rule R, a construct part `L: B [^ X]` whose base B is mentioned
//   nowhere else;
// - every later mention of L only reads it: a deconstruct of L whose pattern
//   binds locals that are only read in turn, an argument of a built-in that
//   reads its arguments, an argument of a rule that only reads all its
//   formals (transitively, without globals), or a copy;
// - every rule call after the construct that may change its scope in place
//   has a scope made fresh by a construct without variables; conditions only
//   call pure built-ins.
#include <vector>
#include "transform.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/limits.h"
#include "../trees/trees.h"
#include "rules.h"

namespace {

constexpr int extractRule = 15;  // the built-in ^

std::vector<bool> linkable;  // by call node
std::vector<bool> unreadExport;  // by replacement tree of an export part

enum MentionKind { binds, patternUse, deconstructs, argument, base, conditionScope, exported };

// One mention of a local: where (a part: list 0 before the pattern, 1 after
// it, with its index; the pattern: list 2; the replacement: list 3) and how.
struct Mention {
    int list, index;
    MentionKind kind;
    int callRule = 0, position = 0;  // argument: the called rule, 1-based position
    bool shared = false;             // base: the binding itself is used (not a copy)
};

struct RuleMentions {
    std::vector<std::vector<Mention>> of;  // by local
    bool bad = false;
    const Rule *rule = nullptr;

    void add(int local, Mention m) {
        if (local >= 1 && local < static_cast<int>(of.size())) of[static_cast<size_t>(local)].push_back(m);
        else bad = true;
    }

    void calls(int first, int list, int index) {
        for (int c = first; c > 0 && c <= maxKids && kids[c] > 0; c++) {
            int call = kids[c];
            int R = static_cast<int>(trees[call].name);
            if (R < 1 || R > ruleCount) {
                bad = true;
                return;
            }
            for (int i = 0; i < rules[R].nFormals; i++) {
                int A = kids[trees[call].firstKid + i];
                if (trees[A].kind == kindSubsequentUse) add(trees[A].count, {list, index, argument, R, i + 1});
            }
        }
    }

    void tree(int t, int list, int index, bool pattern) {
        transformer_walkRuleText(t, [&](const TreeNode &node) {
            switch (node.kind) {
            case kindFirstTime: add(node.count, {list, index, binds}); break;
            case kindSubsequentUse: add(node.count, {list, index, patternUse}); break;
            case kindExpression:
            case kindLastExpression: {
                int k = node.count;
                bool shared = node.kind == kindLastExpression ||
                              (k >= 1 && k <= rule->nLocals && (rule->localVars[k].refCount & 0xFFFF) == 1);
                add(k, {list, index, base, 0, 0, shared});
                if (node.firstKid != 0) calls(node.firstKid, list, index);
                break;
            }
            default:
                if (pattern && node.kind > kindLastUserToken && node.kind != kindEmpty) bad = true;
                break;
            }
            return true;
        });
    }

    void part(const RulePart &p, int list, int index) {
        switch (p.kind) {
        case partConstruct:
            tree(p.replacement, list, index, false);
            add(p.localIndex, {list, index, binds});
            break;
        case partDeconstruct:
            add(p.localIndex, {list, index, deconstructs});
            tree(p.pattern, list, index, true);
            break;
        case partWhere:
        case partAssert:
            add(trees[p.replacement].count, {list, index, conditionScope});
            calls(trees[p.replacement].firstKid, list, index);
            break;
        case partImport:
            add(p.localIndex, {list, index, binds});
            if (p.pattern) tree(p.pattern, list, index, true);
            break;
        case partExport:
            if (p.replacement) {
                tree(p.replacement, list, index, false);
                add(p.localIndex, {list, index, binds});
            }
            add(p.localIndex, {list, index, exported});
            break;
        default: bad = true;
        }
    }

    explicit RuleMentions(const Rule &r) : of(static_cast<size_t>(r.nLocals) + 1), rule(&r) {
        for (int i = 1; i <= r.nPreParts; i++) part(r.preParts[i], 0, i);
        for (int i = 1; i <= r.nPostParts; i++) part(r.postParts[i], 1, i);
        if (r.pattern) tree(r.pattern, 2, 0, true);
        if (r.replacement) tree(r.replacement, 3, 0, false);
    }
};

bool pureBuiltin(int R) { return R >= 1 && R <= builtinCount && builtinTable[R].isPure; }

bool pureCalls(int first) {
    for (int c = first; c > 0 && c <= maxKids && kids[c] > 0; c++) {
        int R = static_cast<int>(trees[kids[c]].name);
        if (R < 1 || R > ruleCount || rules[R].kind != ruleKindBuiltin || !pureBuiltin(R)) return false;
    }
    return true;
}

// Whether step (list2, index2) of a rule runs after step (list, index): the
// parts before the pattern, the pattern, the parts after it, the replacement.
bool after(int list, int index, int list2, int index2) {
    static const int rank[4] = {0, 2, 1, 3};
    int a = list < 0 ? -1 : rank[list], b = rank[list2];
    return b > a || (b == a && index2 > index);
}

struct Analysis {
    std::vector<RuleMentions *> mentions;  // by rule, made on demand
    std::vector<signed char> readOnlyFormals;  // by rule: -1 unknown, 0 no, 1 yes, 2 being decided

    Analysis() : mentions(static_cast<size_t>(ruleCount) + 1, nullptr), readOnlyFormals(static_cast<size_t>(ruleCount) + 1, -1) {}
    ~Analysis() {
        for (RuleMentions *m : mentions) delete m;
    }

    RuleMentions &of(int R) {
        if (!mentions[static_cast<size_t>(R)]) mentions[static_cast<size_t>(R)] = new RuleMentions(rules[R]);
        return *mentions[static_cast<size_t>(R)];
    }

    // Whether a built-in only reads its argument at this position (k's
    // reference count decides whether . , and ^ copy it).
    static bool builtinReads(int B, int position, const Rule &r, int k) {
        bool copied = (r.localVars[k].refCount & 0xFFFF) != 1;
        switch (B) {
        case builtinAppend: case builtinAppendList: case builtinAppendExtracted: return position == 1 ? copied : false;
        case builtinSubstitute: return true;
        default: return pureBuiltin(B);
        }
    }

    // Every mention of local k of rule R (other than its bindings) only reads it.
    bool onlyRead(int R, int k, int depth) {
        const Rule &r = rules[R];
        RuleMentions &m = of(R);
        if (m.bad || k < 1 || k > r.nLocals) return false;
        for (const Mention &x : m.of[static_cast<size_t>(k)]) {
            switch (x.kind) {
            case binds:
            case patternUse: break;
            case deconstructs:
                if (!deconstructBindsOnlyRead(R, x, depth)) return false;
                break;
            case argument: {
                const Rule &callee = rules[x.callRule];
                if (callee.kind == ruleKindBuiltin) {
                    if (!builtinReads(x.callRule, x.position, r, k)) return false;
                } else if (!formalsOnlyRead(x.callRule, depth + 1)) {
                    return false;
                }
                break;
            }
            case base:
                if (x.shared) return false;
                break;
            case conditionScope: {
                const RulePart &c = (x.list == 0 ? r.preParts : r.postParts)[x.index];
                if (!pureCalls(trees[c.replacement].firstKid)) return false;
                break;
            }
            default: return false;
            }
        }
        return true;
    }

    bool deconstructBindsOnlyRead(int R, const Mention &x, int depth) {
        const Rule &r = rules[R];
        const RulePart &d = (x.list == 0 ? r.preParts : r.postParts)[x.index];
        RuleMentions &m = of(R);
        for (int b = 1; b <= r.nLocals; b++)
            for (const Mention &y : m.of[static_cast<size_t>(b)])
                if (y.kind == binds && y.list == x.list && y.index == x.index && b != d.localIndex) {
                    if (depth > 8 || !onlyRead(R, b, depth + 1)) return false;
                    break;
                }
        return true;
    }

    // A rule that only reads every formal, touches no global, and changes in
    // place only its scope and trees it made itself (rules it calls alike).
    bool formalsOnlyRead(int R, int depth) {
        signed char &state = readOnlyFormals[static_cast<size_t>(R)];
        if (state == 0 || state == 1) return state == 1;
        if (state == 2 || depth > 16) return false;  // recursion: not decided here
        state = 2;
        const Rule &r = rules[R];
        bool ok = (r.kind == ruleKindRule || r.kind == ruleKindFunction) && !of(R).bad;
        for (int i = 1; ok && i <= r.nPreParts; i++) ok = r.preParts[i].kind != partImport && r.preParts[i].kind != partExport;
        for (int i = 1; ok && i <= r.nPostParts; i++) ok = r.postParts[i].kind != partImport && r.postParts[i].kind != partExport;
        for (int k = 1; ok && k <= r.nFormals; k++) ok = onlyRead(R, k, depth);
        ok = ok && callsStayFresh(R, -1, 0, depth, true);
        state = ok ? 1 : 0;
        return ok;
    }

    // Bound by a construct whose text has no variable: a tree made fresh. In
    // a called rule (inCallee), parts of its scope too: its callers give it a
    // fresh scope.
    bool freshLocal(int R, int k, bool inCallee) {
        const Rule &r = rules[R];
        if (k < 1 || k > r.nLocals || k <= r.nFormals) return false;
        RuleMentions &m = of(R);
        int bindings = 0;
        for (const Mention &x : m.of[static_cast<size_t>(k)]) {
            if (x.kind != binds) continue;
            bindings++;
            if (x.list == 2 && inCallee) continue;  // bound by the pattern: part of the scope
            if (x.list > 1) return false;
            const RulePart &p = (x.list == 0 ? r.preParts : r.postParts)[x.index];
            if (p.kind != partConstruct || p.localIndex != k) return false;
            RuleMentions inner(r);
            inner.of.assign(inner.of.size(), {});
            inner.tree(p.replacement, x.list, x.index, false);
            for (const auto &v : inner.of)
                if (!v.empty()) return false;
        }
        return bindings == 1;
    }

    // After step (list, index) of rule R, every expression whose calls may
    // change a tree in place has a fresh scope, and conditions are pure.
    bool callsStayFresh(int R, int list, int index, int depth, bool inCallee, int untilList = 3, int untilIndex = 0) {
        const Rule &r = rules[R];
        for (int l = 0; l < 2; l++) {
            const RulePart *parts = l == 0 ? r.preParts : r.postParts;
            int count = l == 0 ? r.nPreParts : r.nPostParts;
            for (int i = 1; i <= count; i++) {
                if (!after(list, index, l, i) || after(untilList, untilIndex, l, i)) continue;
                const RulePart &p = parts[i];
                if ((p.kind == partWhere || p.kind == partAssert) && !pureCalls(trees[p.replacement].firstKid)) return false;
                if ((p.kind == partConstruct || p.kind == partExport) && p.replacement &&
                    !freshScopes(R, p.replacement, depth, inCallee))
                    return false;
            }
        }
        return !r.replacement || untilList != 3 || freshScopes(R, r.replacement, depth, inCallee);
    }

    bool freshScopes(int R, int t, int depth, bool inCallee) {
        return transformer_walkRuleText(t, [&](const TreeNode &node) {
            if (node.kind != kindExpression && node.kind != kindLastExpression) return true;
            if (node.firstKid == 0 || pureCalls(node.firstKid)) return true;
            // Some call may change the scope: it must be fresh (or a copy),
            // and rules called must keep to their own trees.
            bool copied = node.kind == kindExpression && node.count >= 1 && node.count <= rules[R].nLocals &&
                          (rules[R].localVars[node.count].refCount & 0xFFFF) != 1;
            if (!copied && !freshLocal(R, node.count, inCallee)) return false;
            for (int c = node.firstKid; c > 0 && c <= maxKids && kids[c] > 0; c++) {
                int Q = static_cast<int>(trees[kids[c]].name);
                if (rules[Q].kind == ruleKindBuiltin) {
                    if (!pureBuiltin(Q) && Q != builtinAppend && Q != builtinAppendList && Q != builtinAppendExtracted && Q != builtinSubstitute) return false;
                } else if (!formalsOnlyRead(Q, depth + 1)) {
                    return false;
                }
            }
            return true;
        });
    }

    // Construct part `L: B [^ X]` at (list, i) of rule R.
    bool mayLink(int R, int list, int i) {
        const Rule &r = rules[R];
        if (r.kind != ruleKindFunction) return false;  // one match, one replacement
        const RulePart &p = (list == 0 ? r.preParts : r.postParts)[i];
        int T = p.replacement;
        if (trees[T].kind != kindExpression && trees[T].kind != kindLastExpression) return false;
        int first = trees[T].firstKid;
        if (first <= 0 || first + 1 > maxKids || kids[first] <= 0 || kids[first + 1] > 0) return false;
        if (static_cast<int>(trees[kids[first]].name) != extractRule) return false;
        int L = p.localIndex, B = trees[T].count;
        if (L < 1 || L > r.nLocals || B < 1 || B > r.nLocals || L == B) return false;
        RuleMentions &m = of(R);
        if (m.bad) return false;
        for (const Mention &x : m.of[static_cast<size_t>(B)])
            if (x.kind != binds && !(x.list == list && x.index == i)) return false;
        int lastList = list, lastIndex = i;  // the step of L's last mention
        for (const Mention &x : m.of[static_cast<size_t>(L)]) {
            if (x.list == list && x.index == i && x.kind == binds) continue;
            if (!after(list, i, x.list, x.index)) return false;
            if (after(lastList, lastIndex, x.list, x.index)) {
                lastList = x.list;
                lastIndex = x.index;
            }
        }
        return onlyRead(R, L, 0) && callsStayFresh(R, list, i, 0, false, lastList, lastIndex);
    }
};

}  // namespace

// One past the highest tree a rule's text can be in: every tree made so far
// (the whole space once allocation has gone circular).
static size_t ruleTreesEnd() { return static_cast<size_t>(allocationStrategy == 0 ? treeCount : maxTrees) + 1; }

// Export parts whose value is never read: a global that no import names
// (and that the engine does not read itself), a local mentioned only by the
// export, a text without rule calls. Sharing cannot be told from copying
// there, and it saves a copy of what may be the whole program.
static void findUnreadExports(Analysis &a) {
    unreadExport.assign(ruleTreesEnd(), false);
    std::vector<bool> imported;
    auto note = [&](const RulePart &p) {
        if (p.kind != partImport) return;
        if (p.globalIndex >= static_cast<int>(imported.size())) imported.resize(static_cast<size_t>(p.globalIndex) + 1, false);
        if (p.globalIndex >= 0) imported[static_cast<size_t>(p.globalIndex)] = true;
    };
    for (int R = builtinCount + 1; R <= ruleCount; R++) {
        const Rule &r = rules[R];
        if (r.kind == ruleKindBuiltin || r.kind == ruleKindExternal) continue;
        for (int i = 1; i <= r.nPreParts; i++) note(r.preParts[i]);
        for (int i = 1; i <= r.nPostParts; i++) note(r.postParts[i]);
    }
    for (int R = builtinCount + 1; R <= ruleCount; R++) {
        const Rule &r = rules[R];
        if (r.kind == ruleKindBuiltin || r.kind == ruleKindExternal || r.nLocals > maxLocals) continue;
        for (int list = 0; list < 2; list++) {
            const RulePart *parts = list == 0 ? r.preParts : r.postParts;
            int count = list == 0 ? r.nPreParts : r.nPostParts;
            for (int i = 1; i <= count; i++) {
                const RulePart &p = parts[i];
                if (p.kind != partExport || p.replacement <= 0 || static_cast<size_t>(p.replacement) >= unreadExport.size()) continue;
                if (p.globalIndex <= globalExitcode ||
                    (p.globalIndex < static_cast<int>(imported.size()) && imported[static_cast<size_t>(p.globalIndex)]))
                    continue;
                RuleMentions &m = a.of(R);
                if (m.bad || p.localIndex < 1 || p.localIndex > r.nLocals) continue;
                bool alone = true;
                for (const Mention &x : m.of[static_cast<size_t>(p.localIndex)])
                    alone = alone && (x.kind == binds || x.kind == exported);
                bool noCalls = transformer_walkRuleText(p.replacement, [](const TreeNode &node) {
                    return (node.kind != kindExpression && node.kind != kindLastExpression) || node.firstKid == 0;
                });
                if (alone && noCalls) unreadExport[static_cast<size_t>(p.replacement)] = true;
            }
        }
    }
}

void transformer_findLinkableExtractions() {
    linkable.assign(ruleTreesEnd(), false);
    Analysis a;
    findUnreadExports(a);
    for (int R = builtinCount + 1; R <= ruleCount; R++) {
        const Rule &r = rules[R];
        if (r.kind == ruleKindBuiltin || r.kind == ruleKindExternal || r.nLocals > maxLocals) continue;
        for (int list = 0; list < 2; list++) {
            const RulePart *parts = list == 0 ? r.preParts : r.postParts;
            int count = list == 0 ? r.nPreParts : r.nPostParts;
            for (int i = 1; i <= count; i++)
                if (parts[i].kind == partConstruct && a.mayLink(R, list, i)) {
                    int call = kids[trees[parts[i].replacement].firstKid];
                    if (call > 0 && static_cast<size_t>(call) < linkable.size()) linkable[static_cast<size_t>(call)] = true;
                }
        }
    }
}

bool transformer_extractionMayLink(int call) {
    return call > 0 && static_cast<size_t>(call) < linkable.size() && linkable[static_cast<size_t>(call)];
}

bool transformer_exportUnread(int replacement) {
    return replacement > 0 && static_cast<size_t>(replacement) < unreadExport.size() &&
           unreadExport[static_cast<size_t>(replacement)];
}
