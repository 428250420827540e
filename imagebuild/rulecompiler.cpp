// The rule compiler: built-in rule records, the globals pseudo-rule, and each
// program rule with its locals, parts, pattern and replacement. Rule texts are
// tokenized with the program's own token definitions and parsed with the
// engine's parser, with rule variables standing in as special tokens.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "builder.h"
#include "../engine/driver/driver.h"
#include "../engine/base/limits.h"
#include "../engine/trees/predefined.h"
#include "../engine/parser/parseerrors.h"
#include "../engine/parser/parser.h"
#include "../engine/ident/ident.h"
#include "../engine/scanner/tokenizer.h"
#include "../engine/transformer/rules.h"
#include "../engine/trees/trees.h"

namespace {

// One token of a rule text; local > 0 marks a rule variable.
struct Token {
    // Both are identifier numbers. For a variable they are the same, its name; for a scanned token
    // they come from the scanner's two token arrays.
    uint32_t text = 0, raw = 0;
    int kind = 0;
    int local = 0;
    // 0 means that the variable has no rule calls.
    int calls = 0;      // expression: first kid cell of its rule-call run
    size_t offset = 0;  // where the token begins in its text
};

enum class Mode { pattern, replacement };

struct RuleContext {
    const RuleDef *def;
    Rule *rule;
    int line;
    const TextMap *map = nullptr;  // where the current text came from, when known
};

// Without a map the best known place is the rule's or part's own line, with the column left
// unknown.
SourcePos positionIn(const RuleContext &rc, size_t offset) {
    if (rc.map && !rc.map->pieces.empty()) return rc.map->at(offset);
    return SourcePos{rc.line, 0};
}

// A variable declared to hold one or more elements is matched as the type that may also be empty:
// "repeat_1_stmt" gives "repeat_0_stmt", and "list_1_expr" gives "list_0_expr". Other types come
// back unchanged.
std::string derivedMatchType(const std::string &type) {
    if (type.rfind("repeat_1_", 0) == 0) return "repeat_0_" + type.substr(9);
    if (type.rfind("list_1_", 0) == 0) return "list_0_" + type.substr(7);
    return type;
}

LocalVar makeLocal(const std::string &name, const std::string &type, bool formal, int refCount) {
    LocalVar v{};
    v.name = static_cast<uint32_t>(installText(name, kindId));
    v.declaredType = static_cast<uint32_t>(installText(type, kindId));
    // A formal has no match type; 0 stands for none.
    v.matchType = formal ? 0 : static_cast<uint32_t>(installText(derivedMatchType(type), kindId));
    v.refCount = static_cast<uint32_t>(refCount);
    return v;
}

[[noreturn]] void textError(const RuleContext &rc, const std::string &what, const std::string &text) {
    buildError(positionIn(rc, 0), "rule " + rc.def->name + ": " + what + ": '" + text + "'");
}

// Returns 0 for a name that is no local, and callers use that as the test. Local numbers must
// therefore start at 1.
int findLocal(const RuleContext &rc, const std::string &name) {
    for (const LocalDef &l : rc.def->locals)
        if (l.name == name) return l.number;
    return 0;
}

// Whether a token text is a number of the rule language: digits, an optional
// fraction and exponent. Rule texts write numbers this way whatever token
// kind the program's own patterns would give them.
bool isNumberText(const char *s) {
    // strtod alone would also accept a sign, leading blanks and words such as "inf"; requiring a
    // digit first rules these out.
    if (*s < '0' || *s > '9') return false;
    char *end;
    strtod(s, &end);
    // The whole text must have been used: "1e5" passes, while "12ab" stops at "a" and fails.
    return *end == 0;
}

// The program's own tokens of a plain stretch of rule text that begins at
// `base` in its text; "\[" stands for a "[" that is no variable's bracket.
std::vector<Token> scanSegment(const std::string &written, size_t base = 0) {
    std::vector<Token> out;
    if (written.find_first_not_of(" \t") == std::string::npos) return out;
    std::string text;
    std::vector<size_t> from;  // written offset of each character of text
    for (size_t i = 0; i < written.size(); i++) {
        if (written[i] == '\\' && i + 1 < written.size() && written[i + 1] == '[') i++;
        // Dropping the backslash shifts the characters, so from records where each one was
        // written. For "a\[b" the scanned text is "a[b" and from holds 0, 2, 3.
        text += written[i];
        from.push_back(i);
    }
    // The scanner leaves its result in the engine's global token arrays, overwriting what was
    // there. The loop below copies the tokens out so that the next call can reuse the arrays.
    scanner_tokenize(text, false);
    size_t cursor = 0;
    int last = lastTokenHandle - 1;  // the end token is not part of the text
    // A text is delivered as one line; its added line end is not part of it.
    if (options[newlineTokens] && last >= 1 && inputTokenKind[last] == kindNewline) last--;
    for (int h = 1; h <= last; h++) {
        Token t;
        t.text = inputTokens[h];
        t.raw = inputTokenRaw[h];
        t.kind = inputTokenKind[h];
        // The scanner gives no offsets, so each token's text is searched for from the end of the
        // previous one. When it is not found, the token gets the current cursor position, held
        // within the text.
        size_t at = text.find(identName(t.raw), cursor);
        if (at != std::string::npos) cursor = at + strlen(identName(t.raw));
        t.offset = base + from[std::min(at == std::string::npos ? cursor : at, from.size() - 1)];
        if (t.kind >= kindUsertoken1 && t.kind <= kindLastUserToken && isNumberText(identName(t.text))) {
            t.kind = kindNumber;
            // The shared identifier changes its kind along with the token, so later uses of the
            // same text see a number too.
            ident_setkind(static_cast<int>(t.text), kindNumber);
        }
        out.push_back(t);
    }
    return out;
}

bool wordChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' ||
           desc.idchars.find(c) != std::string::npos;
}

