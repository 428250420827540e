// Tree operations: kid access, deep copy, structural equality, extraction of
// every subtree of a type into a repeat, and the two in-place substitutions.
#include "tree_ops.h"
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>
#include "../base/limits.h"
#include "../base/messages.h"
#include "../trees/predefined.h"
#include "../ident/ident.h"
#include "trees.h"

uint64_t tree_ops_writes = 0, tree_ops_edits = 0;
uint8_t tree_ops_watchMark = 1;

int tree_ops_reliedTree = 0, tree_ops_reliedKid = 0;
int tree_ops_appendTree = 0, tree_ops_appendKid = 0;
int tree_ops_indexedTree = 0, tree_ops_indexedKid = 0;

void tree_ops_changed() {
    tree_ops_writes++;
    tree_ops_edits++;
    tree_ops_reliedTree = tree_ops_reliedKid = 0;
    tree_ops_watchMark = tree_ops_watchMark == 255 ? 1 : tree_ops_watchMark + 1;
}

// Parameters of the latest extraction; overwritten by every tree_ops_extract.
static int tree_ops_extract_Xindex = 0, tree_ops_extract_repeatXindex = 0;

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

// Append matches under n to the result chain whose current end is terminator;
// gives the chain's end afterwards. The element a match contributes is n
// itself unless copying is on; below a match copying is always on, since the
// match's subtree is now referenced from the result and must not share
// structure with its own nested matches.
// After each kid the walk goes on from the first chain node from terminator
// on whose element is the empty tree. That is the chain's end, which the
// kid's walk gives, unless an element is the empty tree itself (only when
// extracting the type of the empty tree): then the chain is walked.
int extractWalk(int n, bool mustCopy, int terminator, bool link, bool elementsMayBeEmpty) {
    stackCheck();
    const TreeNode &node = trees[n];
    const uint32_t X = static_cast<uint32_t>(tree_ops_extract_Xindex);
    // X = 0: the type name was never installed, so nothing can carry it (and
    // kinds without a name have kindName 0).
    bool match = X != 0 && ((node.name == X && node.kind <= kindPop) ||
                            (node.kind <= kindUndefined && static_cast<uint32_t>(kindName[node.kind]) == X));
    if (match) {
        // The new end takes over the terminator's two emptyTP cells.
        int N = trees_newNode(kindRepeat, trees[terminator].name, trees[terminator].name, 2, trees[terminator].firstKid);
        int element = mustCopy && !link ? tree_ops_copyTree(n) : n;
        tree_ops_makeTwoKids(terminator, element, N);
        terminator = N;
        mustCopy = true;
    }
    switch (node.kind) {
    case kindChoose:
        return extractWalk(kids[node.firstKid], mustCopy, terminator, link, elementsMayBeEmpty);
    case kindOrder:
    case kindRepeat:
    case kindList:
        for (int i = 0; i < node.count; i++) {
            int end = extractWalk(kids[node.firstKid + i], mustCopy, terminator, link, elementsMayBeEmpty);
            if (!elementsMayBeEmpty) terminator = end;
            else
                while (tree_ops_kid1TP(terminator) != emptyTP) terminator = tree_ops_kid2TP(terminator);
        }
        return terminator;
    default:
        return terminator;
    }
}

// ---------------------------------------------------------------- batch substitution

// Structural hashes that agree with tree_ops_sameTrees(x, y): every empty
// node hashes alike, a leaf by kind and name, a structure by kind, name,
// count and its kids' hashes. Memoised per tree for one batch (stamp).
struct SubtreeHashes {
    uint64_t *hash = nullptr;
    uint32_t *stamp = nullptr;
    uint32_t *depth = nullptr;  // structure nodes on the longest path down
    int size = 0;
    uint32_t generation = 0;
    std::unordered_map<uint32_t, int> countOfName;  // structure name -> its kid count
    bool consistent = true;
    bool literalIsId = false;  // hash literal and id leaves alike
    bool watch = false;        // mark hashed nodes watched (the memo outlives a call)
    std::vector<std::pair<int, int>> work;
    uint64_t epoch = ~uint64_t{0};

