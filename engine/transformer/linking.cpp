// Extractions that may link instead of copying: the built-in ^ copies every
// subtree it extracts unless its argument's reference count is 1, so that
// later changes to the source tree and to the extracted list stay apart. When
// a rule only reads the list, right after making it, nothing can change
// either of them while the list is in use, and links are as good as copies.
// Decided once per run, by call node, from the rules' texts.
#include <vector>
#include "transform.h"
#include "../driver/driver.h"
#include "../driver/limits.h"
#include "../trees/trees.h"

namespace {

constexpr int extractRule = 15;  // the built-in ^

std::vector<bool> linkable;  // by call node

// Where a rule mentions its locals: a part (list 0: before the pattern, 1:
// after it, index), the pattern (list 2) or the replacement (list 3).
struct Mention {
    int list, index;
    bool binds;
};

struct RuleMentions {
    std::vector<std::vector<Mention>> of;  // by local
    explicit RuleMentions(int nLocals) : of(static_cast<size_t>(nLocals) + 1) {}

    void add(int local, int list, int index, bool binds) {
        if (local >= 1 && local < static_cast<int>(of.size())) of[static_cast<size_t>(local)].push_back({list, index, binds});
        else if (local != 0) bad = true;
    }

    void calls(int first, int list, int index) {
        for (int c = first; c > 0 && c <= maxKids && kids[c] > 0; c++) {
            int call = kids[c];
            int R = static_cast<int>(trees[call].name);
            int formals = R >= 1 && R <= ruleCount ? rules[R].nFormals : 0;
            for (int i = 0; i < formals; i++) {
                int A = kids[trees[call].firstKid + i];
                if (trees[A].kind == kindSubsequentUse) add(trees[A].count, list, index, false);
            }
        }
    }

    void tree(int t, int list, int index) {
        std::vector<int> todo{t};
        while (!todo.empty()) {
            int n = todo.back();
            todo.pop_back();
            if (n <= 0 || n > maxTrees) continue;
            const TreeNode &node = trees[n];
            switch (node.kind) {
            case kindOrder:
            case kindRepeat:
            case kindList:
                for (int i = 0; i < node.count; i++) todo.push_back(kids[node.firstKid + i]);
                break;
            case kindChoose:
                todo.push_back(kids[node.firstKid]);
                break;
            case kindFirstTime: add(node.count, list, index, true); break;
            case kindSubsequentUse: add(node.count, list, index, false); break;
            case kindExpression:
            case kindLastExpression:
                add(node.count, list, index, false);
                if (node.firstKid != 0) calls(node.firstKid, list, index);
                break;
            default: break;
            }
        }
    }

    void part(const RulePart &p, int list, int index) {
        switch (p.kind) {
        case partConstruct:
            tree(p.replacement, list, index);
            add(p.localIndex, list, index, true);
            break;
        case partDeconstruct:
            add(p.localIndex, list, index, false);
            tree(p.pattern, list, index);
            break;
        case partWhere:
        case partAssert:
            add(trees[p.replacement].count, list, index, false);
            calls(trees[p.replacement].firstKid, list, index);
            break;
        case partImport:
            add(p.localIndex, list, index, true);
            if (p.pattern) tree(p.pattern, list, index);
            break;
        case partExport:
            if (p.replacement) {
                tree(p.replacement, list, index);
                add(p.localIndex, list, index, true);
            }
            add(p.localIndex, list, index, false);
            break;
        default: bad = true;
        }
    }

