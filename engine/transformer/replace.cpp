// Replacement and garbage recovery: instantiate a replacement, sharing or
// copying variable bindings; on exhausted space mark, sweep and retry.
#include <cstdio>
#include <vector>
#include "transform.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/limits.h"
#include "../trees/predefined.h"
#include "../ident/ident.h"
#include "../trees/tree_ops.h"
#include "../trees/trees.h"
#include "../unparser/printer.h"
#include "rules.h"

namespace {

void verboseLine(const std::string &s) {
    if (options[verbose]) fprintf(stderr, "%s\n", s.c_str());
}

// Mark one tree and everything reachable from it; an explicit stack keeps
// long sequence chains off the process stack.
void markTree(int root) {
    std::vector<int> todo;
    todo.push_back(root);
    while (!todo.empty()) {
        int t = todo.back();
        todo.pop_back();
        // Callers pass unset pattern, replacement and local entries as they are; 0 and
        // out-of-range indices end here.
        if (t <= 0 || t > maxTrees) continue;
        TreeNode &n = trees[t];
        // A negative firstKid means the node was reached before, so shared subtrees are walked
        // once and the loop ends.
        if (n.firstKid < 0) continue;
        if (n.firstKid == 0) {
            n.firstKid = NILMARK;
            continue;
        }
        // The kind decides which kid cells belong to the node. With first 100 and count 3, a
        // sequence owns cells 100 to 102, while a choose owns just cell 100.
        int first = n.firstKid, last;
        switch (n.kind) {
        case kindOrder:
        case kindRepeat:
        case kindList:
        case kindGeneratelist:
        case kindLookahead: last = first + n.count - 1; break;
        case kindChoose:
        case kindLeftchoose:
        case kindGeneraterepeat: last = first; break;
        case kindExpression:
        case kindLastExpression:
        case kindRuleCall: last = maxKids; break;  // up to the first cell holding 0
        // For the remaining kinds firstKid is not followed: the loop below runs zero times, but
        // the node still gets its mark.
        default: last = first - 1;
        }
        for (int c = first; c <= last && c <= maxKids; c++) {
            int v = kids[c];
            // The cell is negated as soon as its tree is queued, so another node using the same
            // cell does not queue it again.
            if (v > 0) {
                todo.push_back(v);
                kids[c] = -v;
            } else if (v == 0) {
                // The 0 that ends a run of calls must be marked too, or unmarkKids would turn it
                // into a free cell and the run would lose its end. In a node with a fixed number
                // of kids a 0 does not stop the loop.
                kids[c] = NILMARK;
                if (last == maxKids) break;
            } else if (v == NILMARK && last == maxKids) {
                break;  // the end of a run already marked through another node
            }
        }
        n.firstKid = -n.firstKid;
    }
}

void markParts(const Rule &r) {
    for (int i = 1; i <= r.nPreParts; i++) {
        markTree(r.preParts[i].pattern);
        markTree(r.preParts[i].replacement);
    }
    for (int i = 1; i <= r.nPostParts; i++) {
        markTree(r.postParts[i].pattern);
        markTree(r.postParts[i].replacement);
    }
}

// Sweeps the node table: marked nodes get their firstKid back, and unmarked ones above
// transformer_lastCompileTree become AVAILABLE. Nodes up to that limit are kept whether marked or
// not.
void unmarkTrees() {
    int old = treeCount, counted = 0;
    for (int i = 1; i <= maxTrees; i++) {
        int32_t &f = trees[i].firstKid;
        if (f < 0) {
            f = f == NILMARK ? 0 : -f;
            if (i > transformer_lastCompileTree) counted++;
        } else if (i > transformer_lastCompileTree) {
            f = AVAILABLE;
        }
    }
    // This is a number of nodes in use, not the highest index. With 1000 compiled nodes and 200
    // marked above them it becomes 1200, although a marked node may lie at 5000.
    treeCount = transformer_lastCompileTree + counted;
    verboseLine("--- " + std::to_string(old) + " trees were allocated, " + std::to_string(treeCount) + " were in use");
}

// The same sweep for kid cells: -57 becomes 57 again, NILMARK becomes 0, and an unmarked cell
// above the compiled ones becomes AVAILABLE.
void unmarkKids() {
    int old = kidCount, counted = 0;
    for (int i = 1; i <= maxKids; i++) {
        int32_t &v = kids[i];
        if (v < 0) {
            v = v == NILMARK ? 0 : -v;
            if (i > transformer_lastCompileKid) counted++;
        } else if (i > transformer_lastCompileKid) {
            v = AVAILABLE;
        }
    }
    kidCount = transformer_lastCompileKid + counted;
    verboseLine("--- " + std::to_string(old) + " kids were allocated, " + std::to_string(kidCount) + " were in use");
}

void traceReplacement(int old, int made) {
    printLeaves(old, 0, false);
    fputs(" ==> ", stderr);
    printLeaves(made, 0, false);
    fprintf(stderr, " [%s]\n", identName(transformer_applyingRuleName));
}

}  // namespace

