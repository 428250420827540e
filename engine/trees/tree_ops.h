// Tree operations: kid access, deep copy, structural equality, extraction of
// all subtrees of a type and in-place substitution. Leaves and empty nodes
// are shared and never modified; structure nodes are copied when needed.
#pragma once
#include <cstdint>
#include <vector>

extern int tree_ops_extract_Xindex, tree_ops_extract_repeatXindex;

void tree_ops();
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
// end(clean) releases everything (clean: every claimed tree was released).
bool tree_ops_beginClaims();
bool tree_ops_claimTree(int t);
void tree_ops_releaseTree(int t);
void tree_ops_endClaims(bool clean);