// Starts on the opening quote and gives the position after the closing one. A backslash skips the
// character after it, so an escaped quote does not end the string. An unclosed string runs to the
// end of the text.
size_t skipQuoted(const std::string &s, size_t i) {
    char q = s[i++];
    while (i < s.size() && s[i] != q) i += s[i] == '\\' ? 2 : 1;
    return i < s.size() ? i + 1 : s.size();
}

size_t skipBlanks(const std::string &s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    return i;
}

// Words of a bracketed call "[R a b]" starting at s[i] == '['; i ends after ']'.
std::vector<std::string> callWords(const RuleContext &rc, const std::string &s, size_t &i) {
    std::vector<std::string> words;
    i++;
    for (;;) {
        i = skipBlanks(s, i);
        if (i >= s.size()) textError(rc, "unterminated rule call", s);
        if (s[i] == ']') {
            i++;
            return words;
        }
        size_t start = i;
        // A quoted word keeps its quotes and may contain blanks or "]": the call [R "a ]" b] gives
        // the three words R, "a ]" and b.
        if (s[i] == '"') i = skipQuoted(s, i);
        else
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ']') i++;
        words.push_back(s.substr(start, i - start));
    }
}

int newNode(int kind, uint32_t name, int count, int firstKid) {
    return trees_newNode(kind, name, name, count, firstKid);
}

