// Trees, kids and allocation: the tree space of 16-byte node records, the kid
// space of tree indices, node kinds and the two allocation strategies.
#pragma once
#include <cstdint>
#include <string>
#include "../base/kinds.h"

// One node: 16 bytes, the layout the program image stores.
struct TreeNode {
    uint8_t kind;
    uint8_t reserved;
    int16_t count;     // kids; in a parsed choose node: the alternative number
    uint32_t name;     // identifier of the type name or normalised token text
    uint32_t rawName;  // identifier of the token text as it stood in the input
    int32_t firstKid;  // first kid cell; free marker and GC mark as well
};
static_assert(sizeof(TreeNode) == 16, "tree records are 16 bytes");

// trees[1..maxTrees], kids[1..maxKids]; index 0 is never handed out.
extern TreeNode *trees;
extern int32_t *kids;
extern int treeCount, kidCount, maxTreeCount, lookTree, lookKid;
extern int allocationStrategy;  // 0 linear, 1 circular (after garbage recovery)
extern uint32_t trees_setups;     // how often the spaces were set up (what is known of trees dies with them)
// The top treePinned trees and kidPinned kids are held by the parser while it
// parses (recorded parse results); the linear strategy stops below them.
// Space runs out while some is pinned: the parser gives the pinned space
// back and parses again without pinning, so no message is given.
extern int treePinned, kidPinned;
extern int AVAILABLE, NILMARK;
extern int startSpecTreeCount, startSpecKidCount;
extern int sharedTP, sharedT;
// The texts of running out of tree or kid space, sized by trees_initialize.
extern std::string outOfTreesMessage, outOfKidsMessage;

// Allocate the tree and kid spaces at the sizes the limits give; empty.
void trees_initialize();
int newTree();
int newKid();
int newKids(int n);
void newTree(int &out);
// Set every field of node t but the spare byte; a new node from newTree
// needs all of them.
inline void trees_setNode(int t, int kind, uint32_t name, uint32_t rawName, int count, int firstKid) {
    TreeNode &n = trees[t];
    n.kind = static_cast<uint8_t>(kind);
    n.name = name;
    n.rawName = rawName;
    n.count = static_cast<int16_t>(count);
    n.firstKid = firstKid;
}
// A new node with these fields.
inline int trees_newNode(int kind, uint32_t name, uint32_t rawName, int count, int firstKid) {
    int t = newTree();
    trees_setNode(t, kind, name, rawName, count, firstKid);
    return t;
}
// The tree space was set up anew, or its free cells were rewritten: forget
// the runs of leaves the linear allocator has learnt to jump over.
void trees_forgetLeafRuns();
void initializeSharedTree(const char *text, int kind);

// Leaves of identifiers: each identifier has at most one shared leaf, made
// when first asked for and never changed but for its kind.
extern int32_t *identTree;  // [0..maxIdents-1], the shared leaf, 0 while none
// The identifier's shared leaf, made with the given kind when it has none.
int trees_sharedLeaf(uint32_t id, int kind);
// Enter text in the identifier table (ident_enter) and make sure it has its leaf.
void ident_install(const char *text, int kind, int &index);
int ident_install(const std::string &text, int kind);
// Set the kind of an identifier and of its leaf, which it must have.
void ident_setkind(int index, int kind);

inline TreeNode &T(int t) { return trees[t]; }
inline int kidTP(int t, int i) { return kids[trees[t].firstKid + i]; }  // i 0-based