    bool bad = false;
};

bool readOnlyCalls(int first) {
    for (int c = first; c > 0 && c <= maxKids && kids[c] > 0; c++) {
        int R = static_cast<int>(trees[kids[c]].name);
        if (R < 1 || R > ruleCount || rules[R].kind != ruleKindBuiltin) return false;
        switch (R) {  // built-ins that neither change their scope nor have effects
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
        case 18: case 24: case 25: case 26: case 35: case 36: case 37: case 49: case 50:
        case 53: case 54: case 55: case 56: case 57: case 58:
            break;
        default: return false;
        }
    }
    return true;
}

// Construct part `L: B [^ X]` at parts[i] of list `list` may link when L is
// used afterwards only by deconstruct parts that follow in the same list,
// with only read-only parts between, whose patterns bind locals nobody
// mentions; and B is mentioned nowhere else.
bool mayLink(const Rule &r, const RuleMentions &m, const RulePart *parts, int count, int list, int i) {
    const RulePart &p = parts[i];
    int T = p.replacement;
    if (trees[T].kind != kindExpression && trees[T].kind != kindLastExpression) return false;
    int first = trees[T].firstKid;
    if (first <= 0 || first + 1 > maxKids || kids[first] <= 0 || kids[first + 1] > 0) return false;
    if (static_cast<int>(trees[kids[first]].name) != extractRule) return false;
    int L = p.localIndex, B = trees[T].count;
    if (L < 1 || L > r.nLocals || B < 1 || B > r.nLocals || L == B) return false;
    // B: bound before, used here only.
    for (const Mention &x : m.of[static_cast<size_t>(B)])
        if (!x.binds && !(x.list == list && x.index == i)) return false;
    int last = i;
    for (const Mention &x : m.of[static_cast<size_t>(L)]) {
        if (x.list == list && x.index == i && x.binds) continue;  // its binding here
        if (x.binds || x.list != list || x.index <= i) return false;
        const RulePart &d = parts[x.index];
        if (d.kind != partDeconstruct || d.localIndex != L) return false;
        last = x.index > last ? x.index : last;
    }
    if (last == i) return false;
    for (int j = i + 1; j <= last && j <= count; j++) {
        const RulePart &q = parts[j];
        if (q.kind == partDeconstruct && q.localIndex != L) continue;  // reads another tree
        if (q.kind == partDeconstruct) {
            // Whatever it binds of L stays unused.
            RuleMentions own(r.nLocals);
            own.tree(q.pattern, list, j);
            for (int k = 1; k <= r.nLocals; k++)
                for (const Mention &x : own.of[static_cast<size_t>(k)])
                    if (x.binds)
                        for (const Mention &y : m.of[static_cast<size_t>(k)])
                            if (!y.binds) return false;
        } else if (q.kind == partWhere || q.kind == partAssert) {
            if (!readOnlyCalls(trees[q.replacement].firstKid)) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

void transformer_findLinkableExtractions() {
    linkable.assign(static_cast<size_t>(maxTrees) + 1, false);
    for (int R = builtinCount + 1; R <= ruleCount; R++) {
        const Rule &r = rules[R];
        if (r.kind == ruleKindBuiltin || r.kind == ruleKindExternal || r.nLocals > maxLocals) continue;
        RuleMentions m(r.nLocals);
        for (int i = 1; i <= r.nPreParts; i++) m.part(r.preParts[i], 0, i);
        for (int i = 1; i <= r.nPostParts; i++) m.part(r.postParts[i], 1, i);
        if (r.pattern) m.tree(r.pattern, 2, 0);
        if (r.replacement) m.tree(r.replacement, 3, 0);
        if (m.bad) continue;
        for (int list = 0; list < 2; list++) {
            const RulePart *parts = list == 0 ? r.preParts : r.postParts;
            int count = list == 0 ? r.nPreParts : r.nPostParts;
            for (int i = 1; i <= count; i++)
                if (parts[i].kind == partConstruct && mayLink(r, m, parts, count, list, i)) {
                    int call = kids[trees[parts[i].replacement].firstKid];
                    if (call > 0 && call <= maxTrees) linkable[static_cast<size_t>(call)] = true;
                }
        }
    }
}

bool transformer_extractionMayLink(int call) {
    return call > 0 && static_cast<size_t>(call) < linkable.size() && linkable[static_cast<size_t>(call)];
}
