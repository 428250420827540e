// Rule application, pattern search and matching, replacement with garbage
// recovery, and rule parts: the transformer's entry points.
#pragma once
#include <cstdint>
#include "rules.h"

// Rule application.
void transformer_applyMainRule(int scope, int &result);
void transformer_applyRules(int firstCall, Frame &callerFrame, int32_t *scope, bool &anySucceeded, bool &allSucceeded);
void transformer_applyRule(int rule, Frame &frame, int scope, int &result, bool &succeeded);
[[noreturn]] void transformer_calldepth_error(uint32_t callerName, uint32_t calleeName);

// Discard on failure: give back what an attempt allocated (linear strategy,
// frame not exported).
struct TransformCounts {
    int trees, kids;
};
TransformCounts transformer_saveCounts();
void transformer_discard(const TransformCounts &c, const Frame &frame);

// Pattern search and matching.
bool transformer_matchTreeToPattern(int pattern, int tree, Frame &frame);
bool transformer_searchTreeForPattern(Rule &rule, int scope, int32_t *&cell, Frame &frame);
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

// Built-in and external functions.
void transformer_applyPredefinedFunction(int rule, Frame &frame, int scope, int &result, bool &succeeded);
void transformer_applyExternalRule(int rule, Frame &frame, int scope, int &result, bool &succeeded);