// One rule call "[R args]": a ruleCall node whose arguments are variables or constants.
int compileCall(const RuleContext &rc, const std::vector<std::string> &words, const std::string &text) {
    if (words.empty()) textError(rc, "empty rule call", text);
    auto it = ruleNumber.find(words[0]);
    if (it == ruleNumber.end()) textError(rc, "unknown rule '" + words[0] + "'", text);
    int R = it->second;
    std::vector<int> args;
    for (size_t w = 1; w < words.size(); w++) {
        bool each = words[w] == "each";
        // "each" uses up one word and marks the next: in [R each X Y], X is marked and Y is not,
        // and the call has two arguments.
        if (each && ++w == words.size()) textError(rc, "'each' without a variable", text);
        int local = findLocal(rc, words[w]);
        if (local) {
            // The node's fields are reused here: the count holds the local's number and the
            // first-kid field holds 1 for "each", 0 otherwise. Neither refers to kids.
            args.push_back(newNode(kindSubsequentUse, rc.rule->localVars[local].name, local, each ? 1 : 0));
            continue;
        }
        if (each) textError(rc, "'each' needs a variable", text);
        std::vector<Token> constant = scanSegment(words[w]);
        if (constant.size() != 1) textError(rc, "a constant argument must be one token", text);
        // A constant is passed as the tree that already belongs to its identifier, so no new node
        // is made.
        args.push_back(identTree[constant[0].text]);
    }
    // Can be read before the called rule is compiled, because buildRules stores the formal counts
    // of all rules first.
    int formals = rules[R].nFormals;
    if (static_cast<int>(args.size()) != formals)
        textError(rc, "rule '" + words[0] + "' takes " + std::to_string(formals) + " arguments", text);
    int run = 0;
    if (formals > 0) {
        // One cell more than the arguments fill is reserved, as for the runs of calls in
        // lexRuleText.
        run = newKids(formals + 1);
        for (int a = 0; a < formals; a++) kids[run + a] = args[static_cast<size_t>(a)];
    }
    // The name field of a call node carries the rule number, not an identifier.
    return newNode(kindRuleCall, static_cast<uint32_t>(R), formals, run);
}

// Splits a rule text into tokens, turning its variables into variable tokens.
std::vector<Token> lexRuleText(const RuleContext &rc, const std::string &text, Mode mode) {
    std::vector<Token> out;
    // segment marks the start of plain text not yet scanned. Text gathers there until a variable
    // turns up, then goes to the scanner in one stretch, so that tokens are not cut at word
    // borders.
    size_t segment = 0, i = 0;
    auto flush = [&](size_t end) {
        std::vector<Token> t = scanSegment(text.substr(segment, end - segment), segment);
        out.insert(out.end(), t.begin(), t.end());
    };
    while (i < text.size()) {
        if (text[i] == '"') {
            // Words inside a string are not looked at, so a variable's name there stays plain
            // text.
            i = skipQuoted(text, i);
            continue;
        }
        // A word counts only from its first character; the "X" inside "aX" is not taken for the
        // variable X.
        if (!wordChar(text[i]) || (i > 0 && wordChar(text[i - 1]))) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < text.size() && wordChar(text[j])) j++;
        int local = findLocal(rc, text.substr(i, j - i));
        if (!local) {
            i = j;
            continue;
        }
        // The plain text before the variable must be added first to keep the tokens in order.
        flush(i);
        Token v;
        v.local = local;
        v.offset = i;
        v.text = v.raw = rc.rule->localVars[local].name;
        size_t k = skipBlanks(text, j);
        if (mode == Mode::pattern) {
            if (k < text.size() && text[k] == '[') {
                std::vector<std::string> type = callWords(rc, text, k);
                // Equal texts share one identifier, so comparing numbers compares the type names.
                // A bracketed type marks the place where the pattern binds the variable; a
                // variable without one refers to a value bound earlier.
                if (type.size() != 1 || installText(type[0], kindId) != static_cast<int>(rc.rule->localVars[local].declaredType))
                    textError(rc, "variable type differs from its declaration", text);
                v.kind = kindFirstTime;
                j = k;
            } else {
                v.kind = kindSubsequentUse;
            }
        } else {
            v.kind = kindExpression;
            std::vector<int> calls;
            // A replacement variable can carry several calls, as in X [A] [B 1]. callWords moves k
            // past each "]", and the calls go into the run in written order.
            while (k < text.size() && text[k] == '[') {
                calls.push_back(compileCall(rc, callWords(rc, text, k), text));
                j = k;
                k = skipBlanks(text, k);
            }
            if (!calls.empty()) {
                v.calls = newKids(static_cast<int>(calls.size()) + 1);
                for (size_t c = 0; c < calls.size(); c++) kids[v.calls + static_cast<int>(c)] = calls[c];
            }
        }
        out.push_back(v);
        // The brackets belong to the variable, so the next plain stretch starts after the last of
        // them.
        segment = i = j;
    }
    flush(text.size());
    return out;
}