    void release() {
        free(hash);
        free(stamp);
        free(depth);
        hash = nullptr;
        stamp = nullptr;
        depth = nullptr;
        size = 0;
    }

    void begin() {
        if (size != maxTrees + 1) {
            release();
            size = maxTrees + 1;
            hash = static_cast<uint64_t *>(calloc(static_cast<size_t>(size), sizeof(uint64_t)));
            stamp = static_cast<uint32_t *>(calloc(static_cast<size_t>(size), sizeof(uint32_t)));
            depth = static_cast<uint32_t *>(calloc(static_cast<size_t>(size), sizeof(uint32_t)));
            generation = 0;
            if (!hash || !stamp || !depth) release();
        }
        if (++generation == 0) {
            for (int i = 0; i < size; i++) stamp[i] = 0;
            generation = 1;
        }
        countOfName.clear();
        consistent = true;
    }

    static uint64_t mix(uint64_t h, uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h * 0xff51afd7ed558ccdULL;
    }
    static bool isStructure(int kind) { return kind <= kindList; }
    static int kidCount(const TreeNode &n) { return n.kind == kindChoose ? 1 : n.count; }

    uint64_t leafHash(const TreeNode &n) const {
        if (n.kind == kindEmpty) return 0x51ed27aULL;
        return mix(literalIsId && n.kind == kindId ? uint64_t{kindLiteral} : uint64_t{n.kind}, n.name);
    }

    // Memos stay good while no tree changes in place.
    void beginUnlessSince(uint64_t writes) {
        if (writes != epoch || size != maxTrees + 1) {
            begin();
            epoch = writes;
        }
    }

    // Hash of t's subtree; nodes reached as kids (not t itself) are also
    // passed to visitKid, which may refuse them (returns false: stop).
    template <typename Visit>
    bool compute(int t, uint64_t &out, Visit visitKid) {
        if (!isStructure(trees[t].kind)) {
            out = leafHash(trees[t]);
            return true;
        }
        work.clear();
        work.emplace_back(t, 0);
        while (!work.empty()) {
            auto &[n, next] = work.back();
            const TreeNode &node = trees[n];
            if (stamp[n] == generation) {
                work.pop_back();
                continue;
            }
            int count = kidCount(node);
            if (next == 0) {
                if (node.firstKid <= 0 && count > 0) return false;
                if (node.kind != kindChoose) {
                    auto [it, fresh] = countOfName.try_emplace(node.name, count);
                    if (!fresh && it->second != count) {
                        consistent = false;
                        return false;
                    }
                }
            }
            if (next < count) {
                int k = kids[node.firstKid + next];
                next++;
                if (k <= 0 || k > maxTrees) return false;
                if (!visitKid(k)) return false;
                if (isStructure(trees[k].kind) && stamp[k] != generation) work.emplace_back(k, 0);
                continue;
            }
            uint64_t h = mix(node.kind, node.name);
            h = mix(h, static_cast<uint64_t>(count));
            uint32_t d = 0;
            for (int i = 0; i < count; i++) {
                int k = kids[node.firstKid + i];
                bool structure = isStructure(trees[k].kind);
                h = mix(h, structure ? hash[k] : leafHash(trees[k]));
                if (structure && depth[k] > d) d = depth[k];
            }
            hash[n] = h;
            depth[n] = d + 1;
            stamp[n] = generation;
            if (watch) {
                tree_ops_watch(n);
                tree_ops_relyOn(n, node.firstKid + count - 1);
            }
            work.pop_back();
        }
        out = hash[t];
        return true;
    }
};

SubtreeHashes subtreeHashes, matchHashes;

// ---------------------------------------------------------------- claims

