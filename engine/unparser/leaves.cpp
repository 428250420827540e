// The leaf walk shared by printing, quoting and extraction, and the spacing
// rule that printing and quoting apply between leaves.
#include "leaves.h"
#include "../base/limits.h"
#include "../base/options.h"
#include "../base/charclass.h"
#include "../trees/predefined.h"
#include "../trees/trees.h"

// Recurses through a tree by node kind and calls the visitor at leaves, newline tokens and empty
// nodes. Chains of choices, repeats and lists are followed in loops, so the stack grows with
// nesting and not with the length of a chain. The spacing rule keeps no state: its caller has to
// remember the last character placed.
void unparser_walkLeaves(int tree, LeafVisitor &visitor) {
    stackCheck();
    const TreeNode &n = trees[tree];
    switch (n.kind) {
    case kindOrder:
        for (int i = 0; i < n.count; i++) {
            int k = kids[n.firstKid + i];
            if (trees[k].kind == kindEmpty && trees[k].name == static_cast<uint32_t>(ATTR_T) && !options[printAttributes])
                return;
            unparser_walkLeaves(k, visitor);
            // Asked after each kid, so the sequences further up the recursion stop in turn.
            if (visitor.full()) return;
        }
        return;
    case kindChoose: {
        int k = kids[n.firstKid];
        while (trees[k].kind == kindChoose) k = kids[trees[k].firstKid];
        unparser_walkLeaves(k, visitor);
        return;
    }
    case kindRepeat:
        for (int c = tree;;) {
            int rest = kids[trees[c].firstKid + 1];
            // A cell whose second kid is empty ends the chain; neither of its kids is visited, so
            // the visitor sees no marker for the end.
            if (trees[rest].kind == kindEmpty) return;
            unparser_walkLeaves(kids[trees[c].firstKid], visitor);
            c = rest;
        }
    case kindList: {
        int rest = kids[n.firstKid + 1];
        if (trees[rest].kind == kindEmpty) return;
        unparser_walkLeaves(kids[n.firstKid], visitor);
        for (int c = rest;;) {
            int r = kids[trees[c].firstKid + 1];
            if (trees[r].kind == kindEmpty) return;
            // The comma goes before each element but the first, which was visited above.
            unparser_walkLeaves(commaTP, visitor);
            unparser_walkLeaves(kids[trees[c].firstKid], visitor);
            c = r;
        }
    }
    case kindEmpty:
        visitor.marker(tree);
        return;
    case kindNewline:
        visitor.newline(tree);
        return;
    default:
        visitor.leaf(tree);
    }
}

bool unparser_blankBetween(unsigned char lastEnd, unsigned char first, int kind) {
    if (!options[rawOutput]) return spaceAfterP[lastEnd] && (spaceBeforeP[first] || kind == kindNumber);
    // Raw output gets a blank only where two idP characters would touch.
    return idP[lastEnd] && idP[first] && !options[charInput];
}