// A text that does not parse: one diagnostic at the token where the parse
// failed, with the window of tokens around it.
void reportParseFailure(const RuleContext &rc, const std::vector<Token> &tokens, const std::string &type,
                        const std::string &text) {
    // The engine's handle counts from 1 while tokens counts from 0, hence the k - 1 in show.
    size_t h = static_cast<size_t>(failTokenHandle);  // 1-based; tokens.size() + 1 is the end
    bool atEnd = h > tokens.size();
    auto show = [&](size_t k) {
        const Token &t = tokens[k - 1];
        return std::string(identName(t.local ? t.text : t.raw));
    };
    std::string window;
    // Shows up to five tokens on each side: failing at token 8 of 20 shows 3 to 13. At the end of
    // the text no token is marked, as h lies beyond hi.
    size_t lo = h > 5 ? h - 5 : 1, hi = std::min(tokens.size(), h + 5);
    for (size_t k = lo; k <= hi; k++) window += k == h ? ">>> " + show(k) + " <<< " : show(k) + " ";
    if (tokens.empty()) window = "(no tokens) ";
    window.pop_back();
    SourcePos pos = positionIn(rc, atEnd ? text.size() : tokens[h - 1].offset);
    // Reports without throwing, so that one build can list the parse failures of several rules.
    // buildRules stops once all rules are done.
    diag_report(desc.file, pos, "rule " + rc.def->name + ": the text does not parse as [" + externalType(type) + "], " +
                                    (atEnd ? "at end of: " : "at or near: ") + window);
}

// Indexed by token handle. compileText gives the parser raw pointers into these vectors, and
// assign may move their storage, so the pointers have to be set again after each refill.
std::vector<uint32_t> varType, varMatchType;
std::vector<int> varLocal, varCalls;