// One bit per tree and per kid cell: the structure nodes and kid cells that
// belong to the claimed trees.
struct Claims {
    std::vector<uint64_t> treeBits, kidBits;
    bool inUse = false;
    long claimed = 0;  // bits set now

    void fit() {
        size_t t = static_cast<size_t>(maxTrees) / 64 + 1, k = static_cast<size_t>(maxKids) / 64 + 1;
        if (treeBits.size() != t) treeBits.assign(t, 0);
        if (kidBits.size() != k) kidBits.assign(k, 0);
    }
    static bool test(const std::vector<uint64_t> &b, int i) { return b[static_cast<size_t>(i) >> 6] >> (i & 63) & 1; }
    static void set(std::vector<uint64_t> &b, int i) { b[static_cast<size_t>(i) >> 6] |= uint64_t{1} << (i & 63); }
    static void clear(std::vector<uint64_t> &b, int i) { b[static_cast<size_t>(i) >> 6] &= ~(uint64_t{1} << (i & 63)); }

    // The kid cells of structure node n, as searches enter them: one for a
    // choose, count for the others; none for a node without kids.
    static int cellsOf(const TreeNode &n) {
        if (n.kind > kindPop || n.firstKid <= 0) return 0;
        return n.kind == kindChoose ? 1 : n.count > 0 ? n.count : 0;
    }

    // Walk t's structure; claim (on) or release (off) every node and cell.
    // Claiming fails on a node or cell claimed already, or outside the spaces.
    bool walk(int t, bool on) {
        std::vector<int> todo{t};
        while (!todo.empty()) {
            int n = todo.back();
            todo.pop_back();
            if (n <= 0 || n > maxTrees) return false;
            const TreeNode &node = trees[n];
            if (node.kind > kindPop) continue;
            if (on) {
                if (test(treeBits, n)) return false;
                set(treeBits, n);
                claimed++;
            } else if (test(treeBits, n)) {
                clear(treeBits, n);
                claimed--;
            }
            int cells = cellsOf(node);
            if (node.firstKid + cells - 1 > maxKids) return false;
            for (int i = 0; i < cells; i++) {
                int c = node.firstKid + i;
                if (on) {
                    if (test(kidBits, c)) return false;
                    set(kidBits, c);
                    claimed++;
                } else if (test(kidBits, c)) {
                    clear(kidBits, c);
                    claimed--;
                }
                todo.push_back(kids[c]);
            }
        }
        return true;
    }
};

Claims claims;

// ---------------------------------------------------------------- substitution indexes

// A tree that substitutions go into again and again (one per shared unit when
// clones are marked) gets an index of its structure nodes by structural hash,
// so that a substitution visits only the nodes equal to the old tree instead
// of the whole tree. The index is kept up to date by the substitutions
// themselves: a replaced subtree leaves it, the copy put in its place enters
// it, and the nodes above are set apart as stale (their hashes out of date)
// and compared on every search for their name. It is good while nothing
// else changes a tree in place or gives back cells it covers
// (tree_ops_edits), while every node of a name has the same kid count (so
// equal trees have equal hashes, and never nest), and while no node is
// reached twice, within the tree or from another indexed tree (each indexed
// node has one owner). Where any of this fails the plain walk runs.
struct IndexNode {
    uint64_t hash;
    int32_t parent;  // the node whose kid it is; 0 for the root
    int16_t slot;    // which kid
    uint8_t stale;   // something below was replaced: the hash is out of date
    uint32_t owner;  // the index it belongs to
};

struct UnitIndex {
    int root = 0;
    uint32_t id = 0, setup = 0;
    uint64_t edits = ~uint64_t{0};
    // By node name, for the names substitutions have looked for: the nodes of
    // that name by hash (a node whose hash changed stays under the old one too).
    // A node whose hash is out of date (some node below it was replaced) is
    // kept apart, with its name's stale nodes, and compared on every search.
    struct Named {
        std::unordered_map<uint64_t, std::vector<int>> byHash;
        std::vector<int> stale;
    };
    std::unordered_map<uint32_t, Named> byName;

