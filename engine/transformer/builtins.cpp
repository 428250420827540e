// Built-in functions: the table of built-ins by rule number, the conventions and text
// operations all built-ins share, and the built-ins that compute.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "builtins_internal.h"
#include "transform.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/limits.h"
#include "../trees/predefined.h"
#include "../base/runtime.h"
#include "../ident/ident.h"
#include "../trees/tree_ops.h"
#include "../trees/trees.h"
#include "../unparser/quote.h"
#include "../base/charclass.h"

namespace {

constexpr size_t bufferSize = transformer_maxText + 256;

// Work space of unevaluateString and of the lower-cased names; never holds a
// text across calls.
char scratch[bufferSize];

bool isQuotedKind(int kind) { return kind == kindStringlit || kind == kindCharlit; }
bool isNumberKind(int kind) { return kind >= kindNumber && kind <= kindIntegernumber; }

const char *nameText(int t) { return identName(trees[t].name); }
const char *rawText(int t) { return identName(trees[t].rawName); }

// out := text, cut to the longest text a buffer holds.
void lcopy(char *out, const char *text) {
    out[0] = 0;
    transformer_lconcat(out, text);
}

// A number read where a count or position is wanted, truncated toward zero and
// kept well inside int range (a text that is not a number counts as 0).
long truncatedOf(int t) {
    double v = std::trunc(transformer_numberOf(t));
    if (!(v >= -1e9)) return v != v ? 0 : -1000000000L;  // NaN counts as 0
    if (v > 1e9) return 1000000000L;
    return static_cast<long>(v);
}

// "%g" text of a number result; integral results never show a negative zero.
const char *numberText(double v, bool integral) {
    static char text[64];
    if (integral && v == 0) v = 0;
    snprintf(text, sizeof text, "%g", v);
    return text;
}

const char *countText(long n) {
    static char text[32];
    snprintf(text, sizeof text, "%ld", n);
    return text;
}

// The type of a tree: the kind name for a leaf, else its type name.
uint32_t typeOf(int t) {
    int k = trees[t].kind;
    return k > kindEmpty ? static_cast<uint32_t>(kindName[k]) : trees[t].name;
}

// ---------------------------------------------------------------- arithmetic and concatenation

[[noreturn]] void divisionByZero() { transformer_builtinError("Division by zero"); }

double integerDivision(int rule, double x, double y) {
    double xi = std::trunc(x), yi = std::trunc(y);
    if (yi == 0) divisionByZero();
    double r = std::fmod(xi, yi);  // exact, with the sign of the dividend
    return rule == builtinDiv ? (xi - r) / yi : r;
}

// + - * / div rem: numbers compute, every other kind concatenates.
bool arithmetic(int rule, const BuiltinCall &c, int &result) {
    int R = transformer_freshScopeNode(c.S);
    int k = trees[c.S].kind;
    if (isNumberKind(k)) {
        double x = transformer_numberOf(c.S), y = transformer_numberOf(c.A), v;
        switch (rule) {
        case builtinAdd: v = x + y; break;
        case builtinSubtract: v = x - y; break;
        case builtinMultiply: v = x * y; break;
        case builtinDivide:
            if (y == 0) divisionByZero();
            v = x / y;
            break;
        default: v = integerDivision(rule, x, y); break;
        }
        transformer_setNewText(R, numberText(v, rule == builtinDiv || rule == builtinRem), kindNumber, false);
    } else {
        transformer_evaluateString(rawText(c.S), k, transformer_LS1);
        transformer_evaluateString(rawText(c.A), trees[c.A].kind, transformer_LS2);
        transformer_lconcat(transformer_LS1, transformer_LS2);
        // Every identifier kind gives an id; quoted kinds stay correctly quoted.
        int K = k >= kindId && k <= kindLowerid ? static_cast<int>(kindId) : k;
        transformer_unevaluateString(K, transformer_LS1);
        transformer_setNewText(R, transformer_LS1, K, true);
    }
    result = R;
    return true;
}

// ---------------------------------------------------------------- text functions

// S[A..B], with out-of-range positions clamped as documented for ':'.
bool substring(const BuiltinCall &c, int &result) {
    int k = trees[c.S].kind;
    transformer_evaluateString(rawText(c.S), k, transformer_LS1);
    long n = static_cast<long>(strlen(transformer_LS1));
    long i = truncatedOf(c.A), j = truncatedOf(c.B);
    long start = i >= 1 && i <= n + 1 ? i : i == 0 ? 1 : n + 1;
    long end = j > n || j < 0 ? n : std::max(j, start - 1);
    transformer_lsubstr(transformer_LS2, transformer_LS1, static_cast<int>(start), static_cast<int>(end));
    transformer_unevaluateString(k, transformer_LS2);
    result = transformer_freshScopeNode(c.S);
    transformer_setNewText(result, transformer_LS2, k, true);
    return true;
}

// A fresh scope node whose text is a count (kind number, name = rawName).
bool countResult(const BuiltinCall &c, long n, int &result) {
    result = transformer_freshScopeNode(c.S);
    transformer_setNewText(result, countText(n), kindNumber, false);
    return true;
}

bool textLength(const BuiltinCall &c, int &result) {
    transformer_evaluatedName(c.A, transformer_LS1);
    return countResult(c, static_cast<long>(strlen(transformer_LS1)), result);
}

bool textIndex(const BuiltinCall &c, int &result) {
    transformer_evaluatedName(c.A, transformer_LS1);
    transformer_evaluatedName(c.B, transformer_LS2);
    const char *at = strstr(transformer_LS1, transformer_LS2);  // an empty text is found at 1
    return countResult(c, at ? at - transformer_LS1 + 1 : 0, result);
}

bool grep(const BuiltinCall &c) {
    transformer_evaluatedName(c.S, transformer_LS1);
    transformer_evaluatedName(c.A, transformer_LS2);
    return strstr(transformer_LS1, transformer_LS2) != nullptr;
}

bool changeCase(const BuiltinCall &c, bool upper, int &result) {
    int k = trees[c.S].kind;
    transformer_evaluatedName(c.S, transformer_LS1);
    if (upper) transformer_ltoupper(transformer_LS1);
    else transformer_ltolower(transformer_LS1);
    transformer_unevaluateString(k, transformer_LS1);
    result = transformer_freshScopeNode(c.S);
    transformer_setNewText(result, transformer_LS1, k, false);
    return true;
}

// quote and unparse: S's text followed by A rendered as one line.
bool quoteText(const BuiltinCall &c, int &result) {
    int k = trees[c.S].kind;
    transformer_evaluatedName(c.S, transformer_LS1);
    quoteLeaves(c.A, transformer_LS2);
    transformer_lconcat(transformer_LS1, transformer_LS2);
    transformer_unevaluateString(k, transformer_LS1);
    result = transformer_freshScopeNode(c.S);
    transformer_setNewText(result, transformer_LS1, k, false);
    return true;
}

bool unquote(const BuiltinCall &c, int &result) {
    transformer_evaluatedName(c.A, transformer_LS1);
    result = transformer_freshScopeNode(c.S);
    transformer_setNewText(result, transformer_LS1, kindId, false);
    return true;
}

// ---------------------------------------------------------------- comparisons

// > >= < <= = ~=: only the success flag; the result stays the scope.
bool compare(int rule, const BuiltinCall &c) {
    int k = trees[c.S].kind;
    bool isToken = k > kindEmpty && k < kindFirstTime;
    if ((rule == builtinEqual || rule == builtinNotEqual) && !isToken) {
        bool same = tree_ops_sameTrees(c.S, c.A);
        return rule == builtinEqual ? same : !same;
    }
    int order;
    if (isNumberKind(k)) {
        double x = transformer_numberOf(c.S), y = transformer_numberOf(c.A);
        order = (x > y) - (x < y);
    } else {
        transformer_evaluatedName(c.S, transformer_LS1);
        transformer_evaluatedName(c.A, transformer_LS2);
        order = strcmp(transformer_LS1, transformer_LS2);  // unsigned byte order
    }
    switch (rule) {
    case builtinGreater: return order > 0;
    case builtinGreaterEqual: return order >= 0;
    case builtinLess: return order < 0;
    case builtinLessEqual: return order <= 0;
    case builtinEqual: return order == 0;
    default: return order != 0;
    }
}

// ---------------------------------------------------------------- sequences
// A sequence node holds (element, rest); the end node holds emptyTP twice.

bool isSequenceEnd(int t) {
    const TreeNode &n = trees[t];
    return n.count < 2 || n.firstKid <= 0 || trees[kids[n.firstKid + 1]].kind == kindEmpty;
}

int restOf(int t) { return kids[trees[t].firstKid + 1]; }

// A childless node of the given kind, named like the sequence S.
int sequenceNode(int S, int kind) {
    return trees_newNode(kind, trees[S].name, trees[S].rawName, 0, 0);
}

int oneElementSequence(int S, int element, int kind) {
    int end = sequenceNode(S, kind);
    tree_ops_makeTwoKids(end, emptyTP, emptyTP);
    int node = sequenceNode(S, kind);
    tree_ops_makeTwoKids(node, element, end);
    return node;
}

// Where the latest append left off: a list built element by element is
// appended to again and again, and its end is found from there instead of
// from its start. The chain from the first kid block of a sequence's first
// node passes through node from; that holds while no tree changed in place
// (but by these appends, which change only an end, where the walk goes on),
// no cell of the chain was given back and the spaces were not set up anew.
struct AppendPoint {
    int block = 0, from = 0;
    int maxTree = 0, maxKid = 0;  // the chain's highest node and kid cell walked
    uint64_t edits = ~uint64_t{0};
    uint32_t setup = 0;
} appendPoint;

// Link the non-empty sequence seq at S's end, in place: S's end node takes
// over seq's first kid block.
void appendSequence(int S, int seq) {
    int block = trees[S].firstKid;
    AppendPoint &p = appendPoint;
    bool resume = p.edits == tree_ops_edits && p.setup == trees_setups && p.block == block && block > 0 &&
                  tree_ops_appendTree == p.maxTree && tree_ops_appendKid == p.maxKid;
    if (!resume) p = {block, S, S, block + 1, 0, trees_setups};
    int end = resume ? p.from : S;
    while (!isSequenceEnd(end)) {
        end = restOf(end);
        p.maxTree = std::max(p.maxTree, end);
        p.maxKid = std::max(p.maxKid, trees[end].firstKid + 1);
    }
    tree_ops_changedAt(end);
    trees[end].count = trees[seq].count;
    trees[end].firstKid = trees[seq].firstKid;
    if (end == S) p = {trees[S].firstKid, S, S, 0, 0, trees_setups};  // S was empty: its chain is seq's now
    else p.from = end;
    p.maxKid = std::max(p.maxKid, trees[end].firstKid + 1);
    tree_ops_appendTree = p.maxTree;
    tree_ops_appendKid = p.maxKid;
    p.edits = tree_ops_edits;
}

// . and ,: append a sequence of S's type, or one element.
bool append(const BuiltinCall &c, int kind) {
    int S = c.S, A = c.A;
    if (trees[A].name == trees[S].name && trees[A].kind < kindEmpty) {
        if (isSequenceEnd(A)) return true;
        // A shared scope appended to itself would close the chain into a ring.
        int seq = c.firstArgRefCount == 1 && A != S ? A : tree_ops_copyTree(A);
        appendSequence(S, seq);
    } else {
        int element = c.firstArgRefCount > 1 ? tree_ops_copyTree(A) : A;
        appendSequence(S, oneElementSequence(S, element, kind));
    }
    return true;
}

// Mark every structure node of t watched.
void watchStructure(int t) {
    std::vector<int> todo{t};
    while (!todo.empty()) {
        int n = todo.back();
        todo.pop_back();
        if (n <= 0 || n > maxTrees || trees[n].kind >= kindEmpty || trees[n].reserved == tree_ops_watchMark) continue;
        tree_ops_watch(n);
        const TreeNode &node = trees[n];
        int count = node.kind == kindChoose ? 1 : node.count;
        tree_ops_relyOn(n, node.firstKid + count - 1);
        for (int i = 0; i < count && node.firstKid > 0; i++) todo.push_back(kids[node.firstKid + i]);
    }
}

// The list the latest linking extraction made: while no tree changed in
// place, the same extraction from the same tree gives the same list, and a
// rule that only reads the list cannot tell it from a new one.
struct LinkedList {
    int source = 0, list = 0;
    uint32_t listName = 0;
    uint64_t writes = ~uint64_t{0};
} lastLinked;

// ^: append every subtree of A of S's element type.
bool appendExtracted(const BuiltinCall &c) {
    const char *name = nameText(c.S);
    const char *elementType = strlen(name) > 9 ? name + 9 : "";  // after "repeat_0_"
    bool link = transformer_linkExtraction;
    bool reuse = link && lastLinked.source == c.A && lastLinked.writes == tree_ops_writes &&
                 lastLinked.listName == trees[c.S].name && lastLinked.list > 0 && lastLinked.list <= maxTrees;
    int E = reuse ? lastLinked.list : tree_ops_extract(elementType, c.A, c.firstArgRefCount != 1, link);
    if (!isSequenceEnd(E)) appendSequence(c.S, E);
    if (link && !reuse) {
        // What the list depends on: its own nodes and the source tree.
        for (int t = E;; t = restOf(t)) {
            tree_ops_watch(t);
            tree_ops_relyOn(t, trees[t].firstKid + 1);
            if (isSequenceEnd(t)) break;
        }
        watchStructure(c.A);
    }
    if (link) lastLinked = {c.A, E, trees[c.S].name, tree_ops_writes};
    return true;
}

bool sequenceLength(const BuiltinCall &c, int &result) {
    long n = 0;
    for (int t = c.A; !isSequenceEnd(t); t = restOf(t)) n++;
    return countResult(c, n, result);
}

// Elements from..to of S: S keeps the elements before from; the chain is cut
// after the last one taken.
bool selectElements(const BuiltinCall &c, long from, long to, int &result) {
    long last = std::max(from - 1, to);
    int node = c.S;
    long pos = 1;
    while (pos < from && !isSequenceEnd(node)) {
        node = restOf(node);
        pos++;
    }
    result = c.S;
    if (from > last || isSequenceEnd(node)) {
        tree_ops_changedAt(c.S);
        tree_ops_makeTwoKids(c.S, emptyTP, emptyTP);
        return true;
    }
    result = node;
    while (pos < last && !isSequenceEnd(node)) {
        node = restOf(node);
        pos++;
    }
    if (!isSequenceEnd(node)) {
        int successor = restOf(node);
        if (!isSequenceEnd(successor)) {
            tree_ops_changedAt(successor);
            tree_ops_makeTwoKids(successor, emptyTP, emptyTP);
        }
    }
    return true;
}

// ---------------------------------------------------------------- substitution and identifiers

bool substituteIn(const BuiltinCall &c, int &result) {
    int32_t cell = result;
    if (trees[c.A].kind > kindEmpty) tree_ops_substituteLiteral(c.A, c.B, &cell);
    else tree_ops_substitute(c.A, c.B, &cell);
    result = cell;
    return true;
}

// !: S's name with its trailing digits replaced by the first number that
// makes a text not yet in the identifier table.
bool uniqueId(const BuiltinCall &c, int &result) {
    char *base = transformer_LS1, *candidate = transformer_LS2;
    lcopy(base, nameText(c.S));
    size_t n = strlen(base);
    while (n > 0 && base[n - 1] >= '0' && base[n - 1] <= '9') n--;
    if (n + 6 > static_cast<size_t>(transformer_maxText)) n = transformer_maxText - 6;
    base[n] = 0;
    for (long k = 1; k <= 999999; k++) {
        snprintf(candidate, bufferSize, "%s%ld", base, k);
        if (ident_lookup(candidate) == 0) break;
    }
    result = transformer_freshScopeNode(c.S);
    transformer_setNewText(result, candidate, kindId, false);
    return true;
}

// _: S and A joined by an underscore, as an id.
bool joinIds(const BuiltinCall &c, int &result) {
    lcopy(transformer_LS1, rawText(c.S));
    transformer_lconcat(transformer_LS1, "_");
    transformer_lconcat(transformer_LS1, rawText(c.A));
    result = transformer_freshScopeNode(c.S);
    transformer_setNewText(result, transformer_LS1, kindId, true);
    return true;
}

bool typeOfArgument(const BuiltinCall &c, int &result) {
    result = transformer_freshScopeNode(c.S);
    trees[result].name = trees[result].rawName = typeOf(c.A);
    return true;
}

// ---------------------------------------------------------------- numbers

bool roundNumber(const BuiltinCall &c, double offset, int &result) {
    double v = std::trunc(transformer_numberOf(c.S) - offset);
    result = transformer_freshScopeNode(c.S);
    transformer_setNewText(result, numberText(v, true), kindNumber, false);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the table

// A handler that runs the expression, with rule, c and result in scope.
#define ZOL_BUILTIN(expr) [](int rule, const BuiltinCall &c, int &result) -> bool { \
    (void)rule; (void)c; (void)result; return (expr); }

// Condition built-ins give only the success flag; pure ones neither change
// their scope nor have effects (the linker relies on it).
const BuiltinDef builtinTable[builtinCount + 1] = {
    {"", 0, false, false, nullptr},
    {"+", 1, false, true, arithmetic},
    {"-", 1, false, true, arithmetic},
    {"*", 1, false, true, arithmetic},
    {"/", 1, false, true, arithmetic},
    {":", 2, false, true, ZOL_BUILTIN(substring(c, result))},
    {"#", 1, false, true, ZOL_BUILTIN(textLength(c, result))},
    {">", 1, true, true, ZOL_BUILTIN(compare(rule, c))},
    {">=", 1, true, true, ZOL_BUILTIN(compare(rule, c))},
    {"<", 1, true, true, ZOL_BUILTIN(compare(rule, c))},
    {"<=", 1, true, true, ZOL_BUILTIN(compare(rule, c))},
    {"=", 1, true, true, ZOL_BUILTIN(compare(rule, c))},
    {"~=", 1, true, true, ZOL_BUILTIN(compare(rule, c))},
    {".", 1, false, false, ZOL_BUILTIN(append(c, kindRepeat))},
    {",", 1, false, false, ZOL_BUILTIN(append(c, kindList))},
    {"^", 1, false, false, ZOL_BUILTIN(appendExtracted(c))},
    {"$", 2, false, false, ZOL_BUILTIN(substituteIn(c, result))},
    {"!", 0, false, false, ZOL_BUILTIN(uniqueId(c, result))},
    {"_", 1, false, true, ZOL_BUILTIN(joinIds(c, result))},
    {"message", 1, false, false, ZOL_BUILTIN(transformer_builtinMessage(c, result))},
    {"print", 0, false, false, ZOL_BUILTIN(transformer_builtinPrint(c, result))},
    {"printattr", 0, false, false, ZOL_BUILTIN(transformer_builtinPrintattr(c, result))},
    {"debug", 0, false, false, ZOL_BUILTIN(transformer_builtinDebug(c, result))},
    {"breakpoint", 0, false, false, ZOL_BUILTIN(transformer_builtinBreakpoint(c, result))},
    {"quote", 1, false, true, ZOL_BUILTIN(quoteText(c, result))},
    {"unparse", 1, false, true, ZOL_BUILTIN(quoteText(c, result))},
    {"unquote", 1, false, true, ZOL_BUILTIN(unquote(c, result))},
    {"parse", 1, false, false, ZOL_BUILTIN(transformer_builtinParse(c, result))},
    {"reparse", 1, false, false, ZOL_BUILTIN(transformer_builtinReparse(c, result))},
    {"read", 1, false, false, ZOL_BUILTIN(transformer_builtinRead(c, result))},
    {"write", 1, false, false, ZOL_BUILTIN(transformer_builtinWrite(c, result))},
    {"get", 0, false, false, ZOL_BUILTIN(transformer_builtinGet(c, result, false))},
    {"getp", 1, false, false, ZOL_BUILTIN(transformer_builtinGet(c, result, true))},
    {"put", 0, false, false, ZOL_BUILTIN(transformer_builtinPrint(c, result))},
    {"putp", 1, false, false, ZOL_BUILTIN(transformer_builtinPutp(c, result))},
    {"index", 2, false, true, ZOL_BUILTIN(textIndex(c, result))},
    {"grep", 1, true, true, ZOL_BUILTIN(grep(c))},
    {"length", 1, false, true, ZOL_BUILTIN(sequenceLength(c, result))},
    {"select", 2, false, false, ZOL_BUILTIN(selectElements(c, std::max(1L, truncatedOf(c.A)), truncatedOf(c.B), result))},
    {"tail", 1, false, false, ZOL_BUILTIN(selectElements(c, std::max(1L, truncatedOf(c.A)), 999999, result))},
    {"head", 1, false, false, ZOL_BUILTIN(selectElements(c, 1, truncatedOf(c.A), result))},
    {"_globals_", 0, false, false, nullptr},
    {"quit", 1, false, false, ZOL_BUILTIN(transformer_builtinQuit(c, result))},
    {"fget", 1, false, false, ZOL_BUILTIN(transformer_builtinFget(c, result))},
    {"fput", 1, false, false, ZOL_BUILTIN(transformer_builtinFput(c, result))},
    {"fputp", 2, false, false, ZOL_BUILTIN(transformer_builtinFputp(c, result))},
    {"fopen", 2, false, false, ZOL_BUILTIN(transformer_builtinFopen(c, result))},
    {"fclose", 1, false, false, ZOL_BUILTIN(transformer_builtinFclose(c, result))},
    {"pragma", 1, false, false, ZOL_BUILTIN(transformer_builtinPragma(c, result))},
    {"div", 1, false, true, arithmetic},
    {"rem", 1, false, true, arithmetic},
    {"system", 1, false, false, ZOL_BUILTIN(transformer_builtinSystem(c, result))},
    {"pipe", 1, false, false, ZOL_BUILTIN(transformer_builtinPipe(c, result))},
    {"tolower", 0, false, true, ZOL_BUILTIN(changeCase(c, false, result))},
    {"toupper", 0, false, true, ZOL_BUILTIN(changeCase(c, true, result))},
    {"typeof", 1, false, true, ZOL_BUILTIN(typeOfArgument(c, result))},
    {"istype", 1, true, true, ZOL_BUILTIN(typeOf(c.S) == trees[c.A].name)},
    {"round", 0, false, true, ZOL_BUILTIN(roundNumber(c, 0, result))},
    {"trunc", 0, false, true, ZOL_BUILTIN(roundNumber(c, 0.5, result))},
    {"gets", 0, false, false, ZOL_BUILTIN(transformer_builtinGets(c, result))},
    {"fgets", 1, false, false, ZOL_BUILTIN(transformer_builtinFgets(c, result))},
};

#undef ZOL_BUILTIN


// ---------------------------------------------------------------- entry point

void transformer_applyPredefinedFunction(int rule, Frame &frame, int scope, int &result, bool &succeeded) {
    result = scope;
    // Locals beyond a built-in's formals may hold stale bindings of an earlier call.
    int nFormals = frame.rule ? frame.rule->nFormals : 0;
    BuiltinCall c{scope, nFormals >= 1 ? frame.locals[1] : 0, nFormals >= 2 ? frame.locals[2] : 0,
                  frame.firstArgRefCount};
    BuiltinHandler handler = rule >= 0 && rule <= builtinCount ? builtinTable[rule].handler : nullptr;
    succeeded = handler && handler(rule, c, result);
}

// ---------------------------------------------------------------- text operations

void transformer_evaluateString(const char *text, int kind, char *out) {
    size_t n = strlen(text), o = 0;
    if (!isQuotedKind(kind)) {
        lcopy(out, text);
        return;
    }
    unsigned char escape = kind == kindStringlit ? stringlitEscapeChar : charlitEscapeChar;
    char quote = kind == kindStringlit ? '"' : '\'';
    bool unescape = stringlitEscapeChar != ' ';  // a blank means the language has no quote escapes
    // The inner text runs from 1 to n - 2; the quotes at 0 and n - 1 are dropped.
    for (size_t i = 1; i + 1 < n && o < static_cast<size_t>(transformer_maxText); i++) {
        if (unescape && static_cast<unsigned char>(text[i]) == escape && i + 2 < n && text[i + 1] == quote) i++;
        out[o++] = text[i];
    }
    out[o] = 0;
}

void transformer_unevaluateString(int kind, char *text) {
    if (!isQuotedKind(kind)) return;
    char escape = static_cast<char>(kind == kindStringlit ? stringlitEscapeChar : charlitEscapeChar);
    char quote = kind == kindStringlit ? '"' : '\'';
    bool insert = stringlitEscapeChar != ' ';
    size_t n = strnlen(text, transformer_maxText), length = n, o = 0;
    scratch[o++] = quote;
    for (size_t i = 0; i < n; i++) {
        // Escapes stop once the text reaches 32766 characters, so that with its
        // quotes it still fits in 32768.
        if (insert && text[i] == quote && length < static_cast<size_t>(transformer_maxText - 2)) {
            scratch[o++] = escape;
            length++;
        }
        scratch[o++] = text[i];
    }
    scratch[o++] = quote;
    scratch[o] = 0;
    memcpy(text, scratch, o + 1);
}

void transformer_lconcat(char *text, const char *more) {
    size_t n = strlen(text);
    if (n >= static_cast<size_t>(transformer_maxText)) return;
    size_t m = strnlen(more, transformer_maxText - n);
    memmove(text + n, more, m);
    text[n + m] = 0;
}

void transformer_lsubstr(char *out, const char *text, int i, int j) {
    int n = static_cast<int>(strnlen(text, transformer_maxText));
    if (i < 1) i = 1;
    if (j > n) j = n;
    if (j < i) {
        out[0] = 0;
        return;
    }
    memmove(out, text + i - 1, static_cast<size_t>(j - i + 1));  // out may be text itself
    out[j - i + 1] = 0;
}

void transformer_ltruncate(char *text, int n) {
    if (n < 0) n = 0;
    if (strlen(text) > static_cast<size_t>(n)) text[n] = 0;
}

void transformer_ltolower(char *text) {
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; p++) *p = lowercase[*p];
}

