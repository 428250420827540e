// Tree operations: kid access, deep copy, structural equality, extraction of
// all subtrees of a type and in-place substitution. Leaves and empty nodes
// are shared and never modified; structure nodes are copied when needed.
#pragma once
#include <cstdint>
#include <vector>
#include "trees.h"

// Counts changes made in place to existing trees (and resets of the spaces
// that reuse cells): what is remembered about trees holds while it stays.
// The nodes it is remembered about are marked watched (the mark of the
// present count, in the record's spare byte; new nodes have none), so that
// a change to a node nobody watches need not count.
extern uint64_t tree_ops_writes;
extern uint8_t tree_ops_watchMark;
// Counts every change in place, watched or not, and every give-back of cells
// that the substitution indexes cover (see tree_ops_substitute).
extern uint64_t tree_ops_edits;
void tree_ops_changed();
inline void tree_ops_watch(int t) { trees[t].reserved = tree_ops_watchMark; }
inline void tree_ops_changedAt(int t) {
    tree_ops_edits++;
    if (trees[t].reserved == tree_ops_watchMark) tree_ops_changed();
}
// What is remembered relies on trees up to this index and kid cells up to
// this one: a reset of the counts below them counts as a change.
extern int tree_ops_reliedTree, tree_ops_reliedKid;
inline void tree_ops_relyOn(int tree, int kid) {
    if (tree > tree_ops_reliedTree) tree_ops_reliedTree = tree;
    if (kid > tree_ops_reliedKid) tree_ops_reliedKid = kid;
}
// The highest tree and kid cell the substitution indexes cover.
extern int tree_ops_indexedTree, tree_ops_indexedKid;
// Where the latest append to a sequence left off relies on trees and kid
// cells up to these; a reset of the counts below them forgets it (sets both
// to 0) without counting as a change to anything else.
extern int tree_ops_appendTree, tree_ops_appendKid;
inline void tree_ops_countsReset(int trees_, int kids_) {
    if (tree_ops_appendTree > trees_ || tree_ops_appendKid > kids_) tree_ops_appendTree = tree_ops_appendKid = 0;
    if (tree_ops_reliedTree > trees_ || tree_ops_reliedKid > kids_) tree_ops_changed();
    else if (tree_ops_indexedTree > trees_ || tree_ops_indexedKid > kids_) tree_ops_edits++;
}

// Structural hash of t as a bound tree is compared when used as a pattern
// (asPattern: t itself is that tree; else t is a tree it is compared with):
// trees that match have the same hash. depth: structure nodes on t's longest
// path down. False when t is no plain tree (a pattern variable inside, when
// asPattern) or its shape makes hashes unreliable.
bool tree_ops_matchHash(int t, uint64_t &hash, int &depth, bool asPattern);
int tree_ops_kid1TP(int t);
int tree_ops_kid2TP(int t);
void tree_ops_makeTwoKids(int t, int a, int b);
int tree_ops_literalTypeName(int kind);
int tree_ops_copyTree(int t);
void tree_ops_copyTree(int t, int &dest);
bool tree_ops_sameTrees(int a, int b);
// link: every match, nested ones too, is linked into the result, not copied.
int tree_ops_extract(const char *typeName, int t, bool mustCopy, bool link = false);
void tree_ops_substitute(int oldTree, int newTree, int32_t *cell);
void tree_ops_substituteLiteral(int oldTree, int newTree, int32_t *cell);
bool tree_ops_substituteEach(const std::vector<int> &olds, const std::vector<int> &news, int32_t *cell);

// Claims: a check that trees share no structure. Between begin and end, every
// structure node and kid cell of a claimed tree belongs to it alone; claiming a
// tree fails when it shares one with a tree claimed before or with itself.
// end releases everything: clean, every claimed tree was released already;
// else root, when not 0, is the one tree still claimed.
bool tree_ops_beginClaims();
bool tree_ops_claimTree(int t);
void tree_ops_releaseTree(int t);
void tree_ops_endClaims(bool clean, int root = 0);
