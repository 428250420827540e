// Program image checks: after the loader has copied an image into the tables,
// every index the engine will follow is checked against the table it indexes,
// so that a damaged or hand-made image ends with a message instead of a wild
// read. Also the grammar-row shapes that the parser relies on, which the image
// builder checks with the same table.
#include "imagecheck.h"
#include <cstring>
#include <string>
#include <vector>
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/limits.h"
#include "../trees/predefined.h"
#include "../ident/ident.h"
#include "../scanner/patterns.h"
#include "../scanner/tokenizer.h"
#include "../trees/trees.h"
#include "../transformer/rules.h"

// Checks a loaded image from its simplest tables to those that depend on them: identifier text,
// tokens and patterns, kids, trees, grammar symbols and last the rules. imagecheck_loaded drives
// the sequence, and later checks follow indexes that earlier ones have accepted, so the order
// matters. The first failure goes to imagecheck_damaged, which throws. The shape function instead
// returns null for a good row or the reason as text, so each caller can word its own message.
const char *imagecheck_grammarShapeError(int kind, int count) {
    switch (kind) {
    case kindChoose:
        return count >= 1 ? nullptr : "a choose row needs at least one kid";
    case kindRepeat:
    case kindList:
        return count == 2 ? nullptr : "a repeat or list row has two kids: the element and the rest";
    case kindGeneraterepeat:
    case kindGeneratelist:
        return count == 1 ? nullptr : "a generaterepeat or generatelist row has one kid: the element";
    case kindLeftchoose:
        return count == 2 ? nullptr : "a leftchoose row has two kids: the first alternative and the extension";
    case kindLookahead:
        return count == 2 ? nullptr : "a lookahead row has two kids: the type and the marker";
    case kindPush:
    case kindPop:
        return count >= 1 ? nullptr : "a push or pop row needs a kid";
    default:
        return count >= 0 ? nullptr : "a row cannot have a negative kid count";
    }
}

// Does not return: severity 20 makes error throw. Callers can therefore use the checked index on
// the next line.
void imagecheck_damaged(const std::string &what) {
    error("", "Program image is damaged (" + what + ")", 20, 409);
    zol_abort(abortFatal);
}