    void note(int n, uint64_t h) {
        auto it = byName.find(trees[n].name);
        if (it != byName.end()) it->second.byHash[h].push_back(n);
    }
    void noteStale(int n) {
        auto it = byName.find(trees[n].name);
        if (it != byName.end()) it->second.stale.push_back(n);
    }

    bool good() const { return id != 0 && edits == tree_ops_edits && setup == trees_setups; }
};

struct UnitIndexes {
    IndexNode *node = nullptr;
    int size = 0;
    uint32_t setup = 0;
    uint32_t nextId = 0;
    UnitIndex slot[2];
    int recent[4] = {0, 0, 0, 0};  // roots of the latest plain substitutions
    int recentNext = 0;
    uint64_t mineEdits = ~uint64_t{0};  // tree_ops_edits after the latest substitution
    int refused = 0;  // a root that could not be indexed, while only substitutions changed trees since
    std::unordered_map<uint32_t, int> countOfName;
    std::vector<std::pair<int, int>> work;

    // The batch substitution's hash, leaves hashed by kind and name as
    // sameTrees compares them.
    static uint64_t mix(uint64_t h, uint64_t v) { return SubtreeHashes::mix(h, v); }
    static bool isStructure(int kind) { return SubtreeHashes::isStructure(kind); }
    static uint64_t leafHash(const TreeNode &n) { return subtreeHashes.leafHash(n); }
    bool fit() {
        if (size == maxTrees + 1 && setup == trees_setups) return true;
        setup = trees_setups;
        for (int &r : recent) r = 0;
        free(node);
        size = maxTrees + 1;
        node = static_cast<IndexNode *>(calloc(static_cast<size_t>(size), sizeof(IndexNode)));
        if (!node) size = 0;
        for (UnitIndex &x : slot) x = UnitIndex{};
        return node != nullptr;
    }
    // Kid count of structure node n as sameTrees compares it; -1 when the
    // node lacks its kids or its name had another count.
    int kidsOf(const TreeNode &n) {
        int k = n.kind == kindChoose ? 1 : n.count;
        if (n.firstKid <= 0 || k <= 0) return -1;
        if (n.kind != kindChoose) {
            auto [it, fresh] = countOfName.try_emplace(n.name, k);
            if (!fresh && it->second != k) return -1;
        }
        return k;
    }
    // Hash of indexed structure node t from its k kids (theirs known).
    uint64_t hashFrom(int t, int k) {
        const TreeNode &n = trees[t];
        uint64_t h = startHash(n);
        for (int i = 0; i < k; i++) {
            int c = kids[n.firstKid + i];
            h = mix(h, isStructure(trees[c].kind) ? node[c].hash : leafHash(trees[c]));
        }
        return h;
    }
    uint64_t startHash(const TreeNode &n) const {
        return mix(mix(n.kind, n.name), n.kind == kindChoose ? 1 : static_cast<uint64_t>(n.count));
    }
    // Hash of a tree that is not indexed; false when its counts disagree.
    bool hashOf(int t, uint64_t &out) {
        if (!isStructure(trees[t].kind)) {
            out = leafHash(trees[t]);
            return true;
        }
        struct Step {
            int t, next;
            uint64_t h;
        };
        std::vector<Step> stack{{t, 0, startHash(trees[t])}};
        for (;;) {
            Step &s = stack.back();
            const TreeNode &n = trees[s.t];
            int k = kidsOf(n);
            if (k < 0) return false;
            if (s.next < k) {
                int c = kids[n.firstKid + s.next++];
                if (isStructure(trees[c].kind)) stack.push_back({c, 0, startHash(trees[c])});
                else s.h = mix(s.h, leafHash(trees[c]));
                continue;
            }
            uint64_t h = s.h;
            stack.pop_back();
            if (stack.empty()) {
                out = h;
                return true;
            }
            stack.back().h = mix(stack.back().h, h);
        }
    }
    // Enter the structure nodes of the tree at t (kid slot of parent) into
    // index x; false when a node is owned already or the counts disagree.
    bool enter(UnitIndex &x, int t, int parent, int slotNo) {
        if (!isStructure(trees[t].kind)) return true;
        work.clear();
        auto own = [&](int n, int p, int s) {
            IndexNode &e = node[n];
            if (e.owner != 0 && owned(e.owner)) return false;
            e = {0, p, static_cast<int16_t>(s), 0, x.id};
            if (n > tree_ops_indexedTree) tree_ops_indexedTree = n;
            return true;
        };
        if (!own(t, parent, slotNo)) return false;
        work.push_back({t, 0});
        while (!work.empty()) {
            auto &[n, i] = work.back();
            const TreeNode &nd = trees[n];
            int k = kidsOf(nd);
            if (k < 0) return false;
            if (i < k) {
                int c = kids[nd.firstKid + i];
                int s = i++;
                if (isStructure(trees[c].kind)) {
                    if (!own(c, n, s)) return false;
                    work.push_back({c, 0});
                }
                continue;
            }
            if (nd.firstKid + k - 1 > tree_ops_indexedKid) tree_ops_indexedKid = nd.firstKid + k - 1;
            node[n].hash = hashFrom(n, k);
            x.note(n, node[n].hash);
            work.pop_back();
        }
        return true;
    }
    // Whether owner id belongs to an index that is good now.
    bool owned(uint32_t id) const {
        for (const UnitIndex &x : slot)
            if (x.id == id && x.good()) return true;
        return false;
    }
    void drop(UnitIndex &x) { x = UnitIndex{}; }
    // Leave every structure node of the tree at t out of its index.
    void leave(int t) {
        std::vector<int> todo{t};
        while (!todo.empty()) {
            int n = todo.back();
            todo.pop_back();
            const TreeNode &nd = trees[n];
            if (!isStructure(nd.kind)) continue;
            node[n].owner = 0;
            int k = nd.kind == kindChoose ? 1 : nd.count;
            for (int i = 0; i < k && nd.firstKid > 0; i++) todo.push_back(kids[nd.firstKid + i]);
        }
    }
    // The index for root, built when root had plain substitutions lately;
    // nullptr for a plain walk.
    UnitIndex *forRoot(int root) {
        if (!fit()) return nullptr;
        bool anyGood = false;
        for (UnitIndex &x : slot) {
            if (x.id != 0 && !x.good()) drop(x);
            anyGood = anyGood || x.id != 0;
            if (x.id != 0 && x.root == root) return &x;
        }
        if (!anyGood) {
            countOfName.clear();
            tree_ops_indexedTree = tree_ops_indexedKid = 0;
        }
        // Built for a root substituted into lately, with nothing but
        // substitutions changing trees since.
        if (tree_ops_edits != mineEdits) refused = 0;
        if (root == refused) return nullptr;
        bool lately = false;
        for (int r : recent) lately = lately || r == root;
        if (!lately || tree_ops_edits != mineEdits) {
            recent[recentNext] = root;
            recentNext = (recentNext + 1) % 4;
            return nullptr;
        }
        UnitIndex &x = slot[0].id == 0 ? slot[0] : slot[1].id == 0 ? slot[1] : slot[0];
        drop(x);
        x.id = ++nextId;
        x.setup = trees_setups;
        x.root = root;
        x.edits = tree_ops_edits;
        if (nextId == 0 || !enter(x, root, 0, 0)) {
            drop(x);
            refused = root;
            return nullptr;
        }
        for (int &r : recent) if (r == root) r = 0;
        return &x;
    }
    // Places sorted as a walk of the tree from its root meets them: by the
    // kid slots on the way down to each. False when the ways down are too
    // long to be worth it (the plain walk is then no slower).
    bool inPreorder(std::vector<std::pair<int32_t *, int>> &places) {
        std::vector<std::pair<std::vector<int16_t>, size_t>> keys(places.size());
        size_t steps = 0;
        for (size_t i = 0; i < places.size(); i++) {
            keys[i].second = i;
            for (int t = places[i].second; node[t].parent != 0; t = node[t].parent) {
                keys[i].first.push_back(node[t].slot);
                if (++steps > (1u << 20)) return false;
            }
            std::reverse(keys[i].first.begin(), keys[i].first.end());
        }
        std::sort(keys.begin(), keys.end());
        std::vector<std::pair<int32_t *, int>> sorted;
        sorted.reserve(places.size());
        for (auto &k : keys) sorted.push_back(places[k.second]);
        places.swap(sorted);
        return true;
    }
    // Substitute by index x into the tree at *cell (x's root); false, having
    // changed nothing, when the index cannot serve.
    bool substitute(UnitIndex &x, int oldTP, int newTP, int32_t *cell) {
        uint64_t h;
        if (!hashOf(oldTP, h)) return false;
        std::vector<std::pair<int32_t *, int>> places;
        uint32_t name = trees[oldTP].name;
        auto named = x.byName.find(name);
        if (named == x.byName.end()) {
            // First search for this name: gather its nodes.
            named = x.byName.emplace(name, UnitIndex::Named{}).first;
            std::vector<int> todo{x.root};
            while (!todo.empty()) {
                int n = todo.back();
                todo.pop_back();
                const TreeNode &nd = trees[n];
                if (!isStructure(nd.kind)) continue;
                if (node[n].owner != x.id) return false;
                if (nd.name == name) {
                    if (node[n].stale) named->second.stale.push_back(n);
                    else named->second.byHash[node[n].hash].push_back(n);
                }
                int k = nd.kind == kindChoose ? 1 : nd.count;
                for (int i = k - 1; i >= 0; i--) todo.push_back(kids[nd.firstKid + i]);
            }
        }
        // Too many stale nodes to compare each time: build the index anew.
        if (named->second.stale.size() > 4096) return false;
        // A node is listed once: under its hash while that is current, then
        // among the stale.
        auto consider = [&](int t, bool stale) {
            const IndexNode &e = node[t];
            if (e.owner != x.id || (e.stale != 0) != stale || (!stale && e.hash != h)) return true;
            int32_t *c = e.parent == 0 ? cell : &kids[trees[e.parent].firstKid + e.slot];
            if (*c != t) return false;
            if (tree_ops_sameTrees(t, oldTP)) places.push_back({c, t});
            return true;
        };
        auto found = named->second.byHash.find(h);
        if (found != named->second.byHash.end())
            for (int t : found->second)
                if (!consider(t, false)) return false;
        for (int t : named->second.stale)
            if (!consider(t, true)) return false;
        if (places.empty()) return true;
        // Once garbage recovery has begun, where a copy lands depends on the
        // copies made before it: make them in the plain walk's order.
        if (allocationStrategy != 0 && places.size() > 1 && !inPreorder(places)) return false;
        uint64_t before = x.edits;
        x.edits = ~uint64_t{0};  // untrusted until done
        bool kept = true;
        for (auto &[c, t] : places) {
            int parent = node[t].parent, s = node[t].slot;
            if (kept) leave(t);
            tree_ops_copyTree(newTP, *c);
            if (!kept) continue;
            // A copy the index cannot take: the places left are replaced all
            // the same, and the index is given up.
            kept = enter(x, *c, parent, s);
            if (!kept) continue;
            if (parent == 0) x.root = *c;
            // The nodes above are out of date now (those above a stale one are already).
            for (int p = parent; p != 0 && !node[p].stale; p = node[p].parent) {
                node[p].stale = 1;
                x.noteStale(p);
            }
        }
        if (kept) x.edits = before;
        else drop(x);
        return true;
    }
};

