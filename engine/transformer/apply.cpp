// Rule application: the main rule with its globals, runs of rule calls with
// frames, arguments and `each`, dispatch by rule kind and the three strategies.
#include <cstdio>
#include <string>
#include <vector>
#include "transform.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/limits.h"
#include "../trees/predefined.h"
#include "../base/runtime.h"
#include "../parser/parser.h"
#include "../ident/ident.h"
#include "../scanner/tokenizer.h"
#include "../trees/tree_ops.h"
#include "../trees/trees.h"
#include "rules.h"

// Set from the call about to run and cleared after it, so it describes one call at a time.
// appendExtracted reads it to choose a linked list, which may be the list of the previous
// extraction, over a newly extracted one.
bool transformer_linkExtraction = false;
bool transformer_shareBindings = false;

// Marks the present tops of the tree and kid spaces. What is built after the mark lies above it,
// so transformer_discard can drop it by lowering the two counts.
TransformCounts transformer_saveCounts() { return {treeCount, kidCount}; }

// Gives back what was built since c by resetting the tops, without visiting a tree. Call it only
// when nothing kept refers to cells above c. An exported frame keeps its cells, and applyOnce
// hands that flag on to the caller so that the caller's discards hold back too.
void transformer_discard(const TransformCounts &c, const Frame &frame) {
    if (allocationStrategy == 0 && !frame.exported) {
        tree_ops_countsReset(c.trees, c.kids);  // the cells above will be reused
        treeCount = c.trees;
        kidCount = c.kids;
    }
}

std::string transformer_ruleContext(uint32_t ruleName) { return "rule/function '" + std::string(identName(ruleName)) + "'"; }

