// Trees, kids and allocation: bump allocation in the linear strategy, first-fit
// circular search after the first garbage recovery.
#include "trees.h"
#include <cstdlib>
#include <string>
#include "../base/limits.h"
#include "../base/messages.h"
#include "../ident/ident.h"

TreeNode *trees = nullptr;
int32_t *kids = nullptr;
int treeCount = 0, kidCount = 0, maxTreeCount = 0, lookTree = 0, lookKid = 0;
int allocationStrategy = 0;
uint32_t trees_setups = 0;
int treePinned = 0, kidPinned = 0;
int AVAILABLE = 0, NILMARK = 0;
int startSpecTreeCount = 0, startSpecKidCount = 0;
int sharedTP = 0, sharedT = 0;
int32_t *identTree = nullptr;

std::string outOfTreesMessage, outOfKidsMessage;

void trees_initialize() {
    AVAILABLE = maxKids + maxTrees;
    NILMARK = -(maxKids + maxTrees);
    kids = limits_allocTable<int32_t>(static_cast<size_t>(maxKids) + 1);
    trees = limits_allocTable<TreeNode>(static_cast<size_t>(maxTrees) + 1);
    identTree = limits_allocTable<int32_t>(static_cast<size_t>(maxIdents));
    trees_forgetLeafRuns();
    trees_setups++;
    allocationStrategy = 0;
    lookTree = lookKid = 0;
    treeCount = maxTreeCount = kidCount = 0;
    startSpecTreeCount = startSpecKidCount = 0;
    outOfTreesMessage = "Out of tree space - " + std::to_string(maxTrees) + " trees have been allocated.";
    outOfKidsMessage = "Out of kid space - " + std::to_string(maxKids) + " kids have been allocated.";
}

namespace {

// Linear allocation passes over the leaves that a reset left below the
// count (a shared leaf stays alive there). A leaf keeps its index until
// garbage recovery, so leafRun[i] = d > 0, once set, says that indices i to
// i + d - 1 all hold leaves: later resets jump over them at once instead of
// walking the same leaves again. 0 means not known.
uint16_t *leafRun = nullptr;
int leafRunSize = 0;

bool isLeafBelowCount(int t) { return t <= maxTreeCount && trees[t].kind > kindEmpty; }

// The first index from t on that does not hold a leaf below maxTreeCount.
int firstNonLeaf(int t) {
    if (leafRunSize != maxTrees + 2) {
        free(leafRun);
        leafRunSize = maxTrees + 2;
        leafRun = static_cast<uint16_t *>(calloc(static_cast<size_t>(leafRunSize), sizeof(uint16_t)));
        if (!leafRun) {
            leafRunSize = 0;
            while (isLeafBelowCount(t)) t++;
            return t;
        }
    }
    int r = t;
    while (r <= maxTrees && isLeafBelowCount(r)) r += leafRun[r] ? leafRun[r] : 1;
    for (int i = t; i < r;) {  // shorten the path just walked
        int next = i + (leafRun[i] ? leafRun[i] : 1);
        leafRun[i] = static_cast<uint16_t>(r - i < 65535 ? r - i : 65535);
        i = next;
    }
    return r;
}

[[noreturn]] void outOfTrees(int code) {
    if (treePinned > 0 || kidPinned > 0) zol_abort(abortPinnedSpace);
    error("", outOfTreesMessage, 10, code);
    zol_abort(abortOutOfTrees);
}

[[noreturn]] void outOfKids(int code) {
    if (treePinned > 0 || kidPinned > 0) zol_abort(abortPinnedSpace);
    error("", outOfKidsMessage, 10, code);
    zol_abort(abortOutOfKids);
}

}  // namespace

int newTree() {
    if (allocationStrategy == 0) {
        for (;;) {
            if (treeCount >= maxTrees - treePinned) outOfTrees(981);
            int t = ++treeCount;
            if (t > maxTreeCount) {
                maxTreeCount = t;
                trees[t].kind = kindEmpty;
            } else if (trees[t].kind > kindEmpty) {
                // A shared leaf left below the count by a reset stays alive:
                // go on after the leaves from t on.
                int next = firstNonLeaf(t);
                treeCount = (next > maxTrees ? maxTrees + 1 : next) - 1;
                continue;
            }
            trees[t].firstKid = 0;
            trees[t].reserved = 0;
            return t;
        }
    }
    int i = lookTree;
    for (;;) {
        i = i == maxTrees ? 1 : i + 1;
        if (trees[i].firstKid == AVAILABLE) {
            trees[i].firstKid = 0;
            trees[i].reserved = 0;
            treeCount++;
            lookTree = i;
            return i;
        }
        if (i == lookTree || (lookTree == 0 && i == maxTrees)) outOfTrees(983);
    }
}

void newTree(int &out) { out = newTree(); }

void trees_forgetLeafRuns() {
    free(leafRun);
    leafRun = nullptr;
    leafRunSize = 0;
}

int newKid() {
    if (allocationStrategy == 0) {
        if (kidCount == maxKids - kidPinned) outOfKids(984);
        kids[++kidCount] = 0;
        return kidCount;
    }
    int i = lookKid;
    for (;;) {
        i = i == maxKids ? 1 : i + 1;
        if (kids[i] == AVAILABLE) {
            kids[i] = 0;
            kidCount++;
            lookKid = i;
            return i;
        }
        if (i == lookKid || (lookKid == 0 && i == maxKids)) outOfKids(986);
    }
}

int newKids(int n) {
    if (allocationStrategy == 0) {
        if (kidCount + n > maxKids - kidPinned) outOfKids(987);
        int first = kidCount + 1;
        for (int i = 0; i < n; i++) kids[first + i] = 0;
        kidCount += n;
        return first;
    }
    // First fit over candidate starts from lookKid+1; a run never wraps past maxKids.
    bool wrapped = false;
    int i = lookKid + 1;
    for (;;) {
        if (i + n - 1 > maxKids) {
            if (wrapped) outOfKids(989);
            wrapped = true;
            i = 1;
            continue;
        }
        if (wrapped && i > lookKid) outOfKids(989);
        int j = 0;
        while (j < n && kids[i + j] == AVAILABLE) j++;
        if (j == n) {
            for (int k = 0; k < n; k++) kids[i + k] = 0;
            kidCount += n;
            lookKid = i + n - 1;
            return i;
        }
        i = i + j + 1;
    }
}

// ---------------------------------------------------------------- leaves

int trees_sharedLeaf(uint32_t id, int kind) {
    if (identTree[id] == 0) {
        int tr = newTree();
        identTree[id] = tr;
        trees[tr].name = trees[tr].rawName = id;
        trees[tr].kind = static_cast<uint8_t>(kind);
    }
    return identTree[id];
}

void ident_install(const char *text, int kind, int &index) {
    index = ident_enter(text, kind);
    trees_sharedLeaf(static_cast<uint32_t>(index), kind);
}

int ident_install(const std::string &text, int kind) {
    int index;
    ident_install(text.c_str(), kind, index);
    return index;
}

void ident_setkind(int index, int kind) {
    identKind[index] = static_cast<uint8_t>(kind);
    trees[identTree[index]].kind = static_cast<uint8_t>(kind);
}

void initializeSharedTree(const char *text, int kind) {
    int t = newTree();
    int id;
    ident_install(text, kind, id);
    trees_setNode(t, kind, static_cast<uint32_t>(id), static_cast<uint32_t>(id), 0, 0);
    sharedTP = t;
    sharedT = id;
}
