// The rules of a source program: headings with formals, parts, pattern and
// replacement. The texts stay in the program's own syntax; this step finds
// their variables and rule calls, numbers the locals, adds the constructs of
// the anonymous `_`, and derives the flags and reference counts.
#include <algorithm>
#include <set>
#include "sourceinternal.h"
#include "../engine/transformer/rules.h"

// ruleCall and readHeading both look names up here, so a heading has to be entered before a body
// that calls the rule is read; otherwise the call is reported as unknown.
std::map<std::string, RuleHeading> ruleHeadings;
// A global's number must not be 0, because globalNumber returns 0 to say that the name was not
// found.
std::map<std::string, GlobalInfo> globals;

namespace {

// ---------------------------------------------------------------- a rule's state

struct Ref {
    // An expression is a use in a replacement or condition text, an argument is a bare word inside
    // a rule call, a subject is the variable a deconstruct takes apart, and exported marks the
    // local an export hands over.
    enum Kind { expression, argument, subject, exported } kind;
    bool after;   // in a part after the pattern
    // The index counts only the parts on the same side of the pattern, as partsCount does, so part
    // 0 before the pattern and part 0 after it are different parts.
    int part;     // index of the part in its list; -1 for the replacement
    bool counts;  // a negated deconstruct after the pattern does not count its subject
};

struct Local {
    std::string name, type;
    bool formal = false;
    // An index into the rule's locals, or -1. The subject is added before the locals its pattern
    // binds, so this index is smaller than the local's own; countReferences depends on that.
    int subject = -1;  // bound by a deconstruct or import pattern of this local
    int imports = 0;
    std::vector<Ref> refs;
    SourcePos bound;
};

struct PlainWord {
    std::string word;
    SourcePos pos;
};

// Holds the one rule being read. rules_read replaces the whole value at its start, so nothing
// carries over from the previous rule.
struct RuleState {
    RuleDef def;
    std::vector<Local> locals;
    std::map<std::string, int> index;  // name -> 0-based local
    // Such a word is literal text unless a later part binds the same name; checkUsesBeforeBinding
    // decides that once all parts are read.
    std::vector<PlainWord> plain;      // words that were no variable where they stood
    bool afterPattern = false;
    bool patternSeen = false;
    bool replacementSeen = false;
};

RuleState R;
// Unlike R, this collects over all rules until rules_finish turns it into flags.
std::set<std::string> calledRules;

// The characters in the description's idchars extend letters, digits and underscore, so they also
// decide where scanText ends a word.
bool wordChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' ||
           src.desc.idchars.find(c) != std::string::npos;
}

int localOf(const std::string &name) {
    auto it = R.index.find(name);
    return it == R.index.end() ? -1 : it->second;
}

// Does not check whether the name is taken: a second local of the same name would replace the
// first in the index. Callers make sure with freeName or localOf, or use a generated name. The
// result is 0-based, while countReferences publishes it as a number from 1.
int addLocal(const std::string &name, const std::string &type, SourcePos pos) {
    Local l;
    l.name = name;
    l.type = type;
    l.bound = pos;
    R.locals.push_back(l);
    int i = static_cast<int>(R.locals.size()) - 1;
    R.index[name] = i;
    return i;
}

// A new variable's name must be free in the rule.
bool freeName(const std::string &name, SourcePos pos) {
    int l = localOf(name);
    if (l < 0) return true;
    src.error(pos, "variable " + name + " is bound twice in rule " + R.def.name + " (first on line " +
                       std::to_string(R.locals[static_cast<size_t>(l)].bound.line) + ")");
    return false;
}

std::vector<PartDef> &currentParts() { return R.def.parts; }