namespace {

std::string ruleContext() { return transformer_ruleContext(transformer_applyingRuleName); }

// The same identifier serves as name and raw name. A string literal must come with its quotes in
// text, as the callers here supply them, because evaluating one drops its first and last
// character.
int newLeaf(int kind, const std::string &text) {
    int id = ident_install(text, kind);
    return trees_newNode(kind, static_cast<uint32_t>(id), static_cast<uint32_t>(id), 0, 0);
}

// Global 1: the program arguments parsed as a sequence of string literals.
int parseProgramArguments() {
    // The token table is refilled from its first entry, so the tokens of the last scan are lost.
    // This must not run while those are still to be parsed.
    lastTokenHandle = 0;
    for (int i = 1; i <= nprogArgs; i++) {
        int id = ident_install(progArgs[i], kindStringlit);
        ++lastTokenHandle;
        inputTokens[lastTokenHandle] = inputTokenRaw[lastTokenHandle] = static_cast<uint32_t>(id);
        inputTokenKind[lastTokenHandle] = kindStringlit;
        inputTokenLineNum[lastTokenHandle] = maxLines + 1;
    }
    // A token of kind empty closes the list. With no program arguments it is the sole entry.
    ++lastTokenHandle;
    inputTokens[lastTokenHandle] = inputTokenRaw[lastTokenHandle] = static_cast<uint32_t>(empty_T);
    inputTokenKind[lastTokenHandle] = kindEmpty;
    inputTokenLineNum[lastTokenHandle] = maxLines + 1;
    parser_initializeParse("command line arguments", false);
    // When the symbol is not found, or the parse yields no tree, the result is 0 and the global is
    // left unbound.
    int pos = lookupSymbol(ident_lookup("repeat_0_stringlit"));
    int tree = 0;
    if (pos > 0) parser_parse(symbolTable[pos], tree);
    return tree ? tree_ops_copyTree(tree) : 0;
}

// Locals are left as they are, and frames are reused by call depth, so the caller must fill or
// zero them before the rule runs. The exported flag is reset later, in transformer_applyRule.
void setUpFrame(Frame &f, int depth, int rule, int scope) {
    f.depth = depth;
    f.rule = &rules[rule];
    f.ruleName = rules[rule].name;
    f.scope = scope;
    f.replacementTree = 0;
    f.resultTree = 0;
}

// c was taken on entry, so the figures are net growth: trees that the rule built and then
// discarded do not show. The indent matches the entering line because the call depth is the same
// at both points.
void traceExit(const Rule &r, bool ok, const TransformCounts &c) {
    std::string line(static_cast<size_t>(transformer_callDepth > 0 ? transformer_callDepth - 1 : 0), ' ');
    line += "Exiting rule " + std::string(identName(r.name)) + (ok ? " (succeeded) " : " (failed) ");
    if (options[verbose])
        line += "- " + std::to_string(static_cast<uint32_t>(treeCount - c.trees)) + " trees, " +
                std::to_string(static_cast<uint32_t>(kidCount - c.kids)) + " kids";
    fprintf(stderr, "%s\n", line.c_str());
}

// Replace at the found cell, or at the root (cell null) of result.
void replaceAt(Rule &r, int32_t *cell, int &result, Frame &frame) {
    // A cell lies inside an existing tree, so the edit in place is reported before it is made. A
    // replacement at the root touches no parent; it changes the caller's result, which
    // frame.resultTree must then follow.
    if (cell) {
        tree_ops_changed();
        transformer_makeReplacement(r.replacement, cell, frame);
    } else {
        transformer_makeReplacement(r.replacement, &result, frame);
        frame.resultTree = result;
    }
}

// Built-ins that compute a fresh result from their scope and arguments, with
// no effect beyond new identifiers: the same call gives the same result.
bool pureBuiltin(int R) {
    // Built-in rule numbers are also indexes into builtinTable, from 1 to builtinCount. The range
    // test has to come first, since it guards both lookups.
    if (R < 1 || R > builtinCount || rules[R].kind != ruleKindBuiltin) return false;
    return builtinTable[R].isPure;
}

// Calls lie in consecutive kid cells ended by a zero cell, and the name of a call node is its rule
// number. An empty run counts as pure.
bool pureCalls(int firstCall) {
    for (int c = firstCall; c > 0 && c <= maxKids && kids[c] > 0; c++)
        if (!pureBuiltin(static_cast<int>(trees[kids[c]].name))) return false;
    return true;
}

// Every rule call in replacement tree t is to a pure built-in.
bool pureReplacement(int t) {
    return transformer_walkRuleText(t, [](const TreeNode &node) {
        // Calls hang from expression nodes alone; one without a first kid calls nothing and
        // passes.
        bool expression = node.kind == kindExpression || node.kind == kindLastExpression;
        return !expression || node.firstKid == 0 || pureCalls(node.firstKid);
    });
}

// Whether a rule's search may go on after each replacement instead of
// starting again from the scope: whether a node passes or fails depends on
// its own subtree alone and testing it changes nothing. So: no formals and no
// parts before the pattern, parts after it that only construct, test and
// assert with pure built-ins, a replacement that calls pure built-ins only, a
// plain preorder search, and no tracing.
bool resumableRule(const Rule &r) {
    if (r.kind != ruleKindRule || r.nFormals != 0 || r.nPreParts != 0 || r.replacement == 0) return false;
    if (r.skipType != 0 && r.skipRepeat) return false;
    if (options[traceRules] || options[traceApply]) return false;
    // Such a pattern stands for the value of a local, as applyRuleOnePass resolves it, so a match
    // would not depend on the node's subtree alone.
    if (trees[r.pattern].kind == kindSubsequentUse) return false;
    for (int i = 1; i <= r.nPostParts; i++) {
        const RulePart &p = r.postParts[i];
        switch (p.kind) {
        case partConstruct:
            if (!pureReplacement(p.replacement)) return false;
            break;
        case partWhere:
        case partAssert:
            if (!pureCalls(trees[p.replacement].firstKid)) return false;
            break;
        // Part kinds not named above refuse the shortcut. A new kind therefore gets the search
        // that starts again from the scope until it is shown to meet the conditions.
        default:
            return false;
        }
    }
    return pureReplacement(r.replacement);
}

// applyRuleWhileMatch for a resumable rule. Once the first search from the
// scope has found a match, the scope is checked to share no structure; then
// it stays a tree, since a replacement only puts parts of the replaced
// subtree and fresh nodes in its place (checked after each one: when it does
// not hold, the searches start from the scope again, as they do when the
// scope shares structure).
void applyRuleWhileMatchResuming(Rule &r, Frame &frame, int &result, bool &succeeded, const TransformCounts &c) {
    transformer_SearchPath path;
    // Without a match the result is still the scope, and whatever the search built can go.
    if (!transformer_searchFromRoot(r, result, path, frame)) {
        transformer_discard(c, frame);
        return;
    }
    succeeded = true;
    // Claims end here, also when a fatal report or an abort leaves early.
    struct ClaimsEnd {
        bool claimed = false;
        ~ClaimsEnd() {
            if (claimed) tree_ops_endClaims(false);
        }
    } claims;
    // If claiming cannot begin, or the scope turns out to share structure, claimed stays false and
    // the loop below searches from the root after each replacement.
    if (tree_ops_beginClaims()) {
        claims.claimed = tree_ops_claimTree(result);
        if (!claims.claimed) tree_ops_endClaims(false);
    }
    for (bool found = true; found;) {
        int32_t *cell = path.cell;
        // The old subtree gives up its claims before it is replaced. Parts of it may return in the
        // new subtree, which is claimed next, and would otherwise be taken for shared structure.
        if (claims.claimed) tree_ops_releaseTree(cell ? *cell : result);
        replaceAt(r, cell, result, frame);
        // The cell now holds the new subtree. If claiming it fails, claims end for the rest of
        // this application and the loop goes on with full searches.
        if (claims.claimed && !tree_ops_claimTree(cell ? *cell : result)) {
            claims.claimed = false;
            tree_ops_endClaims(false);
        }
        found = claims.claimed ? transformer_searchAfterReplacement(r, result, path, frame)
                               : transformer_searchFromRoot(r, result, path, frame);
    }
    if (claims.claimed) {
        // Cleared first so that the destructor does not end the claims a second time.
        claims.claimed = false;
        tree_ops_endClaims(false, result);
    }
}

// The rule's parts before its pattern; when one fails, what they made is
// discarded back to c and the rule fails.
bool preParts(Rule &r, Frame &frame, const TransformCounts &c) {
    // The parts run once per application, so their bindings serve all later matches of the same
    // application.
    if (r.nPreParts == 0) return true;
    bool ok;
    transformer_processParts(r.name, r.nPreParts, r.preParts, frame, ok);
    if (!ok) transformer_discard(c, frame);
    return ok;
}

// Searches and replaces until a search finds nothing. A replacement that contains the pattern is
// therefore matched again. The rule succeeds if at least one search did, even though the last one
// fails.
void applyRuleWhileMatch(Rule &r, Frame &frame, int scope, int &result, bool &succeeded) {
    result = scope;
    succeeded = false;
    // Taken before the parts ahead of the pattern run, so a failure discards their trees as well.
    TransformCounts c = transformer_saveCounts();
    if (resumableRule(r)) {
        applyRuleWhileMatchResuming(r, frame, result, succeeded, c);
        return;
    }
    if (!preParts(r, frame, c)) return;
    for (bool first = true;; first = false) {
        int32_t *cell = nullptr;
        if (!transformer_searchTreeForPattern(r, result, cell, frame)) {
            // After a first replacement the result itself holds cells above c, so a later failing
            // search must not discard them.
            if (first) transformer_discard(c, frame);
            return;
        }
        succeeded = true;
        // A match-only rule is answered by its first match. The scope stays unchanged, so another
        // round would find the same match without end.
        if (r.replacement == 0) {
            transformer_discard(c, frame);
            return;
        }
        replaceAt(r, cell, result, frame);
    }
}

// A starred function looks for the pattern within the scope, while an unstarred one must match the
// scope as a whole. In the second case cell stays null, so replaceAt replaces the root.
void applyRuleOnceOnly(Rule &r, Frame &frame, int scope, int &result, bool &succeeded) {
    result = scope;
    succeeded = false;
    TransformCounts c = transformer_saveCounts();
    if (!preParts(r, frame, c)) return;
    int32_t *cell = nullptr;
    if (r.starred) {
        succeeded = transformer_searchTreeForPattern(r, result, cell, frame);
    } else {
        succeeded = transformer_matchTreeToPattern(r.pattern, scope, frame);
        if (succeeded && r.nPostParts > 0) transformer_processParts(r.name, r.nPostParts, r.postParts, frame, succeeded);
    }
    // Result still equals scope here, so a failed or match-only function leaves the scope as it
    // was.
    if (!succeeded || r.replacement == 0) {
        transformer_discard(c, frame);
        return;
    }
    replaceAt(r, cell, result, frame);
}

// One preorder walk with an explicit stack. After a replacement the walk goes on into the kids of
// the new subtree; the new node itself is not tested again, but matches below it are.
void applyRuleOnePass(Rule &r, Frame &frame, int scope, int &result, bool &succeeded) {
    result = scope;
    succeeded = false;
    if (r.nPreParts > 0 && !preParts(r, frame, transformer_saveCounts())) return;
    int P = r.pattern;
    // Resolved after the parts before the pattern, since those may bind the local that holds it.
    if (trees[P].kind == kindSubsequentUse) P = frame.locals[trees[P].count];
    // The search stack is shared with enclosing searches. Entries up to base belong to them, and
    // the walk is over when it comes back down to base.
    int base = transformer_searchTop, top = base;
    int32_t *cell = nullptr;
    int node = result;
    int *stack = transformer_searchStack;
    for (;;) {
        // Comparing kinds first spares most nodes the full match. A first-time pattern can bind
        // nodes of different kinds, so it skips that test.
        if ((trees[node].kind == trees[P].kind || trees[P].kind == kindFirstTime) &&
            transformer_matchTreeToPattern(P, node, frame)) {
            bool ok = true;
            TransformCounts c = transformer_saveCounts();
            if (r.nPostParts > 0) {
                // Rules called from the parts run searches of their own on the same stack. Raising
                // the shared top keeps them off this walk's entries; the replacement below needs
                // the same.
                transformer_searchTop = top;
                transformer_processParts(r.name, r.nPostParts, r.postParts, frame, ok);
            }
            if (ok && r.replacement == 0) {
                // A match-only rule never changes its scope and keeps nothing it built.
                succeeded = true;
                transformer_discard(c, frame);
            } else if (ok) {
                succeeded = true;
                transformer_searchTop = top;
                if (cell) {
                    tree_ops_changed();
                    transformer_makeReplacement(r.replacement, cell, frame);
                    // The cell now holds another tree, so node is read again before its kids are
                    // visited.
                    node = *cell;
                } else {
                    transformer_makeReplacement(r.replacement, &result, frame);
                    node = result;
                    frame.resultTree = result;
                }
            } else {
                transformer_discard(c, frame);
            }
        }
        const TreeNode &n = trees[node];
        // These nodes have nothing to descend into. A node of the skipped type has been tested
        // itself, but its kids are passed over. A choose node is exempt from the count test
        // because it has one kid whatever its count says.
        if (n.kind > kindPop || (r.skipType != 0 && n.name == r.skipType) || (n.kind != kindChoose && n.count <= 0)) {
            for (;;) {
                if (top == base) {
                    transformer_searchTop = base;
                    return;
                }
                // Each entry holds the current and the last kid cell. Three kids at cells 40 to 42
                // push (40, 42); the walk steps to 41 and 42, then 42 < 42 fails and the entry is
                // popped.
                if (stack[2 * top] < stack[2 * top + 1]) {
                    cell = &kids[++stack[2 * top]];
                    break;
                }
                top--;
            }
        } else if (n.kind == kindChoose) {
            // A single kid leaves no sibling to come back to, so nothing is pushed.
            cell = &kids[n.firstKid];
        } else {
            if (top >= transformer_maxSearchDepth)
                error(ruleContext(), "One pass rule failed to terminate (probable cause: part of replacement matches pattern)",
                      20, 509);
            top++;
            stack[2 * top] = n.firstKid;
            stack[2 * top + 1] = n.firstKid + n.count - 1;
            cell = &kids[n.firstKid];
        }
        node = *cell;
    }
}

// One application of rule R in frame F to *scope.
void applyOnce(int R, Frame &F, Frame &caller, int32_t *scope, bool &any, bool &all) {
    // transformer_applyRule sets result to the scope before dispatch, so storing it back is right
    // for a failed rule too.
    int result = 0;
    bool ok = false;
    transformer_applyRule(R, F, *scope, result, ok);
    *scope = result;
    any = any || ok;
    all = all && ok;
    caller.exported = caller.exported || F.exported;
}

// Covers an unbound local, a node without kids, and the end node, whose first kid is emptyTP.
inline bool atSequenceEnd(int s) { return s == 0 || trees[s].firstKid <= 0 || kids[trees[s].firstKid] == emptyTP; }

// [$ each Olds each News]: the substitution of every pair in turn, done in one
// walk of the scope when the pairs cannot interact (tree_ops_substituteEach),
// leaving the same names behind as the calls one by one would.
bool substituteEachAtOnce(int R, Frame &F, int32_t *scope, bool &any) {
    // Tracing reports single calls, so it rules out the combined walk.
    if (R != substituteRule || rules[R].kind != ruleKindBuiltin || options[traceRules] || options[traceApply]) return false;
    std::vector<int> olds, news;
    // Pairs stop at the shorter sequence: three olds with two news give two pairs, as in the loop
    // that takes them one by one.
    for (int s1 = F.locals[1], s2 = F.locals[2]; !atSequenceEnd(s1) && !atSequenceEnd(s2);
         s1 = kids[trees[s1].firstKid + 1], s2 = kids[trees[s2].firstKid + 1]) {
        olds.push_back(kids[trees[s1].firstKid]);
        news.push_back(kids[trees[s2].firstKid]);
    }
    if (olds.size() < 2) return false;
    // The combined walk bypasses transformer_applyRule, which would have made this check.
    stackCheck();
    if (!tree_ops_substituteEach(olds, news, scope)) return false;
    // The names as the second and later calls leave them.
    transformer_callingRuleName = transformer_applyingRuleName = rules[R].name;
    // The flag for all calls needs no change, since the substitution built-in reports success
    // whether or not it replaced something.
    any = true;
    return true;
}

}  // namespace

