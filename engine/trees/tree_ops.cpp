// Tree operations: kid access, deep copy, structural equality, extraction of
// every subtree of a type into a repeat, and the two in-place substitutions.
#include "tree_ops.h"
#include <vector>
#include <string>
#include "../driver/limits.h"
#include "../driver/messages.h"
#include "../driver/predefined.h"
#include "../scanner/ident.h"
#include "trees.h"

// Parameters of the latest extraction; overwritten by every tree_ops_extract.
int tree_ops_extract_Xindex = 0, tree_ops_extract_repeatXindex = 0;

namespace {

// Deep copy of the structure of t. Leaves, empty nodes and rule-tree nodes are
// shared, so the copy stops there.
int copy(int t) {
    stackCheck();
    switch (trees[t].kind) {
    case kindOrder:
    case kindRepeat:
    case kindList: {
        int c = newTree();
        trees[c] = trees[t];
        int n = trees[t].count;
        if (n <= 0) return c;
        int block = newKids(n);
        trees[c].firstKid = block;
        for (int i = 0; i < n; i++) {
            int k = copy(kids[trees[t].firstKid + i]);
            kids[block + i] = k;
        }
        return c;
    }
    case kindChoose:
    case kindLeftchoose: {
        int c = newTree();
        trees[c] = trees[t];  // keeps count: a parsed choose's alternative number
        int cell = newKid();
        trees[c].firstKid = cell;
        int k = copy(kids[trees[t].firstKid]);
        kids[cell] = k;
        return c;
    }
    default:
        if (trees[t].kind >= kindEmpty && trees[t].kind <= kindRuleCall) return t;
        // Generate/lookahead/push/pop nodes belong to the grammar only; meeting
        // one here means a tree was corrupted.
        error("", "Fatal ZOL error in copyTree", 22, 971);
        return t;
    }
}

// Append matches under n to the result chain whose current end is terminator.
// The element a match contributes is n itself unless copying is on; below a
// match copying is always on, since the match's subtree is now referenced
// from the result and must not share structure with its own nested matches.
void extractWalk(int n, bool mustCopy, int terminator) {
    stackCheck();
    const TreeNode &node = trees[n];
    const uint32_t X = static_cast<uint32_t>(tree_ops_extract_Xindex);
    // X = 0: the type name was never installed, so nothing can carry it (and
    // kinds without a name have kindName 0).
    bool match = X != 0 && ((node.name == X && node.kind <= kindPop) ||
                            (node.kind <= kindUndefined && static_cast<uint32_t>(kindName[node.kind]) == X));
    if (match) {
        int N = newTree();
        TreeNode &end = trees[N];
        end.kind = kindRepeat;
        end.reserved = 0;
        end.count = 2;
        end.name = end.rawName = trees[terminator].name;
        end.firstKid = trees[terminator].firstKid;  // takes over the two emptyTP cells
        int element = mustCopy ? tree_ops_copyTree(n) : n;
        tree_ops_makeTwoKids(terminator, element, N);
        terminator = N;
        mustCopy = true;
    }
    switch (node.kind) {
    case kindChoose:
        extractWalk(kids[node.firstKid], mustCopy, terminator);
        return;
    case kindOrder:
    case kindRepeat:
    case kindList:
        for (int i = 0; i < node.count; i++) {
            extractWalk(kids[node.firstKid + i], mustCopy, terminator);
            // The kid may have appended matches; find the chain's real end.
            while (tree_ops_kid1TP(terminator) != emptyTP) terminator = tree_ops_kid2TP(terminator);
        }
        return;
    default:
        return;
    }
}

}  // namespace

void tree_ops() {}

int tree_ops_kid1TP(int t) { return kids[trees[t].firstKid]; }
int tree_ops_kid2TP(int t) { return kids[trees[t].firstKid + 1]; }

// The old kid block is left as it is: other trees may still share it.
void tree_ops_makeTwoKids(int t, int a, int b) {
    int block = newKids(2);
    kids[block] = a;
    kids[block + 1] = b;
    trees[t].firstKid = block;
    trees[t].count = 2;
}

int tree_ops_literalTypeName(int kind) { return kindName[kind]; }

int tree_ops_copyTree(int t) { return copy(t); }

// dest is often a cell of the tree being copied or the one that held t: it is
// written only once the copy is complete.
void tree_ops_copyTree(int t, int &dest) {
    int result = copy(t);
    dest = result;
}