// Taken before a part is pushed, the count is the index that part will get. With three parts
// before the pattern and one after it, the next part gets 3 when after is false and 1 when it is
// true.
int partsCount(bool after) {
    int n = 0;
    for (const PartDef &p : R.def.parts) n += p.before != after ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------- texts

enum class Mode { pattern, replacement, condition };

// A text of a part: its characters joined from the part's lines, and where they came from.
struct Text {
    std::string s;
    TextMap map;
};

// What scanning a text found, besides the rewritten text.
struct TextContext {
    Mode mode;
    std::string type;   // the type the text is parsed as ("" for a condition)
    // Copied into each local that the pattern binds; stays -1 for the rule's main pattern, whose
    // variables have no subject.
    int subject = -1;   // the deconstructed or imported local whose parts the bindings are
    bool after = false;
    int part = -1;      // the index the text's part will have; -1 for the replacement
    // Set by scanText when a condition starts with a bound variable; readCondition checks it
    // together with the two fields below.
    bool firstIsSubject = false;
    int subjectCalls = 0;
    size_t subjectEnd = 0;  // where the subject's calls end
};

// The empty value of a type, constructed for `_`.
std::string emptyText(const std::string &type) {
    if (type == "stringlit") return "\"\"";
    if (type == "charlit") return "''";
    if (type == "number") return "0";
    return "";
}

// Expects the opening quote at i and returns the position after the closing one. A backslash takes
// the next character with it: in "a\"b" the scan visits 1, 2, 4 and 5 and returns 6. The step of
// two can pass the end of an unclosed string, so the result is capped at the size.
size_t skipQuoted(const std::string &s, size_t i) {
    char q = s[i++];
    while (i < s.size() && s[i] != q) i += s[i] == '\\' ? 2 : 1;
    return i < s.size() ? i + 1 : s.size();
}

size_t skipBlanks(const std::string &s, size_t i) {
    while (i < s.size() && blank(s[i])) i++;
    return i;
}

// The words of the bracket at s[i] == '['; i ends after its ']', or at npos when it is not closed.
std::vector<Word> bracketAt(const Text &t, size_t &i) {
    // Splits at blanks, except inside quotes, where a ']' does not close the bracket either. The
    // caller must test i for npos before using the words, since an unclosed bracket still returns
    // those found so far.
    std::vector<Word> words;
    size_t j = i + 1;
    for (;;) {
        j = skipBlanks(t.s, j);
        if (j >= t.s.size()) {
            i = std::string::npos;
            return words;
        }
        if (t.s[j] == ']') {
            i = j + 1;
            return words;
        }
        Word w;
        w.pos = t.map.at(j);
        size_t start = j;
        if (t.s[j] == '"') {
            j = skipQuoted(t.s, j);
            w.kind = Word::quoted;
            // Drops both quotes. A lone quote at the end of the text is one character long and
            // gives an empty word instead of a length that wraps around.
            w.text = t.s.substr(start + 1, j - start >= 2 ? j - start - 2 : 0);
        } else {
            while (j < t.s.size() && !blank(t.s[j]) && t.s[j] != ']') j++;
            w.kind = Word::bare;
            w.text = t.s.substr(start, j - start);
        }
        words.push_back(w);
    }
}

// Takes side and part index from the context, so c.part must already be the index the part will
// end up with.
void reference(int local, Ref::Kind kind, const TextContext &c) {
    R.locals[static_cast<size_t>(local)].refs.push_back(Ref{kind, c.after, c.part, true});
}

// A rule call [R args]: the rule must exist and take as many arguments.
void ruleCall(const std::vector<Word> &words, SourcePos at, const TextContext &c) {
    if (words.empty()) {
        src.error(at, "empty rule call []");
        return;
    }
    const std::string &name = words[0].text;
    // 0 is a valid number of formals, so -1 stands for not found. The builtins are searched only
    // while it is negative, which lets a rule of the program win over a builtin of the same name.
    int formals = -1;
    auto h = ruleHeadings.find(name);
    if (h != ruleHeadings.end()) formals = h->second.formals;
    for (int b = 1; b <= builtinCount && formals < 0; b++)
        if (b != globalsRule && name == builtinTable[b].name) formals = builtinTable[b].formals;
    if (formals < 0) {
        src.error(words[0].pos, "unknown rule [" + name + "]");
        return;
    }
    // Builtin names get in here too, but rules_finish asks only for the names of the program's own
    // rules.
    calledRules.insert(name);
    int args = 0;
    for (size_t k = 1; k < words.size(); k++) {
        const Word &w = words[k];
        // The word itself is no argument, but the variable after it is counted in the next round:
        // [R X each Y] has two arguments when X and Y are bound.
        if (w.kind == Word::bare && w.text == "each") {
            if (k + 1 == words.size() || localOf(words[k + 1].text) < 0) {
                src.error(w.pos, "'each' is followed by a bound variable");
                return;
            }
            continue;
        }
        args++;
        // A quoted word counts as an argument but refers to no local, even when its text equals a
        // variable's name.
        int l = w.kind == Word::bare ? localOf(w.text) : -1;
        if (l >= 0) reference(l, Ref::argument, c);
        else if (w.kind == Word::bare) R.plain.push_back(PlainWord{w.text, w.pos});
    }
    if (args != formals)
        src.error(words[0].pos, "[" + name + "] takes " + std::to_string(formals) + (formals == 1 ? " argument" : " arguments") +
                                    ", not " + std::to_string(args));
}

// The anonymous `_` of a replacement: a new local constructed from the empty
// value of the text's type by a part of its own, just before this one.
int anonymous(const TextContext &c, SourcePos pos) {
    // Conditions pass an empty type, so there is nothing to construct an empty value from.
    if (c.type.empty()) {
        src.error(pos, "'_' has no type here");
        return -1;
    }
    // The number is the 1-based number the new local is about to get: with four locals present the
    // name is _anonymous_5.
    std::string name = "_anonymous_" + std::to_string(R.locals.size() + 1);
    int l = addLocal(name, c.type, pos);
    PartDef p;
    p.before = !c.after;
    p.kind = "construct";
    p.var = name;
    p.hasText = true;
    p.text = emptyText(c.type);
    p.line = pos.line;
    // One piece from offset 0 ties the generated text to the place of the `_` in the source.
    p.map.pieces.push_back({0, pos});
    // The part being read is pushed later, by finishPart, so pushing the construct now puts it in
    // front. The caller then has to move its own part index on by one.
    currentParts().push_back(p);
    return l;
}

// Scans a text for its variables: in a pattern `V [T]` binds a new local and a
// bound name is a later use; in a replacement or condition a bound name is a
// reference, followed by its rule calls. Gives the text the builder compiles,
// with generated type names and the names of anonymous locals written out.
Text scanText(const Text &t, TextContext &c) {
    Text out;
    const std::string &s = t.s;
    size_t i = 0;
    // The output offset is recorded before the piece is appended, so the map leads from the
    // rewritten text back to the source even where a type or name changed its length.
    auto emit = [&](const std::string &piece, size_t from) {
        out.map.pieces.push_back({out.s.size(), t.map.at(from)});
        out.s += piece;
    };
    // Stays true across leading blanks only; it decides whether `_` may stand here and whether a
    // variable is the subject of a condition.
    bool first = true;
    while (i < s.size()) {
        char ch = s[i];
        // An escaped bracket is copied as it stands, so that it is not taken for a binding or a
        // rule call.
        if (ch == '\\' && i + 1 < s.size() && s[i + 1] == '[') {
            emit("\\[", i);
            i += 2;
            first = false;
            continue;
        }
        // Strings are copied whole; a word inside one is neither a variable nor kept in R.plain.
        if (ch == '"') {
            size_t j = skipQuoted(s, i);
            emit(s.substr(i, j - i), i);
            i = j;
            first = false;
            continue;
        }
        if (!wordChar(ch)) {
            if (!blank(ch)) first = false;
            emit(std::string(1, ch), i);
            i++;
            continue;
        }
        size_t j = i;
        while (j < s.size() && wordChar(s[j])) j++;
        std::string w = s.substr(i, j - i);
        SourcePos wpos = t.map.at(i);
        size_t k = skipBlanks(s, j);
        bool bracket = k < s.size() && s[k] == '[';
        // A word that begins with a digit cannot be a new variable, so in a pattern it stays text
        // even when a bracket follows.
        bool startsName = !(w[0] >= '0' && w[0] <= '9');
        int l = localOf(w);
        if (c.mode == Mode::pattern) {
            if ((w == "_" || (l < 0 && startsName)) && bracket) {
                size_t end = k;
                std::vector<Word> words = bracketAt(t, end);
                if (end == std::string::npos) {
                    src.error(t.map.at(k), "'[' without its ']'");
                    return out;
                }
                // An empty type gives way to `any`, so the name is bound all the same and later
                // uses of it still find a local.
                std::string type = grammar_typeExpression(words, t.map.at(k));
                std::string name = w == "_" ? "_anonymous_" + std::to_string(R.locals.size() + 1) : w;
                int nl = addLocal(name, type.empty() ? "any" : type, wpos);
                R.locals[static_cast<size_t>(nl)].subject = c.subject;
                emit(name + " [" + (type.empty() ? "any" : type) + "]", i);
                i = end;
            } else if (w == "_") {
                // A `_` that is the whole pattern needs no bracket, because it takes the type of
                // the text: the subject's, the global's or that of the rule's scope.
                if (skipBlanks(s, 0) == i && skipBlanks(s, j) == s.size()) {
                    std::string name = "_anonymous_" + std::to_string(R.locals.size() + 1);
                    int nl = addLocal(name, c.type, wpos);
                    R.locals[static_cast<size_t>(nl)].subject = c.subject;
                    emit(name + " [" + c.type + "]", i);
                } else {
                    src.error(wpos, "'_' in a pattern is followed by its type, as in _ [T]");
                    emit(w, i);
                }
                i = j;
            } else if (l >= 0 && bracket) {
                // The local was found just above, so this call reports the second binding. Only
                // the word is passed over; its bracket is then scanned as ordinary text.
                freeName(w, wpos);
                emit(w, i);
                i = j;
            } else {
                // A bound name without a bracket is copied and adds no reference; an unbound one
                // is remembered in case a later part binds it.
                if (l < 0) R.plain.push_back(PlainWord{w, wpos});
                emit(w, i);
                i = j;
            }
            first = false;
            continue;
        }
        // A replacement or a condition.
        if (w == "_") {
            if (!first || c.mode == Mode::condition) {
                src.error(wpos, "'_' stands only at the start of a replacement");
                emit(w, i);
                i = j;
                first = false;
                continue;
            }
            l = anonymous(c, wpos);
            if (l < 0) return out;
            // With two parts already after the pattern this part was to be number 2; the construct
            // now holds 2, so this part becomes 3. The reference recorded below must carry the new
            // number. A replacement keeps its -1.
            if (c.part >= 0) c.part = partsCount(c.after);  // the anonymous construct took this place
        }
        if (l < 0) {
            R.plain.push_back(PlainWord{w, wpos});
            emit(w, i);
            i = j;
            first = false;
            continue;
        }
        reference(l, Ref::expression, c);
        // The local's own name is written, which differs from the source word when that was `_`.
        emit(R.locals[static_cast<size_t>(l)].name, i);
        int calls = 0;
        i = j;
        // Calls may follow one another, as in X [f] [g]. Each is checked by ruleCall and copied
        // with the blanks before it; the first thing that is no bracket ends the chain.
        for (;;) {
            size_t k2 = skipBlanks(s, i);
            if (k2 >= s.size() || s[k2] != '[') break;
            size_t end = k2;
            std::vector<Word> words = bracketAt(t, end);
            if (end == std::string::npos) {
                src.error(t.map.at(k2), "'[' without its ']'");
                return out;
            }
            ruleCall(words, t.map.at(k2), c);
            emit(s.substr(i, end - i), i);
            i = end;
            calls++;
        }
        if (first && c.mode == Mode::condition) {
            c.firstIsSubject = true;
            c.subjectCalls = calls;
            c.subjectEnd = i;
        }
        first = false;
    }
    return out;
}

// ---------------------------------------------------------------- parts

const char *const partWords[] = {"construct", "deconstruct", "where", "assert", "import", "export",
                                 "replace",   "match",       "by",    "skipping", "end"};

// splitParts tests the first word of a line, so a continuation line cannot begin with one of these
// words, while `skipping` further along a deconstruct's line starts no new part.
bool isPartWord(const std::string &w) {
    for (const char *p : partWords)
        if (w == p) return true;
    return false;
}

struct PartSource {
    std::string keyword;
    // Source positions count lines and columns from 1, so one is added wherever such a position is
    // made from this.
    int line;          // 0-based
    size_t col;        // after the keyword
    SourcePos pos;
    std::vector<int> more;  // continuation lines
};

// The text of a part: the rest of its first line from `col`, then its continuation lines.
Text partText(const PartSource &p, size_t col) {
    Text t;
    // Each line is trimmed and joined with one space, and gets its own map piece. The lines "X [=
    // Y]" and "   [g]" become "X [= Y] [g]", with pieces at offsets 0 and 8, the second pointing
    // to column 4.
    auto add = [&](int line, size_t from) {
        const std::string &s = src.lines[static_cast<size_t>(line)];
        from = skipBlanks(s, from);
        size_t end = s.size();
        while (end > from && blank(s[end - 1])) end--;
        if (from >= end) return;
        if (!t.s.empty()) t.s += ' ';
        t.map.pieces.push_back({t.s.size(), SourcePos{line + 1, static_cast<int>(from) + 1}});
        t.s += s.substr(from, end - from);
    };
    add(p.line, col);
    for (int l : p.more) add(l, 0);
    // Even an empty text gets a piece, so that an error about it, such as the one in
    // readCondition, has a position to look up.
    if (t.map.pieces.empty()) t.map.pieces.push_back({0, SourcePos{p.line + 1, static_cast<int>(col) + 1}});
    return t;
}

// The words of a part's head, read up to `limit` words or the first that is not
// a flag; `col` ends where the text begins.
WordReader headReader(const PartSource &p) { return WordReader{&src.lines, p.line, p.col, true}; }

// An empty result means that no type could be read; readers that cannot go on without one return
// at that point.
std::string typeInBrackets(WordReader &r, const Word &open) {
    bool ok;
    std::vector<Word> inside = bracketWords(r, open, ok);
    if (!ok) return "";
    if (inside.empty()) {
        src.error(open.pos, "empty brackets");
        return "";
    }
    return grammar_typeExpression(inside, open.pos);
}

// When the words have run out there is no word to point at, so the fallback position is used.
bool expectName(const Word &w, const std::string &what, SourcePos fallback) {
    if (w.kind == Word::bare && isNameWord(w.text)) return true;
    src.error(w.kind == Word::end ? fallback : w.pos, what);
    return false;
}

// Sets type only on success; a result of 0 tells the caller that the error has been reported.
int globalNumber(const std::string &name, SourcePos pos, std::string &type) {
    auto g = globals.find(name);
    if (g == globals.end()) {
        src.error(pos, "unknown global " + name + "; declare it with: global " + name + " [TYPE]");
        return 0;
    }
    type = globals_type(g->second);
    return g->second.number;
}

// The side is taken from R.afterPattern, which readPattern switches on, so the order of the parts
// in the source decides it.
PartDef newPart(const std::string &kind, const PartSource &p) {
    PartDef d;
    d.before = !R.afterPattern;
    d.kind = kind;
    d.line = p.pos.line;
    return d;
}

void finishPart(PartDef &d, const Text &text) {
    d.text = text.s;
    d.map = text.map;
    currentParts().push_back(d);
}

void readConstruct(const PartSource &p) {
    WordReader r = headReader(p);
    Word v = r.next();
    if (!expectName(v, "a construct is: construct NAME [TYPE] text", p.pos)) return;
    Word open = r.next();
    if (open.kind != Word::open) {
        src.error(open.kind == Word::end ? v.pos : open.pos, "construct " + v.text + " needs its type: construct " + v.text + " [TYPE] text");
        return;
    }
    std::string type = typeInBrackets(r, open);
    if (type.empty()) return;
    // Checked before the text is scanned, so a refused construct adds no anonymous parts or
    // references.
    if (!freeName(v.text, v.pos)) return;
    PartDef d = newPart("construct", p);
    d.var = v.text;
    d.hasText = true;
    TextContext c{Mode::replacement, type};
    c.after = R.afterPattern;
    c.part = partsCount(c.after);
    Text t = scanText(partText(p, r.col), c);
    // Bound only after its text is scanned, so a construct cannot use itself: in construct X [T] X
    // the second X goes to R.plain and is reported as used before it is bound. Constructs made for
    // `_` in the text also get lower local numbers this way.
    addLocal(v.text, type, v.pos);
    finishPart(d, t);
}

void readDeconstruct(const PartSource &p) {
    WordReader r = headReader(p);
    PartDef d = newPart("deconstruct", p);
    d.hasText = true;
    Word w = r.next();
    // `not` and `*` may come in either order, once each; a repeated one ends the loop and is then
    // judged as the name.
    for (;;) {
        if (w.kind == Word::bare && w.text == "not" && !d.negated) d.negated = true;
        else if (w.kind == Word::bare && w.text == "*" && !d.star) d.star = true;
        else break;
        w = r.next();
    }
    if (w.kind == Word::bare && w.text == "skipping") {
        Word open = r.next();
        if (open.kind == Word::bare && open.text == "elements") {
            d.skipRepeat = true;
            open = r.next();
        }
        if (open.kind != Word::open) {
            src.error(open.pos, "skipping is followed by a type: skipping [T]");
            return;
        }
        d.skipType = typeInBrackets(r, open);
        if (!d.star) src.error(w.pos, "only a searching deconstruct * skips");
        w = r.next();
    }
    if (!expectName(w, "a deconstruct is: deconstruct [not] [*] [skipping [T]] NAME pattern", p.pos)) return;
    int subject = localOf(w.text);
    if (subject < 0) {
        src.error(w.pos, "deconstruct of " + w.text + ", which is not bound here");
        return;
    }
    d.var = w.text;
    TextContext c{Mode::pattern, R.locals[static_cast<size_t>(subject)].type};
    c.subject = subject;
    c.after = R.afterPattern;
    c.part = partsCount(c.after);
    Ref ref{Ref::subject, c.after, c.part, true};
    // The deconstruct is left out of the count when it is negated, stands after the pattern and
    // its subject is no formal; in all other cases it counts.
    ref.counts = !(d.negated && c.after && !R.locals[static_cast<size_t>(subject)].formal);
    R.locals[static_cast<size_t>(subject)].refs.push_back(ref);
    Text t = scanText(partText(p, r.col), c);
    finishPart(d, t);
}

void readCondition(const PartSource &p) {
    WordReader r = headReader(p);
    PartDef d = newPart(p.keyword, p);
    d.hasText = true;
    // The loop has to read one word beyond the flags to see that they are over, so col keeps the
    // place after the last accepted flag and the text starts there.
    size_t col = r.col;
    for (;;) {
        Word w = r.next();
        if (w.kind == Word::bare && w.text == "not" && !d.negated) d.negated = true;
        else if (w.kind == Word::bare && w.text == "all" && !d.all) d.all = true;
        else break;
        col = r.col;
    }
    TextContext c{Mode::condition, ""};
    c.after = R.afterPattern;
    c.part = partsCount(c.after);
    Text raw = partText(p, col);
    Text t = scanText(raw, c);
    // The text must be one bound variable, at least one call and nothing more. X [= Y] passes; X
    // alone has no calls, and in X [f] Z the Z lies beyond subjectEnd.
    if (!c.firstIsSubject || c.subjectCalls == 0 || skipBlanks(raw.s, c.subjectEnd) != raw.s.size())
        src.error(raw.map.at(0), "a condition is a bound variable followed by rule calls, as in: " + p.keyword + " X [= Y]");
    finishPart(d, t);
}

void readImportExport(const PartSource &p) {
    WordReader r = headReader(p);
    Word v = r.next();
    bool isImport = p.keyword == "import";
    if (!expectName(v, "an " + p.keyword + " is: " + p.keyword + " NAME, optionally followed by a " +
                           (isImport ? "pattern" : "replacement"),
                    p.pos))
        return;
    std::string type;
    int g = globalNumber(v.text, v.pos, type);
    if (g == 0) return;
    PartDef d = newPart(p.keyword, p);
    d.var = v.text;
    d.global = g;
    Text raw = partText(p, r.col);
    d.hasText = !raw.s.empty();
    int l = localOf(v.text);
    // A local with the global's name must have the global's type, whether it is about to be
    // exported or imported again.
    if (l >= 0 && R.locals[static_cast<size_t>(l)].type != type) {
        src.error(v.pos, "variable " + v.text + " is of type [" + R.locals[static_cast<size_t>(l)].type +
                             "], global " + v.text + " of [" + type + "]");
        return;
    }
    if (isImport) {
        if (l >= 0) {
            freeName(v.text, v.pos);
            return;
        }
        // The local is added before the pattern is scanned, because the variables bound there name
        // it as their subject.
        l = addLocal(v.text, type, v.pos);
        R.locals[static_cast<size_t>(l)].imports++;
        TextContext c{Mode::pattern, type};
        c.subject = l;
        c.after = R.afterPattern;
        c.part = partsCount(c.after);
        Text t = scanText(raw, c);
        finishPart(d, t);
        return;
    }
    TextContext c{Mode::replacement, type};
    c.after = R.afterPattern;
    c.part = partsCount(c.after);
    // Scanned before a new local is added below, so the value cannot refer to the name it
    // introduces. Without a text the bound local itself is exported.
    Text t = d.hasText ? scanText(raw, c) : raw;
    if (l < 0) {
        if (!d.hasText) {
            src.error(v.pos, "export of " + v.text + ", which is not bound here: give the value to export");
            return;
        }
        l = addLocal(v.text, type, v.pos);
    }
    // c.part is read after the scan, since a `_` at the start of the value puts a construct in
    // front and moves this export one place on.
    R.locals[static_cast<size_t>(l)].refs.push_back(Ref{Ref::exported, c.after, c.part, true});
    finishPart(d, t);
}

void readPattern(const PartSource &p) {
    if (R.patternSeen) {
        src.error(p.pos, "a rule has one replace or match");
        return;
    }
    R.patternSeen = true;
    WordReader r = headReader(p);
    Word w = r.next();
    if (w.kind == Word::bare && w.text == "*") {
        R.def.flags.push_back("starred");
        w = r.next();
    }
    if (w.kind != Word::open) {
        src.error(w.kind == Word::end ? p.pos : w.pos, p.keyword + " is followed by the type of its scope: " + p.keyword + " [T] pattern");
        return;
    }
    std::string type = typeInBrackets(r, w);
    if (type.empty()) return;
    R.def.match = p.keyword == "match";
    if (R.def.match) R.def.flags.push_back("isCondition");
    R.def.patternType = type;
    // Taken before the pattern is scanned, so it covers the formals and what earlier parts bound;
    // the pattern's own variables are numbered after these.
    R.def.prePatternLocals = static_cast<int>(R.locals.size());
    // From here on newPart marks parts as standing after the pattern, and references count toward
    // that side.
    R.afterPattern = true;
    TextContext c{Mode::pattern, type};
    c.after = true;
    Text t = scanText(partText(p, r.col), c);
    R.def.patternText = t.s;
    R.def.patternMap = t.map;
}

void readReplacement(const PartSource &p) {
    if (!R.patternSeen) {
        src.error(p.pos, "by comes after the replace");
        return;
    }
    if (R.def.match) {
        src.error(p.pos, "a match rule has no replacement");
        return;
    }
    // Makes rules_read refuse any part that follows, so a second by is refused as well.
    R.replacementSeen = true;
    TextContext c{Mode::replacement, R.def.patternType};
    c.after = true;
    // The replacement is not in the part list, and -1 keeps countReferences from counting its
    // expressions twice.
    c.part = -1;
    Text t = scanText(partText(p, p.col), c);
    R.def.hasReplacement = true;
    R.def.replacementText = t.s;
    R.def.replacementMap = t.map;
}

void readSkipping(const PartSource &p) {
    if (R.patternSeen) {
        src.error(p.pos, "skipping comes before the replace");
        return;
    }
    WordReader r = headReader(p);
    Word open = r.next();
    if (open.kind == Word::bare && open.text == "elements") {
        R.def.flags.push_back("skipRepeat");
        open = r.next();
    }
    if (open.kind != Word::open) {
        src.error(p.pos, "skipping is followed by a type: skipping [T]");
        return;
    }
    R.def.skipType = typeInBrackets(r, open);
}

// ---------------------------------------------------------------- reference counts

// How many references share a local's tree: its references (an expression in a
// construct or export that a later part after the pattern may still fail
// counts twice, because that failure keeps the scope), one more for a formal
// and two for an import, whose trees others own; a part bound by a
// deconstruct shares its subject's references but the deconstruct itself.
void countReferences() {
    // Which parts after the pattern have a part after them that may fail.
    std::vector<std::string> afterKinds;
    // Parts before the pattern are left out, so positions here match Ref::part for references made
    // after it. An import can fail only through its pattern, so one without a text is not marked.
    std::vector<bool> failure;
    for (const PartDef &p : R.def.parts) {
        if (p.before) continue;
        afterKinds.push_back(p.kind);
        failure.push_back(p.kind == "where" || p.kind == "deconstruct" || (p.kind == "import" && p.hasText));
    }
    int n = static_cast<int>(afterKinds.size());
    std::vector<bool> failsLater(static_cast<size_t>(n), false);
    // Runs backwards so that each entry builds on the next. For construct, where, construct the
    // failures are no, yes, no, which gives yes, no, no: only the first construct has a failing
    // part after it. The last part stays false.
    for (int i = n - 2; i >= 0; i--)
        failsLater[static_cast<size_t>(i)] = failsLater[static_cast<size_t>(i) + 1] || failure[static_cast<size_t>(i) + 1];
    std::vector<int> count(R.locals.size(), 0);
    // Ascending order matters: a subject comes before the locals bound from it, so its count is
    // final when they read it.
    for (size_t i = 0; i < R.locals.size(); i++) {
        const Local &l = R.locals[i];
        int c = (l.formal ? 1 : 0) + 2 * l.imports;
        for (const Ref &ref : l.refs) {
            if (!ref.counts) continue;
            c++;
            if (ref.kind == Ref::expression && ref.after && ref.part >= 0 && ref.part < n &&
                (afterKinds[static_cast<size_t>(ref.part)] == "construct" || afterKinds[static_cast<size_t>(ref.part)] == "export") &&
                failsLater[static_cast<size_t>(ref.part)])
                c++;
        }
        // A formal that is deconstructed and used once has 1 + 1 + 1 = 3; a part of it that is
        // used once then gets 1 + (3 - 1) = 3. The floor of 0 covers a subject whose count is 0
        // because its deconstruct does not count.
        if (l.subject >= 0) c += std::max(0, count[static_cast<size_t>(l.subject)] - 1);
        count[i] = c;
    }
    for (size_t i = 0; i < R.locals.size(); i++) {
        const Local &l = R.locals[i];
        R.def.locals.push_back(LocalDef{static_cast<int>(i) + 1, l.name, l.type, count[i], l.formal});
    }
}

// ---------------------------------------------------------------- a whole rule

void readHeading(int line, SourcePos at, const std::string &kind) {
    WordReader r{&src.lines, line, 0, true};
    r.next();  // the kind
    Word name = r.next();
    R.def.name = name.text;
    R.def.kind = kind;
    R.def.line = at.line;
    auto h = ruleHeadings.find(name.text);
    R.def.number = h != ruleHeadings.end() && h->second.pos.line == name.pos.line ? h->second.number : 0;
    for (Word w = r.next(); w.kind != Word::end; w = r.next()) {
        if (!expectName(w, "a formal is written NAME [TYPE]", at)) return;
        Word open = r.next();
        if (open.kind != Word::open) {
            src.error(open.kind == Word::end ? w.pos : open.pos, "formal " + w.text + " needs its type: " + w.text + " [TYPE]");
            return;
        }
        std::string type = typeInBrackets(r, open);
        // A formal without a usable type or with a taken name is passed over and the rest are
        // still read, so one heading can report several errors.
        if (type.empty() || !freeName(w.text, w.pos)) continue;
        int l = addLocal(w.text, type, w.pos);
        R.locals[static_cast<size_t>(l)].formal = true;
    }
}

std::vector<PartSource> splitParts(int line, int stop, bool closed) {
    std::vector<PartSource> parts;
    int last = closed ? stop - 1 : stop;
    for (int i = line + 1; i < last; i++) {
        size_t at, after;
        std::string w = firstWord(src.lines[static_cast<size_t>(i)], after, at);
        if (w.empty()) continue;
        if (isPartWord(w)) {
            parts.push_back(PartSource{w, i, after, SourcePos{i + 1, static_cast<int>(at) + 1}, {}});
        } else if (parts.empty()) {
            src.error(SourcePos{i + 1, static_cast<int>(at) + 1}, "expected a part of the rule (construct, deconstruct, where, assert, "
                                                                   "import, export, replace, match, by), found '" + w + "'");
        } else {
            // A line that starts with no part word continues the part above it, and partText joins
            // it on later.
            parts.back().more.push_back(i);
        }
    }
    return parts;
}

// Runs after all parts are read, when R.index knows every name. A literal word therefore cannot be
// spelled like a variable that a later part binds. Formals are exempt, as they are bound before
// the first part.
void checkUsesBeforeBinding() {
    for (const PlainWord &w : R.plain) {
        int l = localOf(w.word);
        if (l >= 0 && !R.locals[static_cast<size_t>(l)].formal)
            src.error(w.pos, "variable " + w.word + " is used before it is bound (on line " +
                                 std::to_string(R.locals[static_cast<size_t>(l)].bound.line) + ")");
    }
}

}  // namespace