// Copies the replacement text, resolves its expressions in that copy and stores the result in slot
// as the last step. When space runs out it recovers garbage and calls itself again; slot still has
// its former value then, because a failed attempt never wrote it.
void transformer_makeReplacement(int replacement, int32_t *slot, Frame &frame) {
    try {
        int old = 0;
        if (options[traceApply] && *slot != 0) old = tree_ops_copyTree(*slot);
        int32_t made = tree_ops_copyTree(replacement);
        // The frame is what garbage recovery searches for live trees. Rules called while resolving
        // may start a recovery, and the half-built tree would be swept if only the local variable
        // made knew it.
        frame.replacementTree = made;
        transformer_resolveReplacementExpressions(&made, frame);
        // When the whole replacement is a single expression, resolving puts another tree in made,
        // so the frame must be told the new root.
        frame.replacementTree = made;
        if (options[traceApply] && old != 0 && !tree_ops_sameTrees(old, made)) traceReplacement(old, made);
        *slot = made;
    } catch (ZolAbort &a) {
        if (a.code != abortOutOfTrees && a.code != abortOutOfKids) throw;
        // The abort may come from a rule called further down. Going back to this frame's depth
        // drops the abandoned frames, so recovery does not keep their trees alive.
        transformer_callDepth = frame.depth;
        transformer_applyingRuleName = frame.ruleName;
        std::string name = identName(frame.ruleName);
        verboseLine("    applying rule/function '" + name + "'");
        // Equal depths mean that the retry itself ran out of space, and another recovery would not
        // help. After a recovery at depth 7, a second failure in frame 7 ends here, while one in
        // frame 8 may still recover by itself.
        if (transformer_callDepth == transformer_currentGCdepth)
            error("", "Repeated space failure in same replacement (a larger size is required for this transform)", 20, 507);
        verboseLine("  (invoking garbage recovery)");
        int saved = transformer_currentGCdepth;
        transformer_currentGCdepth = transformer_callDepth;
        transformer_nGarbageRecoveries++;
        verboseLine("--- Recovering garbage ...");
        transformer_recoverGarbage();
        verboseLine("--- Retrying replacement in '" + name + "'");
        transformer_makeReplacement(replacement, slot, frame);
        verboseLine("--- Completed retry of replacement in '" + name + "'");
        // Put back so that an enclosing retry, at a smaller depth, can again recognise its own
        // repeated failure.
        transformer_currentGCdepth = saved;
    }
}