void transformer_calldepth_error(uint32_t callerName, uint32_t calleeName) {
    error(transformer_ruleContext(callerName),
          "Maximum call depth (" + std::to_string(maxCallDepth) + ") exceeded when calling rule/function '" +
              identName(calleeName) + "' (Probable cause: infinite recursion)",
          21, 502);
    zol_abort(abortFatal);
}

// Runs the calls from left to right, each taking the result of the one before as its scope through
// *scope. With no calls the scope is unchanged, any is false and all is true.
void transformer_applyRules(int firstCall, Frame &caller, int32_t *scope, bool &any, bool &all) {
    uint32_t saved = transformer_applyingRuleName;
    any = false;
    all = true;
    for (int cellIndex = firstCall; cellIndex > 0 && cellIndex <= maxKids && kids[cellIndex] > 0; cellIndex++) {
        int call = kids[cellIndex];
        int R = static_cast<int>(trees[call].name);
        Rule &rule = rules[R];
        // Checked before the depth grows, so the frame index stays within maxCallDepth.
        if (transformer_callDepth >= maxCallDepth) transformer_calldepth_error(transformer_applyingRuleName, rule.name);
        transformer_callDepth++;
        Frame &F = transformer_callEnvironment[transformer_callDepth];
        setUpFrame(F, transformer_callDepth, R, *scope);
        int each = 0;
        int args = trees[call].firstKid;
        for (int i = 1; i <= rule.nFormals; i++) {
            int A = kids[args + i - 1];
            // A variable argument passes the caller's binding, with count as the index of the
            // local; other arguments pass their own tree. A nonzero first kid on a variable marks
            // `each`, and the first one so marked is remembered.
            bool variable = trees[A].kind == kindSubsequentUse;
            if (variable) {
                F.locals[i] = caller.locals[trees[A].count];
                if (trees[A].firstKid != 0 && each == 0) each = i;
            } else {
                F.locals[i] = A;
            }
            // The append built-in links an argument directly into its scope when this count is 1
            // and copies it when it is larger, so a variable used elsewhere keeps its own tree.
            if (i == 1)
                F.firstArgRefCount = variable
                                         ? static_cast<int16_t>(caller.rule->localVars[trees[A].count].refCount & 0xFFFF)
                                         : 1;
        }
        // The frame may hold bindings from an earlier call at this depth.
        for (int i = rule.nFormals + 1; i <= rule.nLocals; i++) F.locals[i] = 0;
        transformer_linkExtraction = transformer_extractionMayLink(call);
        if (each == 0) {
            applyOnce(R, F, caller, scope, any, all);
        } else if (each == rule.nFormals) {
            for (int s = F.locals[each]; !atSequenceEnd(s); s = kids[trees[s].firstKid + 1]) {
                // The previous round moved the scope on and may have set a replacement, so both
                // are renewed. The sequence position lives in s because the formal's slot is
                // overwritten with the element.
                F.scope = *scope;
                F.replacementTree = 0;
                F.locals[each] = kids[trees[s].firstKid];
                applyOnce(R, F, caller, scope, any, all);
            }
        } else if (each + 1 == rule.nFormals && substituteEachAtOnce(R, F, scope, any)) {
            // Done: every pair substituted in one walk.
        } else if (each + 1 == rule.nFormals) {
            int s1 = F.locals[each], s2 = F.locals[each + 1];
            while (!atSequenceEnd(s1) && !atSequenceEnd(s2)) {
                F.scope = *scope;
                F.replacementTree = 0;
                F.locals[each] = kids[trees[s1].firstKid];
                F.locals[each + 1] = kids[trees[s2].firstKid];
                applyOnce(R, F, caller, scope, any, all);
                s1 = kids[trees[s1].firstKid + 1];
                s2 = kids[trees[s2].firstKid + 1];
            }
        } else {
            // Reached when more than one formal follows the first `each`, for example `each` on
            // the first of three.
            error("", "'each' limited to at most two parameters", 21, 505);
        }
        transformer_linkExtraction = false;
        transformer_callDepth--;
    }
    // transformer_applyRule leaves the callee's name behind, so the caller's name is put back for
    // later messages.
    transformer_applyingRuleName = saved;
}