void rules_read(int line, int stop, bool closed, SourcePos at, const std::string &kind) {
    R = RuleState();
    // Comparing this size at the end shows whether the rule caused a diagnostic.
    size_t before = diagnostics.size();
    readHeading(line, at, kind);
    if (R.def.number == 0) return;  // its heading was refused
    if (kind == "external") {  // the engine implements it; its pattern matches anything
        // The pattern variable comes after the formals: with two formals it is _anonymous_3 and
        // prePatternLocals is 2. No parts are read for such a rule.
        int l = addLocal("_anonymous_" + std::to_string(R.locals.size() + 1), "any", at);
        R.def.patternType = "any";
        R.def.match = true;
        R.def.prePatternLocals = static_cast<int>(R.locals.size()) - 1;
        R.def.patternText = R.locals[static_cast<size_t>(l)].name + " [any]";
        R.def.patternMap.pieces.push_back({0, at});
        countReferences();
        src.desc.rules.push_back(R.def);
        return;
    }
    if (!closed) src.error(at, kind + " " + R.def.name + " without its 'end'");
    // The parts are read in source order, because each one sees just the locals bound before it
    // and adds its own for those that follow.
    for (const PartSource &p : splitParts(line, stop, closed)) {
        if (R.replacementSeen) {
            src.error(p.pos, "nothing follows the by of a rule but its end");
            break;
        }
        const std::string &k = p.keyword;
        if (k == "end") {
            src.error(p.pos, "'end' here");
        } else if (k == "construct") readConstruct(p);
        else if (k == "deconstruct") readDeconstruct(p);
        else if (k == "where" || k == "assert") readCondition(p);
        else if (k == "import" || k == "export") readImportExport(p);
        else if (k == "replace" || k == "match") readPattern(p);
        else if (k == "by") readReplacement(p);
        else if (k == "skipping") readSkipping(p);
    }
    if (!R.patternSeen) src.error(at, kind + " " + R.def.name + " has no replace or match");
    else if (!R.def.match && !R.replacementSeen) src.error(at, kind + " " + R.def.name + " replaces without a by");
    checkUsesBeforeBinding();
    if (R.locals.size() > static_cast<size_t>(maxLocals)) src.error(at, "rule " + R.def.name + " has more than 256 variables");
    // A rule with a new diagnostic is not added to the description, and its counts are not
    // computed. Reading goes on with the next rule, so one run can report errors in several.
    if (diagnostics.size() != before) return;
    countReferences();
    src.desc.rules.push_back(R.def);
}

// Call it after the last rule is read, since a rule may be called by one that comes later.
// Clearing the set keeps these calls from marking rules of another program read afterwards.
void rules_finish() {
    for (RuleDef &d : src.desc.rules)
        if (calledRules.count(d.name)) d.flags.push_back("isCalled");
    calledRules.clear();
    auto main = ruleHeadings.find("main");
    if (main == ruleHeadings.end()) src.error(SourcePos{}, "the program has no rule main");
    else if (main->second.formals > 0) src.error(main->second.pos, "main takes no arguments");
}
