// Trees, kids and allocation: the tree space of 16-byte node records, the kid
// space of tree indices, node kinds and the two allocation strategies.
#pragma once
#include <cstdint>
#include <string>

// Node kinds.
enum Kind : uint8_t {
    kindOrder = 0, kindChoose = 1, kindRepeat = 2, kindList = 3, kindLeftchoose = 4,
    kindGeneraterepeat = 5, kindGeneratelist = 6, kindLookahead = 7, kindPush = 8,
    kindPop = 9, kindEmpty = 10, kindLiteral = 11, kindStringlit = 12, kindCharlit = 13,
    kindToken = 14, kindId = 15, kindUpperlowerid = 16, kindUpperid = 17,
    kindLowerupperid = 18, kindLowerid = 19, kindNumber = 20, kindFloatnumber = 21,
    kindDecimalnumber = 22, kindIntegernumber = 23, kindComment = 24, kindKey = 25,
    kindSpace = 26, kindNewline = 27, kindSrclinenumber = 28, kindSrcfilename = 29,
    kindUsertoken1 = 30, kindLastUserToken = 59, kindFirstTime = 60,
    kindSubsequentUse = 61, kindExpression = 62, kindLastExpression = 63,
    kindRuleCall = 64, kindUndefined = 65
};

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
// The top treePinned trees and kidPinned kids are held by the parser while it
// parses (recorded parse results); the linear strategy stops below them.
// Space runs out while some is pinned: the parser gives the pinned space
// back and parses again without pinning, so no message is given.
extern int treePinned, kidPinned;
constexpr int abortPinnedSpace = 974;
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
// The tree space was set up anew, or its free cells were rewritten: forget
// the runs of leaves the linear allocator has learnt to jump over.
void trees_forgetLeafRuns();
void initializeSharedTree(const char *text, int kind);

inline TreeNode &T(int t) { return trees[t]; }
inline int kidTP(int t, int i) { return kids[trees[t].firstKid + i]; }  // i 0-based