void transformer_applyRule(int rule, Frame &frame, int scope, int &result, bool &succeeded) {
    stackCheck();
    Rule &r = rules[rule];
    // The old name is kept as the caller's because errors in built-ins name both the function and
    // its caller.
    transformer_callingRuleName = transformer_applyingRuleName;
    transformer_applyingRuleName = r.name;
    TransformCounts c = transformer_saveCounts();
    frame.exported = false;
    if (options[traceRules])
        fprintf(stderr, "%sEntering rule %s\n",
                std::string(static_cast<size_t>(transformer_callDepth > 0 ? transformer_callDepth - 1 : 0), ' ').c_str(),
                identName(r.name));
    // Set ahead of the dispatch so that an unhandled kind fails with the scope unchanged.
    result = scope;
    succeeded = false;
    switch (r.kind) {
    case ruleKindRule: applyRuleWhileMatch(r, frame, scope, result, succeeded); break;
    case ruleKindFunction: applyRuleOnceOnly(r, frame, scope, result, succeeded); break;
    case ruleKindOnePass: applyRuleOnePass(r, frame, scope, result, succeeded); break;
    case ruleKindExternal: transformer_applyExternalRule(rule, frame, scope, result, succeeded); break;
    case ruleKindBuiltin: transformer_applyPredefinedFunction(rule, frame, scope, result, succeeded); break;
    default: break;
    }
    if (options[traceRules]) traceExit(r, succeeded, c);
}