// The tree of a rule text as the given type.
// searched: the text is a pattern searched for inside a variable (a starred
// deconstruct), so a lone variable is the pattern whatever its type.
int compileText(const RuleContext &rc, const std::string &text, const std::string &type, Mode mode,
                bool searched = false) {
    // Must be finished before the input arrays are filled below: splitting the text runs the
    // scanner, which writes to the same arrays.
    std::vector<Token> tokens = lexRuleText(rc, text, mode);
    // A lone variable stands for itself when it is searched for, or when it does
    // not parse as the type (a condition); otherwise the parse gives its place.
    bool loneVariable = tokens.size() == 1 && tokens[0].local;
    auto lone = [&]() {
        const Token &v = tokens[0];
        return newNode(v.kind, v.text, v.local, v.calls);
    };
    if (loneVariable && searched) return lone();
    auto goal = typeNode.find(type);
    if (goal == typeNode.end()) {
        // Conditions arrive here: compilePart passes an empty type name for them, so the lone
        // variable with its calls is returned without a parse.
        if (loneVariable) return lone();
        textError(rc, "unknown type [" + type + "]", text);
    }
    size_t n = tokens.size();
    // Handles run from 1 to n, with the end token at n + 1, so n + 2 entries are needed. A 0 in
    // varLocal means an ordinary token.
    varType.assign(n + 2, 0);
    varMatchType.assign(n + 2, 0);
    varLocal.assign(n + 2, 0);
    varCalls.assign(n + 2, 0);
    for (size_t h = 1; h <= n; h++) {
        const Token &t = tokens[h - 1];
        inputTokens[h] = t.text;
        inputTokenRaw[h] = t.raw;
        inputTokenKind[h] = static_cast<uint8_t>(t.kind);
        inputTokenLineNum[h] = maxLines + 1;
        if (t.local) {
            const LocalVar &l = rc.rule->localVars[t.local];
            varType[h] = l.declaredType;
            varMatchType[h] = static_cast<uint32_t>(installText(derivedMatchType(identName(l.declaredType)), kindId));
            varLocal[h] = t.local;
            varCalls[h] = t.calls;
        }
    }
    // The parser needs an end token after the last real one; scanSegment left out the scanner's
    // own.
    lastTokenHandle = static_cast<int>(n) + 1;
    inputTokens[lastTokenHandle] = inputTokenRaw[lastTokenHandle] = static_cast<uint32_t>(empty_T);
    inputTokenKind[lastTokenHandle] = kindEmpty;
    inputTokenLineNum[lastTokenHandle] = maxLines + 1;
    parser_patternVarType = varType.data();
    parser_patternVarMatchType = varMatchType.data();
    parser_patternVarLocal = varLocal.data();
    parser_patternVarCalls = varCalls.data();
    parser_initializeParse("rule " + rc.def->name, true);
    int tree = 0;
    parser_parse(goal->second, tree);
    parser_patternMode = false;
    if (tree == 0 && loneVariable) return lone();
    if (tree == 0) {
        reportParseFailure(rc, tokens, type, text);
        // The empty tree fills the place so that the remaining texts can still be compiled and
        // reported. It never reaches an image, since buildRules throws when anything was reported.
        return emptyTP;
    }
    return tree;
}

// Expression nodes of a replacement or condition tree, in execution order.
void collectExpressions(int t, std::vector<int> &out) {
    const TreeNode &n = trees[t];
    if (n.kind == kindExpression) {
        // The calls attached to an expression are not searched, as their arguments are
        // kindSubsequentUse nodes or constants.
        out.push_back(t);
    } else if (n.kind == kindChoose && n.firstKid > 0) {
        // A choose node in a parsed tree has one chosen kid, so its single cell is followed and
        // its count is not used.
        collectExpressions(kids[n.firstKid], out);
    } else if (n.kind <= kindPop && n.kind != kindChoose) {
        for (int i = 0; i < n.count; i++) collectExpressions(kids[n.firstKid + i], out);
    }
}

int ruleKind(const RuleContext &rc) {
    const std::string &k = rc.def->kind;
    if (k == "rule") return ruleKindRule;
    if (k == "function") return ruleKindFunction;
    if (k == "onepass") return ruleKindOnePass;
    if (k == "external") return ruleKindExternal;
    buildError(rc.line, "unknown rule kind '" + k + "'");
}

