// The grammar of a source program: types enter the symbol table in the order
// the file first mentions them; defines give them rows, and the constructs
// inside brackets (opt, repeat, list, attr, not, see, literals) generate and
// reuse helper types with the names the engine knows.
#include <algorithm>
#include <cstring>
#include "sourceinternal.h"

// Turns the bodies of define and redefine statements into grammar rows, working on one shared
// table of types whose states move from merely mentioned to defined or generated. grammar_begin
// has to run first, since it empties that table and enters the built-in names. grammar_define then
// handles a statement at a time: it reads the body into alternatives, checks them and resolves
// their items into kids, entering newly met types on the way. grammar_finish comes last, rewriting
// left recursion, reporting types that were mentioned but not defined, and copying the finished
// rows to src.desc. Mistakes go to src.error and reading goes on, so one run can report several.
std::vector<TypeInfo> types;
// Maps a name to its index in `types`. Entries are not removed between two calls of grammar_begin,
// so an index stays good while the vector grows, which a reference or pointer into it does not.
std::map<std::string, int> typeIndex;

namespace {

// One item of a written alternative: a literal, a bracketed type or "...".
struct Item {
    // The kind decides which field counts: `words` holds the bracket's contents for a type and is
    // empty otherwise, `text` holds the literal or the dots.
    enum Kind { literal, type, ellipsis } kind;
    std::string text;
    std::vector<Word> words;
    SourcePos pos;
};

using Alternative = std::vector<Item>;

bool startsWith(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }

// Gives the index of a name, appending it in state `referenced` when it is new. The position
// matters only for a new name, so `mention` keeps the first place. Appending can move the whole
// table: a TypeInfo reference held across a call may dangle, which is why callers keep indexes.
int enter(const std::string &name, SourcePos pos) {
    auto it = typeIndex.find(name);
    if (it != typeIndex.end()) return it->second;
    TypeInfo t;
    t.name = name;
    t.mention = pos;
    types.push_back(t);
    typeIndex[name] = static_cast<int>(types.size()) - 1;
    return static_cast<int>(types.size()) - 1;
}

// Marks the name as built in, whatever its state was. Such a type gets no row from grammar_finish
// and cannot be defined or redefined. Repeating a name does no harm.
void predefine(const std::string &name) {
    int i = enter(name, SourcePos{});
    types[static_cast<size_t>(i)].state = TypeInfo::predefined;
}

// A marker is a prefix followed by digits alone: TAB_4 is one, TAB_ and IN_x are not.
bool isMarkerName(const std::string &n) {
    for (const char *p : {"TAB_", "IN_", "EX_"}) {
        if (!startsWith(n, p)) continue;
        std::string rest = n.substr(strlen(p));
        return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

// Only names the type; it does not enter it in the table. The caller must see to that, or the row
// would refer to a type that is not there.
GrammarKid typeKid(const std::string &name) { return GrammarKid{false, name}; }

// Gives a row as text for the mismatch message, for example: choose [expr] [empty].
std::string describeShape(const std::string &kind, const std::vector<GrammarKid> &kids) {
    std::string s = kind;
    for (const GrammarKid &k : kids) s += k.literal ? " " + quoteText(k.text) : " [" + k.text + "]";
    return s;
}

// A generated type: made on its first mention, reused after; a type of that
// name made otherwise must have the same shape.
std::string generate(const std::string &name, const std::string &kind, const std::vector<GrammarKid> &kids, SourcePos pos) {
    int i = enter(name, pos);
    TypeInfo &t = types[static_cast<size_t>(i)];
    // The name is new or was only mentioned so far, so it takes its shape now. A predefined name
    // passes through both branches untouched and gets no row.
    if (t.state == TypeInfo::referenced) {
        t.state = TypeInfo::generated;
        t.kind = kind;
        t.kids = kids;
        t.definedAt = pos;
    } else if (t.state != TypeInfo::predefined) {
        bool same = t.kind == kind && t.kids.size() == kids.size();
        for (size_t k = 0; same && k < kids.size(); k++)
            same = t.kids[k].literal == kids[k].literal && t.kids[k].text == kids[k].text;
        if (!same)
            src.error(pos, "type " + name + " is defined as '" + describeShape(t.kind, t.kids) + "', not as its generated form '" +
                               describeShape(kind, kids) + "'");
    }
    return name;
}

std::string resolveName(const std::string &name, SourcePos pos);

// A literal used where a type is needed gets a one-item sequence: "+" becomes lit__+, of kind
// order with the literal kid "+".
std::string literalType(const std::string &text, SourcePos pos) {
    return generate("lit__" + text, "order", {GrammarKid{true, text}}, pos);
}

// The type a construct word makes of base type X; "" when the word is none.
std::string construct(const std::string &word, const std::string &X, bool plus, SourcePos pos) {
    if (word == "opt") return generate("opt__" + X, "choose", {typeKid(X), typeKid("empty")}, pos);
    if (word == "repeat") {
        // The row for zero or more is made even for [repeat T+], because the one-or-more row names
        // it as its second kid: repeat_1_T is T followed by repeat_0_T. The list forms below work
        // the same way.
        std::string r0 = generate("repeat_0_" + X, "generaterepeat", {typeKid(X)}, pos);
        std::string r1 = generate("repeat_1_" + X, "repeat", {typeKid(X), typeKid(r0)}, pos);
        return plus ? r1 : r0;
    }
    if (word == "list") {
        std::string l0 = generate("list_0_" + X, "generatelist", {typeKid(X)}, pos);
        std::string l1 = generate("list_1_" + X, "list", {typeKid(X), typeKid(l0)}, pos);
        return plus ? l1 : l0;
    }
    if (word == "attr") {
        std::string a = "attr__" + X, a1 = "attr_1_" + X;
        // Two rows are needed because a choice takes single kids: attr__X chooses between attr_1_X
        // and empty, and attr_1_X is the sequence of ZOL_ATTR_ and X.
        generate(a, "choose", {typeKid(a1), typeKid("empty")}, pos);
        generate(a1, "order", {typeKid("ZOL_ATTR_"), typeKid(X)}, pos);
        return a;
    }
    if (word == "not") return generate("not__" + X, "lookahead", {typeKid(X), typeKid("ZOL_NOT_")}, pos);
    if (word == "see") return generate("see__" + X, "lookahead", {typeKid(X), typeKid("ZOL_SEE_")}, pos);
    return "";
}

// A name in the form of a generated type stands for its construct.
std::string resolveGeneratedName(const std::string &name, SourcePos pos) {
    static const struct {
        const char *prefix, *word;
        bool plus;
    } forms[] = {{"opt__", "opt", false},       {"repeat_0_", "repeat", false}, {"repeat_1_", "repeat", true},
                 {"list_0_", "list", false},    {"list_1_", "list", true},      {"attr__", "attr", false},
                 {"not__", "not", false},       {"see__", "see", false}};
    if (startsWith(name, "lit__") && name.size() > 5) return literalType(name.substr(5), pos);
    // Handled apart from the table of forms because construct gives back attr__X, while the name
    // asked for is the inner row. The call makes both rows, and the name is returned as written.
    if (startsWith(name, "attr_1_") && name.size() > 7) {
        construct("attr", resolveName(name.substr(7), pos), false, pos);
        return name;
    }
    for (const auto &f : forms) {
        size_t n = strlen(f.prefix);
        // The rest of the name is resolved first and may itself be a generated form:
        // opt__repeat_0_expr resolves repeat_0_expr, which resolves expr, and then the outer rows
        // are built around the results.
        if (startsWith(name, f.prefix) && name.size() > n) return construct(f.word, resolveName(name.substr(n), pos), f.plus, pos);
    }
    return "";
}

// Whether a name has the form of a type that a construct generates.
bool generatedForm(const std::string &name) {
    for (const char *p : {"opt__", "repeat_0_", "repeat_1_", "list_0_", "list_1_", "attr__", "attr_1_", "not__", "see__", "lit__"})
        if (startsWith(name, p) && name.size() > strlen(p)) return true;
    return false;
}

// Enters a name on its first mention and returns it. The order of the tests matters: a known name
// is taken as it is, then markers and generated forms get their meaning. What remains is entered
// as `referenced`, so a type may be used before its define; grammar_finish reports it if no define
// follows.
std::string resolveName(const std::string &name, SourcePos pos) {
    if (typeIndex.count(name)) {
        enter(name, pos);
        return name;
    }
    if (isMarkerName(name)) {
        predefine(name);
        return name;
    }
    std::string g = resolveGeneratedName(name, pos);
    if (!g.empty()) return g;
    enter(name, pos);
    return name;
}

// Gives the next free row name and remembers its number. The count goes on across redefines, so
// with __T_1__ and __T_2__ in use the next is __T_3__, and older rows are not overwritten. Names
// the source itself has mentioned are skipped. The caller must enter the result.
std::string altName(TypeInfo &t) {
    int n = t.lastAlternative + 1;
    while (typeIndex.count("__" + t.name + "_" + std::to_string(n) + "__")) n++;
    t.lastAlternative = n;
    return "__" + t.name + "_" + std::to_string(n) + "__";
}

TypeInfo &typeAt(int i) { return types[static_cast<size_t>(i)]; }

// ---------------------------------------------------------------- reading a body

// Reads a define's alternatives up to its `end`; `starts` gives where each
// alternative begins (its bar, for all but the first).
std::vector<Alternative> readBody(WordReader &r, bool &ok, std::vector<SourcePos> *starts = nullptr) {
    std::vector<Alternative> alts(1);
    ok = true;
    for (;;) {
        // Running out of words ends the body just as `end` does, and `ok` then tells only whether
        // a mistake was met.
        Word w = r.next();
        if (w.kind == Word::end) return alts;
        if (!ok) {  // after a mistake, only the end is looked for
            if (w.kind == Word::bare && w.text == "end") return alts;
            continue;
        }
        if (w.kind == Word::bare && w.text == "end") {
            if (starts && alts.back().empty()) starts->push_back(w.pos);
            return alts;
        }
        if (w.kind == Word::bar) {
            if (starts) starts->push_back(w.pos);
            // A bar opens a new alternative at once, so a leading, doubled or trailing bar leaves
            // an empty one in the list. grammar_define rejects those.
            alts.emplace_back();
        } else if (w.kind == Word::open) {
            bool closed;
            std::vector<Word> inside = bracketWords(r, w, closed);
            if (!closed || inside.empty()) {
                if (closed) src.error(w.pos, "empty brackets");
                ok = false;
                continue;
            }
            alts.back().push_back(Item{Item::type, "", inside, w.pos});
        } else if (w.kind == Word::close) {
            src.error(w.pos, "']' without its '['");
            ok = false;
        } else if (w.kind == Word::bare && w.text == "...") {
            alts.back().push_back(Item{Item::ellipsis, w.text, {}, w.pos});
        } else {
            if (w.text.empty()) {
                src.error(w.pos, "an empty literal matches nothing; write [empty]");
                ok = false;
                continue;
            }
            alts.back().push_back(Item{Item::literal, w.text, {}, w.pos});
        }
    }
}

// A plain literal becomes a literal kid directly, without a lit__ type. An expression that failed
// has been reported already and becomes [empty], so that the remaining items are still checked.
GrammarKid resolveItem(const Item &it) {
    if (it.kind == Item::literal) return GrammarKid{true, it.text};
    std::string t = grammar_typeExpression(it.words, it.pos);
    return typeKid(t.empty() ? "empty" : t);
}

// True only for the bare [T] itself; [opt T] or a quoted text of the same spelling is no
// self-reference.
bool isSelf(const Item &it, const std::string &name) {
    return it.kind == Item::type && it.words.size() == 1 && it.words[0].kind == Word::bare && it.words[0].text == name;
}

// One alternative of a choice: a single item is the kid itself; several get a
// row of their own, __T_n__, which a left-recursive alternative fills with the
// items after its leading self-reference.
void addAlternative(int ti, const Alternative &alt, std::vector<GrammarKid> &kids, std::vector<bool> &rec) {
    // The name is copied because the calls below can grow `types` and move the entry it came from.
    // The alternative must have at least one item.
    const std::string name = typeAt(ti).name;
    if (alt.size() == 1) {
        if (isSelf(alt[0], name)) src.error(alt[0].pos, "the alternative [" + name + "] alone refers only to itself");
        kids.push_back(resolveItem(alt[0]));
        rec.push_back(false);
        return;
    }
    bool self = isSelf(alt[0], name);
    std::string row = altName(typeAt(ti));
    // The row is entered before its items are resolved, so it stands in the table ahead of types
    // that those items mention for the first time.
    int ri = enter(row, alt[0].pos);
    typeAt(ri).state = TypeInfo::generated;
    typeAt(ri).kind = "order";
    typeAt(ri).definedAt = alt[0].pos;
    // Collected in a local vector, since resolveItem can move the table; the row is looked up
    // again by index once the kids are complete.
    std::vector<GrammarKid> rowKids;
    // For T defined as [T] "+" [N] | [N], the first alternative yields __T_1__ with the kids "+"
    // and [N]. The dropped [T] survives as the true flag in `rec`, which has to stay parallel to
    // `kids`.
    for (size_t k = self ? 1 : 0; k < alt.size(); k++) rowKids.push_back(resolveItem(alt[k]));
    typeAt(ri).kids = rowKids;
    kids.push_back(typeKid(row));
    rec.push_back(self);
}

// The alternatives of a define or a full redefine.
void defineAlternatives(int ti, const std::vector<Alternative> &alts) {
    // A lone alternative is a plain sequence held by the type's own row, without a __T_n__ row.
    // Callers guarantee that no alternative is empty, so the first item exists.
    if (alts.size() == 1) {
        if (isSelf(alts[0][0], typeAt(ti).name))
            src.error(alts[0][0].pos, "a type with one alternative cannot begin with itself");
        std::vector<GrammarKid> kids;
        for (const Item &it : alts[0]) kids.push_back(resolveItem(it));
        typeAt(ti).kind = "order";
        typeAt(ti).kids = kids;
        // A redefine may turn a choice into a sequence; flags left from the choice would make
        // grammar_finish treat it as left-recursive.
        typeAt(ti).recursive.clear();
        return;
    }
    std::vector<GrammarKid> kids;
    std::vector<bool> rec;
    for (const Alternative &a : alts) addAlternative(ti, a, kids, rec);
    typeAt(ti).kind = "choose";
    typeAt(ti).kids = kids;
    typeAt(ti).recursive = rec;
}

bool anyRecursive(const TypeInfo &t) { return std::find(t.recursive.begin(), t.recursive.end(), true) != t.recursive.end(); }

// redefine T ... | alternatives: the old alternatives keep their place; an old
// sequence becomes one alternative of its own.
void extend(int ti, const std::vector<Alternative> &alts) {
    std::vector<GrammarKid> kids;
    std::vector<bool> rec;
    for (const Alternative &a : alts) {
        if (a.size() == 1 && a[0].kind == Item::ellipsis) {
            if (typeAt(ti).kind == "order") {
                std::string row = altName(typeAt(ti));
                int ri = enter(row, a[0].pos);
                typeAt(ri).state = TypeInfo::generated;
                typeAt(ri).kind = "order";
                typeAt(ri).kids = typeAt(ti).kids;
                typeAt(ri).definedAt = a[0].pos;
                kids.push_back(typeKid(row));
                rec.push_back(false);
            } else {
                kids.insert(kids.end(), typeAt(ti).kids.begin(), typeAt(ti).kids.end());
                // The flags of the old alternatives travel with them, so left recursion from the
                // first define is still split in grammar_finish. The resize keeps one flag per
                // kid.
                std::vector<bool> old = typeAt(ti).recursive;
                old.resize(typeAt(ti).kids.size(), false);
                rec.insert(rec.end(), old.begin(), old.end());
            }
        } else {
            addAlternative(ti, a, kids, rec);
        }
    }
    typeAt(ti).kind = "choose";
    typeAt(ti).kids = kids;
    typeAt(ti).recursive = rec;
}

// redefine T [before] ... [after]: the old sequence, or the old choice as a
// type of its own, between the new items.
void splice(int ti, const Alternative &alt) {
    std::vector<GrammarKid> kids;
    for (const Item &it : alt) {
        if (it.kind != Item::ellipsis) {
            kids.push_back(resolveItem(it));
        } else if (typeAt(ti).kind == "order") {
            kids.insert(kids.end(), typeAt(ti).kids.begin(), typeAt(ti).kids.end());
        } else {
            std::string row = altName(typeAt(ti));
            int ri = enter(row, it.pos);
            typeAt(ri).state = TypeInfo::generated;
            typeAt(ri).kind = typeAt(ti).kind;
            typeAt(ri).kids = typeAt(ti).kids;
            typeAt(ri).definedAt = it.pos;
            kids.push_back(typeKid(row));
        }
    }
    typeAt(ti).kind = "order";
    typeAt(ti).kids = kids;
    typeAt(ti).recursive.clear();
}

void redefineType(int ti, const std::vector<Alternative> &alts, SourcePos at) {
    int alone = 0, inside = 0;
    for (const Alternative &a : alts)
        for (const Item &it : a)
            if (it.kind == Item::ellipsis) (a.size() == 1 ? alone : inside)++;
    if (alone + inside == 0) {
        defineAlternatives(ti, alts);
    } else if (alone == 1 && inside == 0) {
        extend(ti, alts);
    } else if (inside == 1 && alone == 0 && alts.size() == 1) {
        // Splicing would move the choice to a generated row, and grammar_finish splits left
        // recursion only in types of state `defined`; the recursive flags would be lost.
        if (anyRecursive(typeAt(ti))) {
            src.error(at, "a left-recursive type cannot be spliced into a sequence");
            return;
        }
        splice(ti, alts[0]);
    } else {
        src.error(at, "'...' stands for the old definition once: as an alternative of its own, or as an item of a single sequence");
    }
}

}  // namespace

// ---------------------------------------------------------------- interface

bool grammar_isConstructWord(const std::string &w) {
    return w == "opt" || w == "repeat" || w == "list" || w == "attr" || w == "not" || w == "see";
}

// Clears what an earlier read left behind, then enters the built-in names in a fixed order, with
// the user's token kinds between two groups. Constructs rely on names entered here, such as empty
// and ZOL_ATTR_. As the two stringlit repeats are predefined, [repeat stringlit] uses them and
// generates no rows.
void grammar_begin(const std::vector<std::string> &tokenNames) {
    types.clear();
    typeIndex.clear();
    for (const char *n : {"stringlit", "charlit", "number", "floatnumber", "decimalnumber", "integernumber", "id",
                          "upperlowerid", "upperid", "lowerupperid", "lowerid", "srclinenumber", "srcfilename", "token",
                          "key", "comment", "empty", "space", "newline"})
        predefine(n);
    for (const std::string &n : tokenNames) predefine(n);
    for (const char *n : {"NL", "FL", "IN", "EX", "SP", "TAB", "SPOFF", "SPON", "ZOL_ATTR_", "KEEP", "FENCE", "ZOL_SEE_",
                          "ZOL_NOT_", "any", "repeat_0_stringlit", "repeat_1_stringlit"})
        predefine(n);
}

std::string grammar_typeExpression(const std::vector<Word> &words, SourcePos pos) {
    std::vector<Word> ws = words;
    bool plus = false;
    // The plus may stand apart, as in [repeat T +], or be attached, as in [repeat T+]. A quoted
    // "+" is left alone, being a literal to repeat.
    if (!ws.empty() && ws.back().kind == Word::bare && ws.back().text == "+") {
        plus = true;
        ws.pop_back();
    } else if (!ws.empty() && ws.back().kind == Word::bare && ws.back().text.size() > 1 && ws.back().text.back() == '+') {
        plus = true;
        ws.back().text.pop_back();
    }
    auto base = [&](const Word &w) -> std::string {
        // Inside a construct, a bare word that is no name counts as a literal too, so punctuation
        // after `opt` needs no quotes.
        if (w.kind == Word::quoted || (w.kind == Word::bare && !isNameWord(w.text))) {
            if (w.text.empty()) {
                src.error(w.pos, "an empty literal");
                return "";
            }
            return literalType(w.text, w.pos);
        }
        return resolveName(w.text, w.pos);
    };
    // A construct word without its type, as in [opt], is taken here as an ordinary name. If no
    // type of that name is defined, grammar_finish reports it with a message of its own.
    if (ws.size() == 1 && !plus) {
        if (ws[0].kind == Word::quoted) return base(ws[0]);
        if (ws[0].kind == Word::bare && isNameWord(ws[0].text)) return resolveName(ws[0].text, ws[0].pos);
    }
    if (ws.size() == 2 && ws[0].kind == Word::bare && grammar_isConstructWord(ws[0].text) &&
        (!plus || ws[0].text == "repeat" || ws[0].text == "list")) {
        std::string X = base(ws[1]);
        // The empty literal was reported by `base`, so no second message is given.
        if (X.empty()) return "";
        return construct(ws[0].text, X, plus, ws[0].pos);
    }
    std::string written;
    // Built from the words as passed in, because the plus has been taken off `ws`; the message
    // shows what was written.
    for (const Word &w : words) written += (written.empty() ? "" : " ") + w.text;
    src.error(pos, "'[" + written + "]' is not a type: write [T], [opt T], [repeat T], [repeat T+], [list T], [list T+], "
                   "[attr T], [not T] or [see T]");
    return "";
}

void grammar_define(WordReader &r, SourcePos at, bool redefine) {
    const char *verb = redefine ? "redefine" : "define";
    Word nameWord = r.next();
    if (nameWord.kind != Word::bare || !isNameWord(nameWord.text)) {
        src.error(nameWord.kind == Word::end ? at : nameWord.pos, std::string("a ") + verb + " needs a type name");
        bool ok;
        // The body is still read, so that mistakes in it are reported along with the missing name.
        readBody(r, ok);
        return;
    }
    const std::string &name = nameWord.text;
    // A define that cannot be read still defines its type, so that its
    // mentions are no further mistakes.
    auto refuse = [&]() {
        int ti = enter(name, nameWord.pos);
        if (typeAt(ti).state == TypeInfo::referenced) {
            typeAt(ti).state = TypeInfo::defined;
            typeAt(ti).kind = "order";
            typeAt(ti).definedAt = nameWord.pos;
        }
    };
    bool ok;
    std::vector<SourcePos> bars;
    // The whole body is read and checked before the name is judged. Nothing is resolved until the
    // checks below have passed, so a refused statement enters no types from its body.
    std::vector<Alternative> alts = readBody(r, ok, &bars);
    if (!ok) return refuse();
    for (size_t k = 0; k < alts.size(); k++) {
        const Alternative &a = alts[k];
        if (a.empty()) {
            // bars[k] is the bar after alternative k. In `a | | b` the empty one is k = 1 and the
            // message points to the second bar; in `a |` the empty last one has no bar after it,
            // so bars[0] is used.
            size_t b = k + 1 == alts.size() && k > 0 ? k - 1 : k;  // the bar before a last one, else the one after
            SourcePos where = b < bars.size() ? bars[b] : at;
            if (alts.size() == 1) where = nameWord.pos;
            src.error(where, std::string(verb) + " " + name +
                                 (alts.size() == 1 ? " has nothing to define" : " has an empty alternative; write [empty] for one that matches nothing"));
            return refuse();
        }
        if (!redefine)
            for (const Item &it : a)
                if (it.kind == Item::ellipsis) {
                    src.error(it.pos, "'...' belongs in a redefine");
                    return refuse();
                }
    }
    auto found = typeIndex.find(name);
    // Tested before the state checks below, so a built-in name gets its own message rather than
    // being called defined twice.
    if (found != typeIndex.end() && typeAt(found->second).state == TypeInfo::predefined) {
        src.error(nameWord.pos, "'" + name + "' is a predefined type");
        return;
    }
    if (generatedForm(name)) {
        src.error(nameWord.pos, "'" + name + "' is the name of a generated type; write its construct instead");
        return;
    }
    if (redefine) {
        // Only a type whose define has already been read qualifies. One that was merely mentioned,
        // or that a construct generated, is refused, as there is no written definition to change.
        if (found == typeIndex.end() || typeAt(found->second).state != TypeInfo::defined) {
            src.error(nameWord.pos, "redefine of " + name + ", which has no define before it");
            return;
        }
        typeAt(found->second).redefined = true;
        redefineType(found->second, alts, at);
        return;
    }
    int ti = enter(name, nameWord.pos);
    // An earlier mention leaves the state at `referenced`, which is fine; another state means the
    // name already has a definition, and the first one is kept.
    if (typeAt(ti).state != TypeInfo::referenced) {
        src.error(nameWord.pos, "type " + name + " is defined twice (first on line " +
                                    std::to_string(typeAt(ti).definedAt.line) + "); a redefine changes a definition");
        return;
    }
    typeAt(ti).state = TypeInfo::defined;
    typeAt(ti).definedAt = nameWord.pos;
    defineAlternatives(ti, alts);
}

void grammar_finish() {
    // Left recursion: the choice of the other alternatives, then the
    // continuations after the type itself.
    for (size_t i = 0; i < types.size(); i++) {
        if (types[i].state != TypeInfo::defined || !anyRecursive(types[i])) continue;
        std::vector<GrammarKid> base, more;
        for (size_t k = 0; k < types[i].kids.size(); k++) (types[i].recursive[k] ? more : base).push_back(types[i].kids[k]);
        SourcePos at = types[i].definedAt;
        // Without an alternative that starts with something else, the recursion would have nothing
        // to begin from.
        if (base.empty()) {
            src.error(at, "every alternative of " + types[i].name + " begins with " + types[i].name + " itself");
            continue;
        }
        const std::string name = types[i].name;
        // Captures the index and not a reference, since entering a row can move types[i].
        auto row = [&](const std::string &kind, const std::vector<GrammarKid> &kids) {
            std::string n = altName(types[i]);
            int ri = enter(n, at);
            typeAt(ri).state = TypeInfo::generated;
            typeAt(ri).kind = kind;
            typeAt(ri).kids = kids;
            typeAt(ri).definedAt = at;
            return n;
        };
        // For E defined as [E] "+" [N] | [N], __E_1__ already holds "+" [N]. The inner call runs
        // first: __E_2__ is the choice of [N], __E_3__ the sequence of __E_2__, __E_4__ the choice
        // of __E_1__, and __E_5__ the sequence [E] [__E_4__]. E itself becomes leftchoose over
        // __E_3__ and __E_5__.
        std::string first = row("order", {typeKid(row("choose", base))});
        std::string second = row("order", {typeKid(name), typeKid(row("choose", more))});
        types[i].kind = "leftchoose";
        types[i].kids = {typeKid(first), typeKid(second)};
    }
    // Runs after the last define, as types may be used ahead of their definition. The message
    // points to the first mention, and a type is reported once however often it is used.
    for (const TypeInfo &t : types) {
        if (t.state != TypeInfo::referenced) continue;
        if (grammar_isConstructWord(t.name))
            src.error(t.mention, "[" + t.name + "] needs the type it applies to, as in [" + t.name + " T]");
        else
            src.error(t.mention, "unknown type [" + t.name + "]");
    }
    // The type must come from a define; a mention alone does not count.
    auto program = typeIndex.find("program");
    if (program == typeIndex.end() || typeAt(program->second).state != TypeInfo::defined)
        src.error(SourcePos{}, "the grammar has no type [program]");
    // Rows go out in table order, the order of first mention. Predefined types have no row.
    for (const TypeInfo &t : types) {
        if (t.state != TypeInfo::defined && t.state != TypeInfo::generated) continue;
        src.desc.rows.push_back(GrammarRow{t.name, t.kind, t.kids, t.definedAt.line});
    }
}
