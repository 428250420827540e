// Rule application, pattern search and matching, replacement with garbage
// recovery, and rule parts: the transformer's entry points.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "rules.h"
#include "../base/limits.h"
#include "../trees/trees.h"

// Rule application.
void transformer_applyMainRule(int scope, int &result);
void transformer_applyRules(int firstCall, Frame &callerFrame, int32_t *scope, bool &anySucceeded, bool &allSucceeded);
void transformer_applyRule(int rule, Frame &frame, int scope, int &result, bool &succeeded);
// The context of a message about a rule: rule/function 'name'.
std::string transformer_ruleContext(uint32_t ruleName);
[[noreturn]] void transformer_calldepth_error(uint32_t callerName, uint32_t calleeName);

// Discard on failure: give back what an attempt allocated (linear strategy,
// frame not exported).
struct TransformCounts {
    int trees, kids;
};
TransformCounts transformer_saveCounts();
void transformer_discard(const TransformCounts &c, const Frame &frame);

// Visit every leaf-level node of a compiled rule text (variables, expressions,
// tokens) below t, descending its sequences, chains and chosen alternatives;
// stops early and gives false when visit gives false.
template <class Visit>
bool transformer_walkRuleText(int t, Visit visit) {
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
        default:
            if (!visit(node)) return false;
        }
    }
    return true;
}

// Pattern search and matching.
bool transformer_matchTreeToPattern(int pattern, int tree, Frame &frame);
bool transformer_searchTreeForPattern(Rule &rule, int scope, int32_t *&cell, Frame &frame);
// A preorder search that can go on after a replacement at its match: the
// path from the scope to the current node (nullptr cell: the scope itself).
// A search started again from the scope would test again every node before
// the current one; what those tests add to the copy statistics is kept, so
// that going on can add it as well: passed, for the nodes before the current
// one that are not its ancestors; each ancestor's own share and passed as it
// was on entering the ancestor.
// The entered ancestors lie in one stack shared by all paths: the path of a
// rule applied while another one's search stands still lies above it and
// ends before that search goes on. A path is made and ended in one scope.
struct transformer_SearchPath {
    struct Counts {
        long copies = 0, noncopies = 0;
    };
    struct Entered {
        int32_t *cell;
        int cur, last;  // the kid cell visited now and the last one
        bool choose;
        Counts own, passedBefore;
    };
    transformer_SearchPath();
    ~transformer_SearchPath();
    transformer_SearchPath(const transformer_SearchPath &) = delete;
    transformer_SearchPath &operator=(const transformer_SearchPath &) = delete;
    size_t base, top;  // entered ancestors: entries base..top-1 of the stack
    transformer_SearchPath *outer;
    int32_t *cell = nullptr;
    Counts passed;
};
extern transformer_SearchPath::Entered *transformer_pathStack;
extern size_t transformer_pathCapacity;
// Room for one more entry above the innermost path (grows the stack when full).
void transformer_growPathStack();
bool transformer_searchFromRoot(Rule &rule, int scope, transformer_SearchPath &path, Frame &frame);
bool transformer_searchAfterReplacement(Rule &rule, int scope, transformer_SearchPath &path, Frame &frame);
bool transformer_searchTreeForDeconstructPattern(int pattern, int subject, Frame &frame, uint32_t skipType,
                                                 bool skipRepeat);

// Replacement and garbage recovery.
void transformer_makeReplacement(int replacement, int32_t *slot, Frame &frame);
void transformer_resolveReplacementExpressions(int32_t *slot, Frame &frame);
void transformer_recoverGarbage();
void transformer_checkSufficientParseSpace();

// Rule parts.
void transformer_processParts(uint32_t ruleName, int count, RulePart *parts, Frame &frame, bool &ok);
bool transformer_testCondition(int conditionTree, Frame &frame, bool all);

// Extractions (^) that may link the subtrees they extract instead of copying
// them: found once per run (with the unread exports below); asked by call node.
void transformer_findLinkableExtractions();
bool transformer_extractionMayLink(int call);
extern bool transformer_linkExtraction;  // set for the ^ call being applied
// Exports whose value nothing reads (no rule imports the global, the rule
// mentions the local nowhere else, the text calls no rule): they may share
// the bound trees instead of copying them. Asked by replacement tree.
bool transformer_exportUnread(int replacement);
extern bool transformer_shareBindings;  // set while such an export is built

// Built-in and external functions.
void transformer_applyPredefinedFunction(int rule, Frame &frame, int scope, int &result, bool &succeeded);
void transformer_applyExternalRule(int rule, Frame &frame, int scope, int &result, bool &succeeded);