void transformer_applyMainRule(int scope, int &result) {
    MessagesRegion savedRegion = messages_enterTransform();
    try {
        transformer_lastCompileTree = treeCount;
        transformer_lastCompileKid = kidCount;
        transformer_linkExtraction = false;
        transformer_findLinkableExtractions();
        // Frame 0 holds the globals and frame 1 the main rule, so the first rule called from main
        // gets frame 2.
        transformer_callDepth = 1;
        Frame &globals = transformer_callEnvironment[0];
        setUpFrame(globals, 0, globalsRule, 0);
        Rule &g = rules[globalsRule];
        for (int i = 1; i <= g.nLocals; i++) globals.locals[i] = 0;
        globals.locals[globalArgs] = parseProgramArguments();
        globals.locals[globalProgram] = newLeaf(kindStringlit, "\"" + zolSourceFileName + "\"");
        globals.locals[globalInput] = newLeaf(kindStringlit, "\"" + objectSourceFileName + "\"");
        globals.locals[globalExitcode] = newLeaf(kindNumber, "0");
        Frame &main = transformer_callEnvironment[1];
        setUpFrame(main, 1, mainRule, scope);
        for (int i = 1; i <= rules[mainRule].nLocals; i++) main.locals[i] = 0;
        bool ok = false;
        transformer_applyRule(mainRule, main, scope, result, ok);
        // Read after the run, because the program can change this global. The cast truncates
        // toward zero, so 3.9 exits with 3.
        double code = runtime_textToReal(identName(trees[globals.locals[globalExitcode]].name));
        exitcode = static_cast<int>(code);
        long total = transformer_copies + transformer_noncopies;
        // The test on total also guards the division: 3 copies and 9 non-copies give 300 / 12, or
        // 25 percent.
        if (options[verbose] && total > 0)
            fprintf(stderr, "Forced to copy %ld local vars (%ld%%)\n", transformer_copies, transformer_copies * 100 / total);
        if (transformer_nGarbageRecoveries > 4)
            error("", std::to_string(transformer_nGarbageRecoveries) +
                          " garbage recoveries were required (larger size recommended for improved performance)",
                  1, 513);
    } catch (ZolAbort &a) {
        // Done before the switch because its paths end in another abort or a rethrow and do not
        // reach the call at the end.
        messages_leaveTransform(savedRegion);
        switch (a.code) {
        case abortOutOfTrees:
        case abortOutOfKids: zol_abort(abortFatal);
        // The abort skipped the step that restores the caller's name, so the context still names
        // the rule that was running.
        case abortStackLimit:
            error(ruleContext(), "Transform recursion limit exceeded (Probable cause: infinite recursion, small size or stack limit)",
                  21, 510);
            break;
        case abortInterrupt: error(ruleContext(), "Transform interrupted by user", 20, 511); break;
        case abortFatal: throw;
        default:
            // When the quit built-in is the rule being applied, the program asked to stop, so the
            // abort passes on without a message.
            if (transformer_applyingRuleName != static_cast<uint32_t>(quit_T))
                error(ruleContext(), "Fatal ZOL error (signal)", 10, 512);
            throw;
        }
        throw;
    }
    messages_leaveTransform(savedRegion);
}