UnitIndexes unitIndexes;

}  // namespace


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
int tree_ops_extract(const char *typeName, int t, bool mustCopy, bool link) {
    tree_ops_extract_Xindex = ident_lookup(typeName);
    tree_ops_extract_repeatXindex = ident_lookup((std::string("repeat_0_") + typeName).c_str());
    int R = newTree();
    TreeNode &r = trees[R];
    r.kind = kindRepeat;
    r.reserved = 0;
    r.name = r.rawName = static_cast<uint32_t>(tree_ops_extract_repeatXindex);
    tree_ops_makeTwoKids(R, emptyTP, emptyTP);
    extractWalk(t, mustCopy, R, link, static_cast<uint32_t>(kindName[kindEmpty]) == static_cast<uint32_t>(tree_ops_extract_Xindex));
    return R;
}

// Replaces in *cell every subtree equal to oldTP by its own copy of newTP.
// A replaced subtree is not searched further. A tree substituted into again
// and again is searched through its index; otherwise the walk is iterative
// and tests leaves where it finds them.
void tree_ops_substitute(int oldTP, int newTP, int32_t *cell) {
    if (SubtreeHashes::isStructure(trees[oldTP].kind)) {
        UnitIndexes &I = unitIndexes;
        UnitIndex *x = I.forRoot(*cell);
        if (x) {
            // The other index stays good: only nodes of x's tree change.
            UnitIndex *other = x == &I.slot[0] ? &I.slot[1] : &I.slot[0];
            bool otherGood = other->good();
            tree_ops_changed();
            x->edits = tree_ops_edits;
            if (otherGood) other->edits = tree_ops_edits;
            if (I.substitute(*x, oldTP, newTP, cell)) {
                I.mineEdits = tree_ops_edits;
                return;
            }
            I.drop(*x);
            if (otherGood) I.drop(*other);
        }
    }
    tree_ops_changed();
    unitIndexes.mineEdits = tree_ops_edits;  // the walk below changes nothing more that counts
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
    tree_ops_changed();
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

// The pairs (olds[i], news[i]) substituted into *cell one after the other, as
// tree_ops_substitute does for each pair in turn, in one walk. This holds when
// no old or new tree has, below its root, a structure node named like the
// root of any old or new tree: then the places where olds occur never nest,
// a replacement never makes an enclosing node equal to an old, and the copy
// of new i put somewhere is replaced again at the first later pair whose old
// equals it. Each place receives the copy of the last new in that chain.
// Gives false, having changed nothing, when the batch is outside that case.
bool tree_ops_substituteEach(const std::vector<int> &olds, const std::vector<int> &news, int32_t *cell) {
    SubtreeHashes &H = subtreeHashes;
    size_t m = olds.size();
    if (m != news.size() || m == 0) return false;
    for (size_t i = 0; i < m; i++)
        if (!SubtreeHashes::isStructure(trees[olds[i]].kind) || !SubtreeHashes::isStructure(trees[news[i]].kind))
            return false;
    H.begin();
    if (!H.size) return false;
    std::unordered_map<uint32_t, bool> rootNames;  // name -> some old has it
    for (size_t i = 0; i < m; i++) {
        rootNames[trees[olds[i]].name] = true;
        rootNames.emplace(trees[news[i]].name, false);
    }
    auto belowRootsClear = [&](int k) {
        return !SubtreeHashes::isStructure(trees[k].kind) || rootNames.find(trees[k].name) == rootNames.end();
    };
    std::unordered_map<uint64_t, std::vector<int>> oldsByHash;  // pair numbers, ascending
    std::vector<uint64_t> newHash(m);
    for (size_t i = 0; i < m; i++) {
        uint64_t h;
        if (!H.compute(olds[i], h, belowRootsClear)) return false;
        oldsByHash[h].push_back(static_cast<int>(i));
        if (!H.compute(news[i], newHash[i], belowRootsClear)) return false;
    }
    // The first pair from `from` on whose old equals t (a structure node), or -1.
    auto firstOld = [&](int t, uint64_t h, size_t from) {
        auto found = oldsByHash.find(h);
        if (found == oldsByHash.end()) return -1;
        const std::vector<int> &same = found->second;
        for (auto it = std::lower_bound(same.begin(), same.end(), static_cast<int>(from)); it != same.end(); ++it)
            if (tree_ops_sameTrees(t, olds[*it])) return *it;
        return -1;
    };
    // last[i]: the pair whose new a place ends with once pair i replaced it.
    std::vector<int> last(m);
    for (size_t i = m; i-- > 0;) {
        int next = firstOld(news[i], newHash[i], i + 1);
        last[i] = next < 0 ? static_cast<int>(i) : last[next];
    }
    // Find the places in preorder, as the pairwise walks visit them.
    std::vector<std::pair<int32_t *, int>> places;
    std::vector<int32_t *> todo;
    todo.push_back(cell);
    auto noCheck = [](int) { return true; };
    while (!todo.empty()) {
        int32_t *c = todo.back();
        todo.pop_back();
        int t = *c;
        if (t <= 0 || t > maxTrees) return false;
        const TreeNode &node = trees[t];
        if (!SubtreeHashes::isStructure(node.kind)) continue;
        auto named = rootNames.find(node.name);
        if (named != rootNames.end() && named->second) {
            uint64_t h;
            if (!H.compute(t, h, noCheck)) return false;
            int i = firstOld(t, h, 0);
            if (i >= 0) {
                places.emplace_back(c, last[i]);
                continue;
            }
        }
        if (node.firstKid <= 0) {
            if (node.kind == kindChoose || node.count > 0) return false;
            continue;
        }
        if (node.kind == kindRepeat || node.kind == kindList) {
            // A chain: its rest is a node of the same kind and name, or empty.
            int rest = node.count == 2 ? kids[node.firstKid + 1] : -1;
            if (rest <= 0 || rest > maxTrees) return false;
            const TreeNode &r = trees[rest];
            if (r.kind != kindEmpty && (r.kind != node.kind || r.name != node.name)) return false;
        }
        for (int i = SubtreeHashes::kidCount(node) - 1; i >= 0; i--) todo.push_back(&kids[node.firstKid + i]);
    }
    tree_ops_changed();
    for (auto &[c, i] : places) tree_ops_copyTree(news[i], *c);
    return true;
}

bool tree_ops_beginClaims() {
    if (claims.inUse) return false;
    claims.fit();
    claims.inUse = true;
    return true;
}

bool tree_ops_claimTree(int t) { return claims.walk(t, true); }

void tree_ops_releaseTree(int t) { claims.walk(t, false); }

void tree_ops_endClaims(bool clean, int root) {
    if (!clean && root && claims.claimed < 4096) claims.walk(root, false);  // cheaper than clearing all
    if (!clean && claims.claimed != 0) {
        std::fill(claims.treeBits.begin(), claims.treeBits.end(), 0);
        std::fill(claims.kidBits.begin(), claims.kidBits.end(), 0);
    }
    claims.claimed = 0;
    claims.inUse = false;
}

bool tree_ops_matchHash(int t, uint64_t &hash, int &depth, bool asPattern) {
    SubtreeHashes &H = matchHashes;
    H.literalIsId = true;
    H.watch = true;
    H.beginUnlessSince(tree_ops_writes);
    if (!H.size || t <= 0 || t > maxTrees) return false;
    auto plain = [asPattern](int k) { return !asPattern || trees[k].kind < kindFirstTime; };
    if (!plain(t) || !H.compute(t, hash, plain)) return false;
    depth = SubtreeHashes::isStructure(trees[t].kind) ? static_cast<int>(H.depth[t]) : 0;
    return true;
}