void compilePart(const RuleContext &rc, const PartDef &p, RulePart &part, std::vector<int> &order) {
    // Carries the part's own line and text map, so errors point at the part and not at the head of
    // the rule.
    RuleContext here{rc.def, rc.rule, p.line, &p.map};
    memset(&part, 0, sizeof part);
    // The position in this list becomes part.kind and is compared with partWhere, partExport and
    // the others, so the order must agree with those constants.
    static const char *const kinds[] = {"construct", "deconstruct", "where", "import", "export", "assert"};
    int kind = 0;
    while (kind < 6 && p.kind != kinds[kind]) kind++;
    part.kind = static_cast<uint8_t>(kind);
    part.negated = p.negated;
    part.star = p.star;
    part.all = p.all;
    part.skipRepeat = p.skipRepeat;
    part.globalIndex = p.global;
    part.skipType = p.skipType.empty() ? 0 : static_cast<uint32_t>(installText(p.skipType, kindId));
    if (kind == partWhere || kind == partAssert) {
        int cond = compileText(here, p.text, "", Mode::replacement);
        if (trees[cond].kind != kindExpression) textError(here, "a condition must be a variable with rule calls", p.text);
        part.replacement = cond;
        // A condition names no variable of its own in p.var. The local's number is read from the
        // count field of the expression node instead.
        part.localIndex = trees[cond].count;
        part.name = rc.rule->localVars[part.localIndex].name;
        part.typeName = rc.rule->localVars[part.localIndex].declaredType;
        order.push_back(cond);
        return;
    }
    int local = findLocal(rc, p.var);
    if (!local) textError(here, "unknown variable '" + p.var + "'", p.text);
    const LocalVar &l = rc.rule->localVars[local];
    part.localIndex = local;
    part.name = l.name;
    part.typeName = l.declaredType;
    std::string type = identName(l.declaredType);
    // An import or export without text compiles nothing and just records its variable.
    // Replacements join order because they can contain expressions; patterns hold none, so they
    // stay out of it.
    if (kind == partConstruct || (kind == partExport && p.hasText)) {
        part.replacement = compileText(here, p.text, type, Mode::replacement);
        order.push_back(part.replacement);
    } else if (kind == partDeconstruct || (kind == partImport && p.hasText)) {
        part.pattern = compileText(here, p.text, type, Mode::pattern, kind == partDeconstruct && p.star);
    }
}

void compileRule(const RuleDef &d) {
    Rule &r = rules[d.number];
    RuleContext rc{&d, &r, d.line};
    r.name = static_cast<uint32_t>(installText(d.name, kindId));
    r.kind = ruleKind(rc);
    r.isDefined = true;
    for (const std::string &f : d.flags) {
        if (f == "starred") r.starred = true;
        else if (f == "isCondition") r.isCondition = true;
        else if (f == "isCalled") r.isCalled = true;
        else if (f == "skipRepeat") r.skipRepeat = true;
        else buildError(d.line, "unknown flag '" + f + "'");
    }
    r.skipType = d.skipType.empty() ? 0 : static_cast<uint32_t>(installText(d.skipType, kindId));
    r.nPrePatternLocals = d.prePatternLocals;
    if (d.locals.size() > static_cast<size_t>(maxLocals)) buildError(d.line, "too many locals");
    r.nLocals = static_cast<int>(d.locals.size());
    r.nFormals = 0;
    for (const LocalDef &l : d.locals) {
        r.localVars[l.number] = makeLocal(l.name, l.type, l.formal, l.refCount);
        if (l.formal) {
            // Formals must have the numbers 1, 2 and so on, ahead of the other locals, because
            // compileCall matches arguments to them by position.
            if (l.number != r.nFormals + 1) buildError(d.line, "formals must come first");
            r.nFormals++;
        }
    }
    if (d.patternType.empty()) buildError(d.line, "rule " + d.name + " has no pattern");
    r.targetType = static_cast<uint32_t>(installText(d.patternType, kindId));

    // Texts compile in execution order, so that each variable's last reference is known.
    std::vector<int> order;
    r.nPreParts = r.nPostParts = 0;
    for (const PartDef &p : d.parts) {
        if (!p.before) continue;
        if (r.nPreParts == maxParts) buildError(p.line, "too many parts");
        compilePart(rc, p, r.preParts[++r.nPreParts], order);
    }
    r.pattern = compileText(RuleContext{&d, &r, d.line, &d.patternMap}, d.patternText, d.patternType, Mode::pattern);
    for (const PartDef &p : d.parts) {
        if (p.before) continue;
        if (r.nPostParts == maxParts) buildError(p.line, "too many parts");
        compilePart(rc, p, r.postParts[++r.nPostParts], order);
    }
    r.replacement = 0;
    if (d.hasReplacement) {
        if (d.match) buildError(d.line, "a match rule has no replacement");
        // A replacement is parsed as the type of the pattern, so the tree put in has the same type
        // as the one matched.
        r.replacement = compileText(RuleContext{&d, &r, d.line, &d.replacementMap}, d.replacementText, d.patternType,
                                    Mode::replacement);
        order.push_back(r.replacement);
    }
    std::vector<int> expressions;
    for (int t : order) collectExpressions(t, expressions);
    // Finds the final expression of each local. If X is used in nodes 300 and 320, last holds 320
    // and only that node becomes kindLastExpression. This has to wait until all texts are
    // compiled, because both compilePart and collectExpressions look for kindExpression.
    std::vector<int> last(static_cast<size_t>(r.nLocals) + 1, 0);
    for (int e : expressions) last[static_cast<size_t>(trees[e].count)] = e;
    for (int e : last)
        if (e) trees[e].kind = kindLastExpression;
}