void transformer_ltoupper(char *text) {
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; p++) *p = uppercase[*p];
}

void transformer_predefinedError(const std::string &message, uint32_t builtinName, uint32_t callerName) {
    error("predefined function [" + std::string(identName(builtinName)) + "], called from [" + identName(callerName) + "]",
          message, 20, 592);
    zol_abort(abortFatal);  // severity 20 has already ended the run; this only guards the contract
}

void transformer_builtinError(const std::string &message) {
    transformer_predefinedError(message, transformer_applyingRuleName, transformer_callingRuleName);
}

// ---------------------------------------------------------------- trees and texts

int transformer_freshScopeNode(int S) {
    int t = newTree();
    trees[t] = trees[S];
    return t;
}

void transformer_setNewText(int t, const char *text, int kind, bool mayLower) {
    int raw = 0;
    ident_install(text, kind, raw);
    trees[t].rawName = static_cast<uint32_t>(raw);
    if (mayLower && options[ignoreCase] && !isQuotedKind(kind)) {
        lcopy(scratch, text);
        transformer_ltolower(scratch);
        int name = 0;
        ident_install(scratch, kind, name);
        trees[t].name = static_cast<uint32_t>(name);
    } else {
        trees[t].name = trees[t].rawName;
    }
}

void transformer_evaluatedName(int t, char *out) { transformer_evaluateString(nameText(t), trees[t].kind, out); }

double transformer_numberOf(int t) { return runtime_textToReal(nameText(t)); }