namespace {

// The range test must come first, as it guards the table read. A negative number cast to unsigned
// becomes huge and fails it too.
bool validIdent(uint32_t id) { return id < static_cast<uint32_t>(maxIdents) && identTable[id] != nullptr; }

void needIdent(uint32_t id, const char *what) {
    if (!validIdent(id)) imagecheck_damaged(std::string(what) + " names no identifier");
}

bool validTree(int t) { return t >= 1 && t <= treeCount; }

// 0 stands for an absent tree and passes; any other number must be a loaded tree.
void needTreeOrNone(int t, const char *what) {
    if (t != 0 && !validTree(t)) imagecheck_damaged(std::string(what) + " is no tree");
}

// kids[first .. first + n - 1] lie inside the loaded kid space.
bool kidBlock(int first, int n) {
    // An empty block passes whatever first holds. With kidCount 100, a block from 98 may have 3
    // kids but not 4. The sum is widened so that a huge count cannot overflow and slip through.
    return n <= 0 || (first >= 1 && first <= kidCount && static_cast<long long>(first) + n - 1 <= kidCount);
}

// Coded pattern elements first..last: every class and group lies inside its
// enclosing span, so the matcher never reads past the pattern.
bool patternSpan(const unsigned char *p, int first, int last, int depth) {
    // Nesting comes from image data, so the limit keeps a crafted or broken pattern from
    // exhausting the stack.
    if (depth > 64) return false;
    int e = first;
    while (e <= last) {
        unsigned char c = p[e];
        // A marker is one byte without operand or repeat sign, so it skips the handling below.
        if (c == pcLookahead || c == pcNotLookahead) {
            e++;
            continue;
        }
        int extent = 1;
        if (c == pcLiteral || c == pcNotLiteral) {
            extent = 2;
        } else if (c == pcClass || c == pcGroup || c == pcNotClass || c == pcNotGroup) {
            // The length byte must lie inside the span before it is read.
            if (e + 1 > last) return false;
            // Code, length byte, contents and closing byte. At e = 5 with length 4, the contents
            // are 7 to 10, the closing byte is 11 and the next element starts at 12.
            extent = 3 + p[e + 1];
            if (!patternSpan(p, e + 2, e + 1 + p[e + 1], depth + 1)) return false;
        }
        if (e + extent - 1 > last + 1) return false;  // a group's closing byte may be the last
        e += extent;
        // A repeat sign belongs to the element before it and is stepped over with it.
        if (e <= last && (p[e] == '*' || p[e] == '+' || p[e] == '?')) e++;
    }
    return true;
}

// Runs before the trees and rules are checked; its error text may use identName only after
// needIdent has accepted the name.
void checkTokens() {
    for (int i = 1; i <= nCompounds; i++)
        if (compoundTokens[i].length < 1 || compoundTokens[i].text[compoundTokens[i].length] != 0)
            imagecheck_damaged("compound token");
    for (int x = 0; x < 256; x++)
        if (compoundIndex[x] < 0 || compoundIndex[x] > nCompounds) imagecheck_damaged("compound index");
    for (int i = 1; i <= nComments; i++) {
        needIdent(commentStart[i], "comment start");
        // 0 is accepted as a comment without an end token.
        if (commentEnd[i] != 0) needIdent(commentEnd[i], "comment end");
    }
    for (int i = 1; i <= nKeys; i++) needIdent(keywordTokens[i], "keyword");
    for (int i = 1; i <= nPatterns; i++) {
        const TokenPattern &tp = tokenPatterns[i];
        needIdent(tp.name, "token pattern");
        // Patterns are 1-based, so the terminator sits at length + 1. The length is tested first
        // because the later conditions index with it.
        if (tp.length < 0 || tp.length > 255 || tp.pattern[tp.length + 1] != 0 ||
            !patternSpan(tp.pattern, 1, tp.length, 0))
            imagecheck_damaged("token pattern '" + std::string(identName(tp.name)) + "'");
    }
    for (int x = 0; x < 256; x++)
        if (patternIndex[x] < 0 || patternIndex[x] > nPatternLinks) imagecheck_damaged("pattern index");
    for (int i = 1; i <= nPatternLinks; i++)
        if (patternLink[i] < 0 || patternLink[i] > nPatterns) imagecheck_damaged("pattern link");
    // Links are lists ended by 0. With the last link 0, a walk from any valid start stops inside
    // the table.
    if (nPatternLinks > 0 && patternLink[nPatternLinks] != 0) imagecheck_damaged("pattern links not ended");
    for (int k = 30; k < nextUserTokenKind; k++) needIdent(static_cast<uint32_t>(kindName[k]), "token kind");
}

// Filled by imagecheck_loaded before the tree loop; checkTree needs it to tell a grammar type's
// choose node from a parsed one.
std::vector<bool> grammarType;  // [tree]: the tree of a defined type

// The meaning of name, count and firstKid depends on the kind, so each group of kinds has its own
// checks.
void checkTree(int t) {
    const TreeNode &n = trees[t];
    if (n.kind > kindUndefined) imagecheck_damaged("tree " + std::to_string(t) + " has an unknown kind");
    switch (n.kind) {
    case kindRuleCall: {
        // In a rule call, name is a rule number, not an identifier. The number of arguments comes
        // from that rule's nFormals, so the rule must be verified first.
        int R = static_cast<int>(n.name);
        if (R < 1 || R > ruleCount) imagecheck_damaged("tree " + std::to_string(t) + " calls no rule");
        if (!kidBlock(n.firstKid, rules[R].nFormals)) imagecheck_damaged("tree " + std::to_string(t) + " has arguments outside the kids");
        return;
    }
    case kindFirstTime:
    case kindSubsequentUse:
    case kindExpression:
    case kindLastExpression:
        needIdent(n.name, "a variable");
        // For variables, count is the number of the local and not a count of kids.
        if (n.count < 1 || n.count > maxLocals) imagecheck_damaged("tree " + std::to_string(t) + " uses no local");
        if (n.kind >= kindExpression && n.firstKid != 0) {
            // The calls run up to the first cell holding 0.
            int c = n.firstKid;
            while (c >= 1 && c <= kidCount && kids[c] != 0) c++;
            if (c < 1 || c > kidCount) imagecheck_damaged("tree " + std::to_string(t) + " has calls outside the kids");
        }
        return;
    default: break;
    }
    needIdent(n.name, "a tree");
    needIdent(n.rawName, "a tree");
    // Kinds beyond kindPop have no kid block to check.
    if (n.kind > kindPop) return;
    int span = n.count;
    // These kinds need at least one kid cell even when count is 0.
    if (n.kind == kindChoose || n.kind == kindLeftchoose || n.kind == kindGeneraterepeat) span = n.count < 1 ? 1 : n.count;
    // A choose node of a parsed rule text counts the alternative it took and
    // has that one kid; only a grammar type's own node has one per alternative.
    if ((n.kind == kindChoose || n.kind == kindLeftchoose) && !grammarType[static_cast<size_t>(t)]) span = 1;
    // A negative count needs its own test, since kidBlock accepts it as empty and the minimum of 1
    // above can hide it.
    if (n.count < 0 || !kidBlock(n.firstKid, span)) imagecheck_damaged("tree " + std::to_string(t) + " has kids outside the kid space");
}

// Every part needs a name, while types, patterns and replacements may be 0 for none.
void checkParts(const Rule &r, int n, const RulePart *parts, int globals) {
    for (int i = 1; i <= n; i++) {
        const RulePart &p = parts[i];
        if (p.kind > partAssert) imagecheck_damaged("rule part kind");
        needIdent(p.name, "a rule part");
        if (p.typeName != 0) needIdent(p.typeName, "a rule part's type");
        if (p.skipType != 0) needIdent(p.skipType, "a rule part's skip type");
        // Index 0 means no variable. The upper bounds are the owning rule's locals and the global
        // count passed in.
        if (p.localIndex < 0 || p.localIndex > r.nLocals || p.globalIndex < 0 || p.globalIndex > globals)
            imagecheck_damaged("rule part of '" + std::string(identName(r.name)) + "' uses no variable");
        needTreeOrNone(p.pattern, "a rule part's pattern");
        needTreeOrNone(p.replacement, "a rule part's replacement");
    }
}

void checkRules() {
    // Globals are the locals of the rule globalsRule. If the image has too few rules to include
    // it, the count is 0 and every non-zero global index is refused.
    int globals = ruleCount >= globalsRule ? rules[globalsRule].nLocals : 0;
    for (int r = 1; r <= ruleCount; r++) {
        const Rule &rule = rules[r];
        needIdent(rule.name, "a rule");
        if (rule.kind < ruleKindRule || rule.kind > ruleKindBuiltin) imagecheck_damaged("rule kind");
        if (rule.targetType != 0) needIdent(rule.targetType, "a rule's type");
        if (rule.skipType != 0) needIdent(rule.skipType, "a rule's skip type");
        needTreeOrNone(rule.pattern, "a rule's pattern");
        needTreeOrNone(rule.replacement, "a rule's replacement");
        for (int i = 1; i <= rule.nLocals; i++) {
            needIdent(rule.localVars[i].name, "a local");
            // Unlike a rule's target or skip type, a local's type is required, so it gets no test
            // for 0.
            needIdent(rule.localVars[i].declaredType, "a local's type");
        }
        checkParts(rule, rule.nPreParts, rule.preParts, globals);
        checkParts(rule, rule.nPostParts, rule.postParts, globals);
    }
}

}  // namespace