void buildBuiltins() {
    for (int n = 1; n <= builtinCount; n++) {
        Rule &r = rules[n];
        r.name = static_cast<uint32_t>(installText(builtinTable[n].name, kindId));
        r.kind = ruleKindBuiltin;
        r.isDefined = true;
        r.isCondition = builtinTable[n].isCondition;
        // The globals rule is the exception among the built-ins: it takes no arguments, and its
        // locals are filled in further down.
        r.nFormals = r.nLocals = n == globalsRule ? 0 : builtinTable[n].formals;
        for (int k = 1; k <= r.nFormals; k++) {
            LocalVar &v = r.localVars[k];
            v = LocalVar{};
            v.name = static_cast<uint32_t>(installText(k == 1 ? "A" : "B", kindId));
            v.declaredType = v.matchType = static_cast<uint32_t>(anyT);
        }
        ruleNumber[builtinTable[n].name] = n;
    }
    // Global variables are stored as the locals of this rule. The first four are fixed, so the
    // program's own continue from 5, and the number doubles as the index in localVars.
    Rule &g = rules[globalsRule];
    std::vector<GlobalDef> globals = {
        {globalArgs, "ZOLargs", "repeat_0_stringlit"}, {globalProgram, "ZOLprogram", "stringlit"},
        {globalInput, "ZOLinput", "stringlit"}, {globalExitcode, "ZOLexitcode", "number"}};
    for (const GlobalDef &x : desc.globals) {
        if (x.number != static_cast<int>(globals.size()) + 1) buildError(x.line, "globals must be numbered from 5 in order");
        globals.push_back(x);
    }
    g.nLocals = static_cast<int>(globals.size());
    for (const GlobalDef &x : globals) g.localVars[x.number] = makeLocal(x.name, x.type, false, 0);
}

}  // namespace

// Works in two passes: the first enters the name, number and formal count of each rule, the second
// compiles the texts. A rule can thus call itself or one defined later. The built-ins come first,
// since program rules call them by name and are numbered after them.
void buildRules() {
    buildBuiltins();
    int expected = builtinCount + 1;
    for (const RuleDef &d : desc.rules) {
        // Rule numbers must follow the built-ins without a gap, because they index rules directly
        // and ruleCount is taken from the last one.
        if (d.number != expected++) buildError(d.line, "rules must be numbered from 61 in order");
        if (d.number > maxRules) buildError(d.line, "too many rules");
        ruleNumber[d.name] = d.number;
        // Formal counts are needed by calls that come before the callee's definition.
        int formals = 0;
        for (const LocalDef &l : d.locals) formals += l.formal ? 1 : 0;
        rules[d.number].nFormals = formals;
    }
    ruleCount = expected - 1;
    mainRule = 0;
    for (const RuleDef &d : desc.rules) {
        compileRule(d);
        if (d.name == "main") mainRule = d.number;
    }
    // Parse failures gathered from all rules end the build here, before the check for "main" and
    // before any image is written.
    diag_stopIfAny();
    if (mainRule == 0) buildError(0, "the program has no rule 'main'");
}