// Decided by a's kind. Names, not raw texts, are compared, so tokens that
// differ only in how they were written are equal; a parsed choose's
// alternative number is not compared either.
bool tree_ops_sameTrees(int a, int b) {
    stackCheck();
    const TreeNode &x = trees[a];
    const TreeNode &y = trees[b];
    switch (x.kind) {
    case kindOrder:
    case kindRepeat:
    case kindList:
        if (x.name != y.name || x.kind != y.kind) return false;
        for (int i = 0; i < x.count; i++)
            if (!tree_ops_sameTrees(kids[x.firstKid + i], kids[y.firstKid + i])) return false;
        return true;
    case kindChoose:
        return x.name == y.name && y.kind == kindChoose &&
               tree_ops_sameTrees(kids[x.firstKid], kids[y.firstKid]);
    case kindEmpty:
        return y.kind == kindEmpty;  // every formatting marker equals the empty tree
    default:
        return x.kind == y.kind && x.name == y.name;
    }
}

// Result: a repeat chain "repeat_0_" + typeName holding every subtree of t of
// that type in pre-order; an empty repeat (both kids emptyTP) when none.
int tree_ops_extract(const char *typeName, int t, bool mustCopy) {
    tree_ops_extract_Xindex = ident_lookup(typeName);
    tree_ops_extract_repeatXindex = ident_lookup((std::string("repeat_0_") + typeName).c_str());
    int R = newTree();
    TreeNode &r = trees[R];
    r.kind = kindRepeat;
    r.reserved = 0;
    r.name = r.rawName = static_cast<uint32_t>(tree_ops_extract_repeatXindex);
    tree_ops_makeTwoKids(R, emptyTP, emptyTP);
    extractWalk(t, mustCopy, R);
    return R;
}

// Replaces in *cell every subtree equal to oldTP by its own copy of newTP.
// A replaced subtree is not searched further. The walk is iterative and tests
// leaves where it finds them: substitution visits the whole tree every time.
void tree_ops_substitute(int oldTP, int newTP, int32_t *cell) {
    const TreeNode &old = trees[oldTP];
    std::vector<int32_t *> todo;
    // Only an empty node (when old is empty) or a node of old's name can equal old.
    auto replaced = [&](int32_t *c) {
        const TreeNode &here = trees[*c];
        bool candidate = here.kind == kindEmpty ? old.kind == kindEmpty : here.name == old.name;
        if (!candidate || !tree_ops_sameTrees(*c, oldTP)) return false;
        tree_ops_copyTree(newTP, *c);
        return true;
    };
    // Leaves and empty nodes are decided at once; structures wait their turn.
    auto consider = [&](int32_t *c) {
        if (trees[*c].kind >= kindEmpty) replaced(c);
        else todo.push_back(c);
    };
    std::vector<int32_t *> chain;
    consider(cell);
    while (!todo.empty()) {
        int32_t *c = todo.back();
        todo.pop_back();
        if (replaced(c)) continue;
        const TreeNode &node = trees[*c];
        switch (node.kind) {
        case kindChoose:
            consider(&kids[node.firstKid]);
            break;
        case kindOrder:
            for (int i = node.count - 1; i >= 0; i--) consider(&kids[node.firstKid + i]);
            break;
        case kindRepeat:
        case kindList:
            if (node.name == old.name) {
                // old is a chain of this very type, so a tail of this chain may
                // equal it: the rest must be compared too.
                consider(&kids[node.firstKid + 1]);
                consider(&kids[node.firstKid]);
                break;
            }
            // Otherwise no rest node can equal old: only the elements are visited.
            chain.clear();
            for (int t = *c;;) {
                int first = trees[t].firstKid;
                chain.push_back(&kids[first]);
                int rest = kids[first + 1];
                if (trees[rest].kind == kindEmpty) break;
                t = rest;
            }
            for (size_t i = chain.size(); i-- > 0;) consider(chain[i]);
            break;
        default:
            break;
        }
    }
}

// Replaces in *cell every leaf of oldTP's kind and name by newTP itself, so
// all replaced places share one tree.
void tree_ops_substituteLiteral(int oldTP, int newTP, int32_t *cell) {
    stackCheck();
    const TreeNode &node = trees[*cell];
    switch (node.kind) {
    case kindChoose: {
        int32_t *k = &kids[node.firstKid];
        while (trees[*k].kind == kindChoose) k = &kids[trees[*k].firstKid];
        tree_ops_substituteLiteral(oldTP, newTP, k);
        return;
    }
    case kindOrder:
        for (int i = 0; i < node.count; i++)
            tree_ops_substituteLiteral(oldTP, newTP, &kids[node.firstKid + i]);
        return;
    case kindRepeat:
    case kindList:
        for (int c = *cell;;) {
            int first = trees[c].firstKid;
            tree_ops_substituteLiteral(oldTP, newTP, &kids[first]);
            int rest = kids[first + 1];
            if (trees[rest].kind == kindEmpty) return;
            c = rest;
        }
    default:
        if (node.kind == trees[oldTP].kind && node.name == trees[oldTP].name) *cell = newTP;
        return;
    }
}