void imagecheck_loaded() {
    // identTextSize is the next free position, so the byte before it must end the last text. With
    // that zero in place, reading a text that starts inside the space stops there at the latest.
    if (identTextSize > 0 && identText[identTextSize - 1] != 0) imagecheck_damaged("identifier text not ended");
    checkTokens();
    // 0 is allowed, as it ends the call lists of expressions. Kids below startSpecKidCount are not
    // visited.
    for (int k = startSpecKidCount; k <= kidCount; k++)
        if (kids[k] < 0 || kids[k] > treeCount) imagecheck_damaged("kid " + std::to_string(k) + " holds no tree");
    grammarType.assign(static_cast<size_t>(treeCount) + 1, false);
    // Bad symbols are only skipped here, to keep the index in range; the second loop over the
    // symbols reports them.
    for (int i = 1; i <= symbolTableSize; i++)
        if (validTree(symbolTable[i])) grammarType[static_cast<size_t>(symbolTable[i])] = true;
    for (int t = startSpecTreeCount; t <= treeCount; t++) checkTree(t);
    // driver_run hands this tree to the parser as its starting type, so it must exist.
    if (!validTree(objectGrammarTreeTP)) imagecheck_damaged("grammar goal");
    for (int i = 1; i <= symbolTableSize; i++) {
        int t = symbolTable[i];
        if (!validTree(t)) imagecheck_damaged("symbol " + std::to_string(i) + " is no tree");
        // Only kinds up to kindPop have a row shape. The kid cells were checked above; this adds
        // the number of kids the parser relies on, such as exactly two for a repeat.
        if (trees[t].kind <= kindPop) {
            if (const char *why = imagecheck_grammarShapeError(trees[t].kind, trees[t].count))
                imagecheck_damaged("grammar type '" + std::string(identName(trees[t].name)) + "': " + why);
        }
    }
    checkRules();
}
