// Reading a source program: the file is split into statements, each begun by
// a keyword at the start of a line; token kinds, rule headings and globals are
// collected first, then the grammar and the rules are read in file order.
#include "source.h"
#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include "builder.h"
#include "patterncompiler.h"
#include "sourceinternal.h"
#include "../engine/base/kinds.h"
#include "../engine/base/options.h"
#include "../engine/transformer/rules.h"

// Turns program text into a Description that is built up in src.desc. readSource loads a file and
// hands its text to readSourceText, which resets the shared state (src, types, typeIndex,
// ruleHeadings, globals, diagnostics), fills src.lines and runs readProgram over them. WordReader
// supplies words with positions to the statement readers here and to the grammar reader. A faulty
// statement adds an error and reading goes on, so one run can report several; diag_stopIfAny is
// called once the whole program has been read. Since the state is global, a second read discards
// what the first one left there.
Source src;

// ---------------------------------------------------------------- lexer

namespace {

// Brackets, bars, quotes and '#' end a bare word even without a blank before them, so `ab[c]`
// reads as ab, '[', c, ']'. firstWord differs: it stops at blanks alone.
bool wordStop(char c) { return blank(c) || c == '[' || c == ']' || c == '|' || c == '"' || c == '#'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Returns the first blank-delimited word and sets `at` to its start and `after` to just past it: "
// rule foo" gives "rule" with at 2 and after 6. A blank or comment line gives an empty string,
// with after left at 0.
std::string firstWord(const std::string &s, size_t &after, size_t &at) {
    at = 0;
    after = 0;
    while (at < s.size() && blank(s[at])) at++;
    if (at >= s.size() || s[at] == '#') return "";
    after = at;
    while (after < s.size() && !blank(s[after])) after++;
    return s.substr(at, after - at);
}

// Reads one word from (line, col) and moves past it, going on to following lines unless oneLine is
// set or the next line would be `stop`. line is a 0-based index that must be valid on entry; the
// positions given out are 1-based.
Word WordReader::next() {
    for (;;) {
        const std::string &s = (*lines)[static_cast<size_t>(line)];
        while (col < s.size() && blank(s[col])) col++;
        if (col >= s.size() || s[col] == '#') {
            if (oneLine || line + 1 >= static_cast<int>(lines->size()) || line + 1 >= stop) {
                // Parking col at the line's end makes further calls return the end word again
                // instead of running on.
                col = s.size();
                return Word{Word::end, "", SourcePos{line + 1, static_cast<int>(col) + 1}};
            }
            line++;
            col = 0;
            continue;
        }
        Word w;
        w.pos = SourcePos{line + 1, static_cast<int>(col) + 1};
        char c = s[col];
        if (c == '[' || c == ']' || c == '|') {
            w.kind = c == '[' ? Word::open : c == ']' ? Word::close : Word::bar;
            w.text = std::string(1, c);
            col++;
            return w;
        }
        if (c == '"') {
            w.kind = Word::quoted;
            col++;
            for (;;) {
                // Quoted text cannot span lines. The word is returned with what was gathered so
                // far, and col stands at the line's end, so the next read carries on from the
                // following line.
                if (col >= s.size()) {
                    src.error(w.pos, "unterminated quoted text");
                    return w;
                }
                char q = s[col++];
                if (q == '"') return w;
                // Three escapes are decoded: \xHH, \" and \\. With \x41 the digits give 4 * 16 + 1
                // = 65, the letter A. In front of anything else the backslash is kept as text, so
                // "\d" yields both characters and a pattern can be written without doubling it.
                if (q == '\\' && col < s.size()) {
                    char e = s[col];
                    if (e == 'x' && col + 2 < s.size() && hexDigit(s[col + 1]) >= 0 && hexDigit(s[col + 2]) >= 0) {
                        w.text += static_cast<char>(hexDigit(s[col + 1]) * 16 + hexDigit(s[col + 2]));
                        col += 3;
                        continue;
                    }
                    if (e == '"' || e == '\\') {
                        w.text += e;
                        col++;
                        continue;
                    }
                }
                w.text += q;
            }
        }
        // Blanks, '#', brackets, bars and quotes were dealt with above, so at least one character
        // is taken here and the reader moves forward.
        w.kind = Word::bare;
        while (col < s.size() && !wordStop(s[col])) w.text += s[col++];
        return w;
    }
}

// Reads from a copy, so this reader's own position stays put.
Word WordReader::peek() {
    WordReader copy = *this;
    size_t before = diagnostics.size();
    Word w = copy.next();
    diagnostics.resize(before);  // the real read reports it
    return w;
}

// Writes text in the form WordReader::next reads back to the same bytes: quotes and backslashes
// get a backslash, and bytes outside printable ASCII become \xHH, so a newline (10) is written
// \x0a. Looping over unsigned char keeps bytes from 128 up positive, which the two hex table
// lookups depend on.
std::string quoteText(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c >= 127) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The ranges are spelled out rather than left to isalpha, so the answer does not depend on the
// locale.
bool isNameWord(const std::string &w) {
    if (w.empty() || (w[0] >= '0' && w[0] <= '9')) return false;
    for (unsigned char c : w)
        if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// The words up to the ']' that closes `open`.
std::vector<Word> bracketWords(WordReader &r, const Word &open, bool &ok) {
    std::vector<Word> out;
    ok = true;
    for (;;) {
        Word w = r.next();
        if (w.kind == Word::close) return out;
        // Brackets do not nest here, and a '|' inside is refused as well. The error points at the
        // opening bracket, the words read so far are still returned, and the offending word has
        // already been consumed.
        if (w.kind == Word::end || w.kind == Word::open || w.kind == Word::bar) {
            src.error(open.pos, "'[' without its ']'");
            ok = false;
            return out;
        }
        out.push_back(w);
    }
}

// ---------------------------------------------------------------- statements

namespace {

struct Statement {
    std::string keyword;
    int line;    // 0-based line of the keyword
    size_t col;  // just after the keyword
    SourcePos pos;
    int stop;     // the first line after the statement
    bool closed;  // a define or rule ended by its `end`
};

// These words do more than name statements: at the start of a line they also cut short a define or
// rule that lacks its `end`. A new statement keyword belongs here as well as in readProgram.
const char *const singleLine[] = {"name",   "compounds", "keys",    "comment", "token",   "options",
                                  "width",  "indent",    "idchars", "spchars", "escapes", "global",
                                  "external"};
// Callers pass the length 3 by hand, so adding a kind means changing each of those calls.
const char *const ruleKinds[] = {"rule", "function", "onepass"};

bool isOneOf(const std::string &w, const char *const *list, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (w == list[i]) return true;
    return false;
}

// `end` is not among these words; splitStatements tests for it separately.
bool startsStatement(const std::string &w) {
    return w == "define" || w == "redefine" || isOneOf(w, ruleKinds, 3) ||
           isOneOf(w, singleLine, sizeof singleLine / sizeof *singleLine);
}

std::string leadWord(int line, size_t &at) {
    size_t after;
    return firstWord(src.lines[static_cast<size_t>(line)], after, at);
}

// The rest of a line after `col`, with the line's trailing blanks removed.
std::string restOfLine(const std::string &s, size_t col, size_t &start) {
    start = col;
    while (start < s.size() && blank(s[start])) start++;
    size_t end = s.size();
    while (end > start && blank(s[end - 1])) end--;
    return s.substr(start, end - start);
}

// Splits the file into statements. A define runs to its `end` word, a rule to
// the line that begins with `end`; either also stops before a line that begins
// with a statement keyword, which its reading then reports as a missing end.
std::vector<Statement> splitStatements() {
    std::vector<Statement> out;
    int n = static_cast<int>(src.lines.size());
    for (int i = 0; i < n;) {
        size_t after = 0, at = 0;
        std::string w = firstWord(src.lines[static_cast<size_t>(i)], after, at);
        if (w.empty()) {
            i++;
            continue;
        }
        // Starts out as an unclosed one-line statement, which is what single-line keywords,
        // unknown words and a stray `end` remain.
        Statement st{w, i, after, SourcePos{i + 1, static_cast<int>(at) + 1}, i + 1, false};
        if (w == "define" || w == "redefine") {
            WordReader r{&src.lines, i, after, false};
            size_t before = diagnostics.size();
            // Applies when the text runs out before an `end` or another statement is found.
            st.stop = n;
            for (;;) {
                Word x = r.next();
                if (x.kind == Word::end) break;
                // A bare `end` closes the define wherever it stands on a line, while a quoted
                // "end" does not. The next statement starts on the following line, so the rest of
                // this one is not split off as a statement.
                if (x.kind == Word::bare && x.text == "end") {
                    st.stop = r.line + 1;
                    st.closed = true;
                    break;
                }
                size_t lat;
                if (x.pos.line - 1 > i && startsStatement(leadWord(x.pos.line - 1, lat)) &&
                    static_cast<int>(lat) + 1 == x.pos.column) {
                    st.stop = x.pos.line - 1;
                    break;
                }
            }
            diagnostics.resize(before);  // the statement's own reading reports
        } else if (isOneOf(w, ruleKinds, 3)) {
            // Rule bodies are scanned by the first word of each line, without splitting them into
            // words, so an `end` further along a line does not close the rule.
            int j = i + 1;
            size_t lat;
            while (j < n && leadWord(j, lat) != "end" && !startsStatement(leadWord(j, lat))) j++;
            st.closed = j < n && leadWord(j, lat) == "end";
            // A closed rule includes its `end` line. An unclosed one stops at the keyword line, so
            // that statement is still read.
            st.stop = st.closed ? j + 1 : j;
        }
        out.push_back(st);
        // stop is greater than i in each case above, so the loop advances.
        i = st.stop;
    }
    return out;
}

// A line's words up to its end, with a check that nothing is left over.
std::vector<Word> lineWords(const Statement &st) {
    // The reader is confined to the keyword's own line and begins just after the keyword.
    WordReader r{&src.lines, st.line, st.col, true};
    std::vector<Word> out;
    for (Word w = r.next(); w.kind != Word::end; w = r.next()) out.push_back(w);
    return out;
}

// An empty quoted text counts as a text, so callers that need something in it must test for that
// themselves. For other kinds of word `text` is left untouched.
bool wordText(const Word &w, std::string &text) {
    if (w.kind != Word::bare && w.kind != Word::quoted) return false;
    text = w.text;
    return true;
}

// After an error the lower bound is returned, so callers go on with a value inside the range.
int numberWord(const Word &w, int lo, int hi, const std::string &what) {
    char *end = nullptr;
    long v = w.kind == Word::bare ? strtol(w.text.c_str(), &end, 10) : 0;
    // The kind is tested first because `end` is still null for a word that is not bare. *end
    // refuses trailing characters as in 12x, and a number too long for strtol comes back clamped
    // and fails the range test.
    if (w.kind != Word::bare || w.text.empty() || *end || v < lo || v > hi) {
        src.error(w.pos, what + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi));
        return lo;
    }
    return static_cast<int>(v);
}

// ---------------------------------------------------------------- token definitions

const char *const predefinedPatterns[7][3] = {
    {"id", "15", "[$\\u][$\\i]*"},
    {"number", "20", "\\d+(.\\d+)?([eE][+-]?\\d+)?"},
    {"stringlit", "12", "\"[(\\\\\\c)#\"]*\""},
    {"charlit", "13", "'[(\\\\\\c)#']*'"},
    {"space", "26", "[ \t]+"},
    {"newline", "27", "\n"},
    {"ignore", "10", "\"$%&*/ UNDEFINED /*&%$\""},
};

// `first` and `replaced` are indexed by the row in predefinedPatterns, so the three must keep the
// same order.
struct TokenState {
    std::vector<PatternDef> first;     // the seven predefined patterns
    bool replaced[7] = {};
    std::vector<PatternDef> extra;     // further patterns in file order
    std::vector<std::string> userKinds;  // names of kinds 30, 31, ...
};

// Names a user token kind may not take: the grammar's predefined types.
bool reservedTypeName(const std::string &n) {
    static const char *const names[] = {
        "stringlit", "charlit", "number", "floatnumber", "decimalnumber", "integernumber", "id", "upperlowerid",
        "upperid", "lowerupperid", "lowerid", "srclinenumber", "srcfilename", "token", "key", "comment", "empty",
        "space", "newline", "NL", "FL", "IN", "EX", "SP", "TAB", "SPOFF", "SPON", "ZOL_ATTR_", "KEEP", "FENCE",
        "ZOL_SEE_", "ZOL_NOT_", "any", "ignore", "program"};
    for (const char *x : names)
        if (n == x) return true;
    return false;
}

// Takes the pattern as the raw rest of the line instead of words, so blanks, quotes and '#' in it
// are pattern text. Nothing is recorded until the name and the pattern have both passed their
// checks.
void readToken(const Statement &st, TokenState &ts) {
    const std::string &s = src.lines[static_cast<size_t>(st.line)];
    size_t start;
    std::string rest = restOfLine(s, st.col, start);
    size_t nameEnd = 0;
    while (nameEnd < rest.size() && !blank(rest[nameEnd])) nameEnd++;
    std::string name = rest.substr(0, nameEnd);
    SourcePos namePos{st.line + 1, static_cast<int>(start) + 1};
    size_t patStart;
    std::string pattern = restOfLine(rest, nameEnd, patStart);
    // patStart counts within `rest`, which itself begins at `start`. In `token  num \d+` start is
    // 7 and patStart is 4, giving column 12.
    SourcePos patPos{st.line + 1, static_cast<int>(start + patStart) + 1};
    if (name.empty() || pattern.empty()) {
        src.error(st.pos, "a token definition is: token NAME PATTERN");
        return;
    }
    if (!isNameWord(name)) {
        src.error(namePos, "token name '" + name + "' is not a name");
        return;
    }
    std::string raw = substituteRawBytes(pattern);
    std::string message;
    // Compiled here for the sake of its message, so a bad pattern is reported at its own position;
    // what gets stored is the text in raw.
    compilePattern(raw, message);
    if (!message.empty()) {
        src.error(patPos, "token " + name + ": " + message);
        return;
    }
    for (int p = 0; p < 7; p++) {
        if (name != predefinedPatterns[p][0]) continue;
        PatternDef def{atoi(predefinedPatterns[p][1]), name, raw};
        // The first redefinition takes the default's place and keeps its rank in the list. With
        // two `token id` lines the first overwrites the default and the second adds a further
        // pattern of kind 15 to `extra`.
        if (!ts.replaced[p]) {
            ts.replaced[p] = true;
            ts.first[static_cast<size_t>(p)] = def;
        } else {
            ts.extra.push_back(def);
        }
        return;
    }
    // The seven pattern names are on the reserved list too, so this test has to come after the
    // loop that accepts them.
    if (reservedTypeName(name)) {
        src.error(namePos, "'" + name + "' is a predefined type and cannot name a token kind");
        return;
    }
    // A name used before gives one more pattern of the same kind. For a new name `it` is the end,
    // so the offset is the number of kinds so far: the third new name gets kindUsertoken1 + 2.
    auto it = std::find(ts.userKinds.begin(), ts.userKinds.end(), name);
    int kind = kindUsertoken1 + static_cast<int>(it - ts.userKinds.begin());
    if (it == ts.userKinds.end()) {
        if (kind > kindLastUserToken) {
            src.error(namePos, "too many token kinds (at most 30)");
            return;
        }
        ts.userKinds.push_back(name);
    }
    ts.extra.push_back(PatternDef{kind, name, raw});
}

// ---------------------------------------------------------------- settings and token lists

void readTexts(const Statement &st, std::vector<std::string> &out, const std::string &what) {
    // Texts are appended, so several `keys` or `compounds` statements add up. A bad word is
    // reported and the others on the line are kept.
    std::vector<Word> ws = lineWords(st);
    if (ws.empty()) src.error(st.pos, "'" + st.keyword + "' lists at least one " + what);
    for (const Word &w : ws) {
        std::string t;
        if (!wordText(w, t) || t.empty()) src.error(w.pos, "expected a " + what + ", found '" + w.text + "'");
        else out.push_back(t);
    }
}

void readComment(const Statement &st) {
    std::vector<Word> ws = lineWords(st);
    std::string open, close;
    // An empty close stands for a comment that runs to the end of the line, so an explicit "" as
    // the second word is refused rather than taken to mean that.
    if (ws.empty() || ws.size() > 2 || !wordText(ws[0], open) || open.empty() ||
        (ws.size() == 2 && (!wordText(ws[1], close) || close.empty()))) {
        src.error(st.pos, "a comment convention is: comment OPEN CLOSE, or comment OPEN for one to the end of the line");
        return;
    }
    src.desc.comments.emplace_back(open, close);
}

const char *const defaultOptions[] = {"quiet", "loadImage", "tabStaysOnLine", "multilineInput"};

// Edits the list that starts as defaultOptions: `quiet` adds the option if it is absent, `-quiet`
// takes it out. Statements apply in file order, so the last mention of an option decides.
void readOptions(const Statement &st, std::vector<std::string> &opts) {
    for (const Word &w : lineWords(st)) {
        std::string name = w.text;
        bool remove = !name.empty() && name[0] == '-';
        if (remove) name = name.substr(1);
        // An empty name, as left by a lone '-', matches nothing and is reported as unknown.
        int i = 0;
        while (i < NOPTIONS && (name.empty() || name != optionNames[i])) i++;
        if (w.kind != Word::bare || i == NOPTIONS) {
            src.error(w.pos, "unknown option '" + w.text + "'");
            continue;
        }
        auto it = std::find(opts.begin(), opts.end(), name);
        if (remove && it != opts.end()) opts.erase(it);
        if (!remove && it == opts.end()) opts.push_back(name);
    }
}

// A quoted character gives its byte value and a bare word is read as a number, so "5" means 53
// while 5 means 5. The cast keeps bytes from 128 up positive.
int escapeWord(const Word &w) {
    if (w.kind == Word::quoted && w.text.size() == 1) return static_cast<unsigned char>(w.text[0]);
    return numberWord(w, 0, 255, "an escape character (a number or one quoted character)");
}

// A repeated setting overwrites the earlier one. `name` replaces the file's base name that
// readSourceText put in src.desc.source.
void readSetting(const Statement &st) {
    std::vector<Word> ws = lineWords(st);
    const std::string &k = st.keyword;
    size_t want = k == "escapes" ? 2 : 1;
    if (ws.size() != want) {
        src.error(st.pos, "'" + k + "' takes " + (want == 1 ? std::string("one value") : std::string("two values")));
        return;
    }
    if (k == "width") src.desc.width = numberWord(ws[0], 20, 1000000, "the width");
    else if (k == "indent") src.desc.indent = numberWord(ws[0], 0, 1000, "the indentation");
    else if (k == "idchars" || k == "spchars" || k == "name") {
        std::string t;
        if (!wordText(ws[0], t)) src.error(ws[0].pos, "'" + k + "' takes a text");
        else if (t.size() > 255) src.error(ws[0].pos, "'" + k + "' is longer than 255 characters");
        else (k == "idchars" ? src.desc.idchars : k == "spchars" ? src.desc.spchars : src.desc.source) = t;
    } else if (k == "escapes") {
        src.desc.stringEscape = escapeWord(ws[0]);
        src.desc.charEscape = escapeWord(ws[1]);
    }
}

// ---------------------------------------------------------------- globals and rule headings

const char *const predefinedGlobals[4][2] = {
    {"ZOLargs", "repeat_0_stringlit"}, {"ZOLprogram", "stringlit"}, {"ZOLinput", "stringlit"}, {"ZOLexitcode", "number"}};

void readGlobalHeading(const Statement &st) {
    std::vector<Word> ws = lineWords(st);
    // Three words, NAME [ ], are the minimum, which keeps the type range taken below within bounds
    // even when it is empty.
    if (ws.size() < 3 || ws[0].kind != Word::bare || !isNameWord(ws[0].text) || ws[1].kind != Word::open ||
        ws.back().kind != Word::close) {
        src.error(st.pos, "a global is: global NAME [TYPE]");
        return;
    }
    if (globals.count(ws[0].text)) {
        src.error(ws[0].pos, "global " + ws[0].text + " is declared twice");
        return;
    }
    GlobalInfo g;
    g.number = static_cast<int>(globals.size()) + 1;  // after the four predefined
    g.name = ws[0].text;
    // Just the words between the brackets are saved, because the grammar that gives them meaning
    // has not been read yet.
    g.type.assign(ws.begin() + 2, ws.end() - 1);
    g.pos = ws[1].pos;
    g.line = st.line;
    globals[g.name] = g;
}

// A global's type is a mention of its type where the global is declared,
// unless a rule needed it before.
void readGlobalType(const Statement &st) {
    std::vector<Word> ws = lineWords(st);
    if (ws.empty() || !globals.count(ws[0].text)) return;
    GlobalInfo &g = globals[ws[0].text];
    // A refused duplicate finds the first declaration's entry under its name; comparing lines
    // keeps the duplicate from resolving that type.
    if (g.line == st.line) globals_type(g);
}

// The formal count of a rule heading: one per name followed by a bracketed type.
void readRuleHeading(const Statement &st, int &number) {
    std::vector<Word> ws = lineWords(st);
    if (ws.empty() || ws[0].kind != Word::bare || ws[0].text.empty()) {
        src.error(st.pos, "a " + st.keyword + " needs a name");
        return;
    }
    const std::string &name = ws[0].text;
    // The built-in table is used from index 1. The entry at globalsRule is exempt, so a program
    // may define a rule of that name.
    for (int b = 1; b <= builtinCount; b++) {
        if (b != globalsRule && name == builtinTable[b].name) {
            src.error(ws[0].pos, "'" + name + "' is a built-in function");
            return;
        }
    }
    if (ruleHeadings.count(name)) {
        src.error(ws[0].pos, "rule " + name + " is defined twice");
        return;
    }
    int formals = 0;
    for (size_t i = 1; i < ws.size(); i++)
        if (ws[i].kind == Word::open) formals++;
    // The number advances on success alone, so refused headings leave no gaps.
    ruleHeadings[name] = RuleHeading{name, number++, formals, ws[0].pos};
}

}  // namespace

// Resolves the type on first need and keeps the result. An empty `resolved` marks it as still to
// do; the predefined globals are entered with theirs filled in.
std::string globals_type(GlobalInfo &g) {
    if (g.resolved.empty() && !g.type.empty()) g.resolved = grammar_typeExpression(g.type, g.pos);
    return g.resolved;
}

// ---------------------------------------------------------------- the whole file

namespace {

void readProgram() {
    std::vector<Statement> statements = splitStatements();
    // First the token kinds, the rule headings and the globals: the grammar and
    // the rules may mention them before the statements that declare them.
    TokenState ts;
    // Must be filled before any token statement is read, since readToken assigns into these slots
    // by index.
    for (int p = 0; p < 7; p++)
        ts.first.push_back(PatternDef{atoi(predefinedPatterns[p][1]), predefinedPatterns[p][0], predefinedPatterns[p][2]});
    // Passed by reference through the first pass, so rules, functions, onepasses and externals
    // share one sequence in file order: 61, 62 and so on.
    int number = 61;
    for (int g = 0; g < 4; g++) {
        GlobalInfo info;
        info.number = g + 1;
        info.name = predefinedGlobals[g][0];
        info.resolved = predefinedGlobals[g][1];
        globals[info.name] = info;
    }
    std::vector<std::string> opts(std::begin(defaultOptions), std::end(defaultOptions));
    for (const Statement &st : statements) {
        const std::string &k = st.keyword;
        if (k == "token") readToken(st, ts);
        else if (k == "global") readGlobalHeading(st);
        else if (isOneOf(k, ruleKinds, 3) || k == "external") readRuleHeading(st, number);
        else if (k == "options") readOptions(st, opts);
        else if (k == "width" || k == "indent" || k == "idchars" || k == "spchars" || k == "escapes" || k == "name")
            readSetting(st);
    }
    // The seven predefined slots lead the list, and added patterns follow in file order.
    src.desc.patterns = ts.first;
    src.desc.patterns.insert(src.desc.patterns.end(), ts.extra.begin(), ts.extra.end());
    if (src.desc.patterns.size() > 64) src.error(SourcePos{}, "too many token patterns (at most 64)");
    // Needs the full list of user kinds, so it follows the first pass, and it precedes the
    // definitions that the second pass reads.
    grammar_begin(ts.userKinds);

    for (const Statement &st : statements) {
        const std::string &k = st.keyword;
        // Handled in full by the first pass. A keyword dealt with only there must be listed here,
        // or it would drop through to the unknown statement error.
        if (k == "token" || k == "options" || k == "width" || k == "indent" || k == "idchars" || k == "spchars" ||
            k == "escapes" || k == "name")
            continue;
        if (k == "compounds") readTexts(st, src.desc.compounds, "compound token");
        else if (k == "keys") readTexts(st, src.desc.keys, "keyword");
        else if (k == "comment") readComment(st);
        else if (k == "global") readGlobalType(st);
        else if (k == "define" || k == "redefine") {
            // Bounding the reader by st.stop keeps a define without its `end` from reading into
            // the next statement.
            WordReader r{&src.lines, st.line, st.col, false, st.stop};
            grammar_define(r, st.pos, k == "redefine");
            if (!st.closed) src.error(st.pos, k + " without its 'end'");
        } else if (isOneOf(k, ruleKinds, 3) || k == "external") {
            rules_read(st.line, st.stop, st.closed, st.pos, k);
        } else if (k == "end") {
            src.error(st.pos, "'end' without a define or a rule");
        } else {
            src.error(st.pos, "unknown statement '" + k + "'");
        }
    }
    src.desc.options = opts;
    // Compound tokens are tried by first character, the longer before the shorter.
    std::stable_sort(src.desc.compounds.begin(), src.desc.compounds.end(), [](const std::string &a, const std::string &b) {
        if (a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        // Puts ":=" ahead of ":". The stable sort leaves texts with the same first character and
        // length in the order they were listed.
        return a.size() > b.size();
    });
    grammar_finish();
    rules_finish();
    std::vector<GlobalDef> own;
    // Numbers 1 to 4 are the predefined globals and are left out. The sort below then puts the
    // program's own ones in order of declaration, whatever order the container yields them in.
    for (auto &[name, g] : globals)
        if (g.number > 4) own.push_back(GlobalDef{g.number, name, globals_type(g)});
    std::sort(own.begin(), own.end(), [](const GlobalDef &a, const GlobalDef &b) { return a.number < b.number; });
    src.desc.globals = own;
}

// a/b.prog gives b.prog; a path without a slash is returned whole.
std::string baseName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Description readSourceText(const std::string &file, const std::string &text) {
    src = Source();
    src.file = file;
    types.clear();
    typeIndex.clear();
    ruleHeadings.clear();
    globals.clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) src.lines.push_back(line);
    if (src.lines.empty()) src.lines.push_back("");
    src.desc.file = file;
    // A default that a `name` statement may replace, so it has to be set before readProgram runs.
    src.desc.source = baseName(file);
    diagnostics.clear();
    readProgram();
    diag_stopIfAny();
    return src.desc;
}

Description readSource(const std::string &path) {
    struct stat st {};
    std::ifstream in(path, std::ios::binary);
    // The directory test is separate because opening a directory as a stream can succeed on some
    // systems and fail only on reading.
    if (!in || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        diagnostics.clear();
        diag_report(path, SourcePos{}, "cannot open the program file");
        diag_stop();
    }
    std::stringstream text;
    text << in.rdbuf();
    return readSourceText(path, text.str());
}

bool isDescriptionFile(const std::string &path) {
    // The length test comes first because size() - 5 would wrap around for shorter paths. The
    // match is case-sensitive.
    return path.size() >= 5 && path.compare(path.size() - 5, 5, ".prog") == 0;
}