// Works in place: each expression's cell is overwritten with its bound tree. The caller must
// therefore pass a copy, never the compiled replacement text.
void transformer_resolveReplacementExpressions(int32_t *slot, Frame &frame) {
    stackCheck();
    int T = *slot;
    const TreeNode &n = trees[T];
    switch (n.kind) {
    case kindOrder:
        for (int i = 0; i < n.count; i++) transformer_resolveReplacementExpressions(&kids[n.firstKid + i], frame);
        return;
    case kindChoose:
        transformer_resolveReplacementExpressions(&kids[n.firstKid], frame);
        return;
    case kindRepeat:
    case kindList: {
        int kind = n.kind;
        // Chains are followed in a loop, so that recursion depth does not grow with their length.
        // Each node holds an element and the rest; for three elements the loop resolves each in
        // turn and then the tail, which may itself be an expression.
        int32_t *cell = slot;
        for (;;) {
            int t = *cell;
            transformer_resolveReplacementExpressions(&kids[trees[t].firstKid], frame);
            int32_t *rest = &kids[trees[t].firstKid + 1];
            if (trees[*rest].kind != kind) {
                transformer_resolveReplacementExpressions(rest, frame);
                return;
            }
            cell = rest;
        }
    }
    case kindExpression:
    case kindLastExpression: {
        int k = n.count;
        int B = frame.locals[k];
        // Only the low 16 bits count references: 0x00020001 gives 1, so the binding may be placed
        // directly without a copy.
        bool specified = (frame.rule->localVars[k].refCount & 0xFFFF) == 1 || n.kind == kindLastExpression;
        // With traceApply on, bindings are copied in every case, whatever the reference count or
        // the export flag says.
        bool share = (specified || transformer_shareBindings) && !options[traceApply];
        int calls = n.firstKid;
        if (share) {
            *slot = B;
            // A share that stands for a copy nothing reads is counted as that
            // copy: the verbose report stays the same.
            if (specified) transformer_noncopies++;
            else transformer_copies++;
        } else {
            *slot = tree_ops_copyTree(B);
            transformer_copies++;
        }
        if (calls != 0) {
            bool any, all;
            // The calls work on the cell itself, so their result replaces the binding there. The
            // two flags are ignored, as a replacement does not fail when a call does.
            transformer_applyRules(calls, frame, slot, any, all);
        }
        return;
    }
    default:
        if (n.kind >= kindEmpty && n.kind <= kindLastUserToken) return;
        error("", "Fatal ZOL error in resolveReplacementExpressions", 22, 506);
    }
}

// Mark and sweep over the roots: identifier trees, rule texts and the frames from 0, which holds
// the globals, to transformer_callDepth. Any tree index held elsewhere is lost unless one of these
// reaches it.
void transformer_recoverGarbage() {
    tree_ops_changed();  // free cells will be reused
    // Cells above the counts may hold leftovers. They are set to 0 because the sweep takes a
    // negative value for a mark and would count such a cell as in use.
    if (allocationStrategy == 0) {
        for (int i = treeCount + 1; i <= maxTrees; i++) {
            trees[i].kind = kindEmpty;
            trees[i].firstKid = 0;
        }
        for (int i = kidCount + 1; i <= maxKids; i++) kids[i] = 0;
        trees_forgetLeafRuns();
    }
    for (int i = 0; i < maxIdents; i++)
        if (identTree[i] != 0) markTree(identTree[i]);
    for (int r = 1; r <= ruleCount; r++) {
        markTree(rules[r].pattern);
        markTree(rules[r].replacement);
        markParts(rules[r]);
    }
    for (int d = 0; d <= transformer_callDepth; d++) {
        Frame &f = transformer_callEnvironment[d];
        markTree(f.scope);
        if (f.rule)
            for (int k = 1; k <= f.rule->nLocals; k++) markTree(f.locals[k]);
        markTree(f.replacementTree);
        markTree(f.resultTree);
    }
    // Both sweeps must follow the last mark and come before any other use of the trees, since they
    // turn the negated indices back.
    unmarkTrees();
    unmarkKids();
    // At least a tenth of both tables must be free, or recovery would soon be needed again. With
    // maxTrees 1000000, at most 900000 nodes may stay in use. From here on strategy 1 applies, as
    // free cells now lie between used ones.
    if (maxTrees - treeCount >= maxTrees / 10 && maxKids - kidCount >= maxKids / 10) {
        allocationStrategy = 1;
        return;
    }
    error("", "Garbage recovery unable to recover enough space to continue (a larger size is required for this transform)",
          20, 922);
}

void transformer_checkSufficientParseSpace() {
    if (treeCount > transformer_nineTenthsMaxTrees || kidCount > transformer_nineTenthsMaxKids) {
        if (options[verbose]) {
            if (treeCount > transformer_nineTenthsMaxTrees) error("", outOfTreesMessage, 10, 521);
            else error("", outOfKidsMessage, 10, 522);
        }
        // The same code is raised when only kids are short; makeReplacement treats abortOutOfTrees
        // and abortOutOfKids alike.
        zol_abort(abortOutOfTrees);
    }
}
