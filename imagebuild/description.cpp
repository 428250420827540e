// Reading a program description: a line-oriented format of header items,
// token definitions, settings, grammar rows, globals and rules.
#include "description.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

void descriptionError(const std::string &file, int line, const std::string &message) {
    fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, message.c_str());
    exit(1);
}

namespace {

// A cursor over one line: each reader method starts at pos and leaves it just past what it took,
// so the order of calls is the order of items on the line. pos never goes beyond text.size().
struct Line {
    // Held by reference, so the path must outlive the Line.
    const std::string &file;
    int number;
    std::string text;
    size_t pos = 0;

    [[noreturn]] void fail(const std::string &m) const { descriptionError(file, number, m); }
    void skipBlanks() {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) pos++;
    }
    // Also moves past blanks: after a false result text[pos] is the first character of the next
    // item, which callers read directly.
    bool atEnd() {
        skipBlanks();
        return pos >= text.size();
    }
    // Only a blank or tab ends a word, so "by:" is one word, colon included.
    std::string word() {
        skipBlanks();
        size_t start = pos;
        while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') pos++;
        if (start == pos) fail("missing item");
        return text.substr(start, pos - start);
    }
    int number_() {
        std::string w = word();
        char *end;
        long v = strtol(w.c_str(), &end, 10);
        // The whole word must be used up: "12a" stops at 'a' and is refused. word() has already
        // ruled out an empty one.
        if (*end) fail("expected a number, found '" + w + "'");
        return static_cast<int>(v);
    }
    // A quoted text with \" \\ and \xHH escapes.
    std::string quoted() {
        skipBlanks();
        if (pos >= text.size() || text[pos] != '"') fail("expected a quoted text");
        pos++;
        std::string s;
        for (;;) {
            if (pos >= text.size()) fail("unterminated quoted text");
            char c = text[pos++];
            if (c == '"') return s;
            if (c == '\\' && pos < text.size()) {
                char e = text[pos];
                // pos is at the 'x' here, so the two digits are at pos + 1 and pos + 2 and both
                // must lie within the line. \x41 gives 'A'.
                if (e == 'x' && pos + 2 < text.size() + 0 && isxdigit(static_cast<unsigned char>(text[pos + 1])) &&
                    isxdigit(static_cast<unsigned char>(text[pos + 2]))) {
                    s += static_cast<char>(std::stoi(text.substr(pos + 1, 2), nullptr, 16));
                    pos += 3;
                    continue;
                }
                if (e == '"' || e == '\\') {
                    s += e;
                    pos++;
                    continue;
                }
            }
            // A backslash that starts none of the escapes above is kept, and the next round reads
            // the character after it: \n stays two characters.
            s += c;
        }
    }
    // Unlike word(), gives an empty string when nothing is left instead of failing.
    std::string rest() {
        skipBlanks();
        std::string r = text.substr(pos);
        while (!r.empty() && (r.back() == ' ' || r.back() == '\t')) r.pop_back();
        pos = text.size();
        return r;
    }
    // The text after the first ": " (or a final ':'), and the head before it.
    bool splitColon(std::string &head, std::string &tail) {
        // A colon followed by something other than a space does not count, so in "a:b: c" the
        // split is at the second colon, giving "a:b" and "c".
        size_t c = text.find(':', pos);
        while (c != std::string::npos && c + 1 < text.size() && text[c + 1] != ' ') c = text.find(':', c + 1);
        // pos is still unmoved here, so the caller can read the same text another way, as readPart
        // does with rest().
        if (c == std::string::npos) return false;
        head = text.substr(pos, c - pos);
        // Skips the colon and one space; further leading spaces belong to the text. For ": " at
        // the end of the line c + 2 equals the size, and substr gives an empty string.
        tail = c + 1 < text.size() ? text.substr(c + 2) : std::string();
        while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t')) tail.pop_back();
        pos = text.size();
        return true;
    }
};

std::vector<std::string> words(const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    std::string x;
    while (in >> x) w.push_back(x);
    return w;
}

void readPart(Line &l, RuleDef &rule, bool before) {
    PartDef p;
    p.before = before;
    p.line = l.number;
    std::string head, tail;
    bool colon = l.splitColon(head, tail);
    // Import and export lines may lack a colon; then the whole line is the head. The other kinds
    // check for it below.
    if (!colon) head = l.rest();
    std::vector<std::string> w = words(head);
    if (w.empty()) l.fail("empty part");
    p.kind = w[0];
    size_t i = 1;
    if (p.kind == "construct" || p.kind == "deconstruct") {
        // Modifiers may come in any order, and the first word that is none of them is the
        // variable. "deconstruct not * V skipping T" sets negated, star, var V and skipType T; a
        // second plain word is an error.
        for (; i < w.size(); i++) {
            if (w[i] == "not") p.negated = true;
            else if (w[i] == "*") p.star = true;
            else if (w[i] == "skipping" && i + 1 < w.size()) p.skipType = w[++i];
            else if (w[i] == "skiprepeat") p.skipRepeat = true;
            else if (p.var.empty()) p.var = w[i];
            else l.fail("unexpected '" + w[i] + "'");
        }
        if (!colon) l.fail("missing ':' after the part head");
        p.hasText = true;
        p.text = tail;
    } else if (p.kind == "where" || p.kind == "assert") {
        for (; i < w.size(); i++) {
            if (w[i] == "not") p.negated = true;
            else if (w[i] == "all") p.all = true;
            else l.fail("unexpected '" + w[i] + "'");
        }
        if (!colon) l.fail("missing ':' before the condition");
        p.hasText = true;
        p.text = tail;
    } else if (p.kind == "import" || p.kind == "export") {
        if (w.size() != 4 || w[2] != "global") l.fail("expected: " + p.kind + " V global G");
        p.var = w[1];
        p.global = std::stoi(w[3]);
        p.hasText = colon;
        p.text = tail;
    } else {
        l.fail("unknown part '" + p.kind + "'");
    }
    // Conditions have no variable and imports and exports got theirs from w[1], so this catches a
    // construct or deconstruct that names none.
    if (p.var.empty() && p.kind != "where" && p.kind != "assert") l.fail("part without a variable");
    rule.parts.push_back(p);
}

}  // namespace

Description readDescription(const std::string &path) {
    Description d;
    d.file = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) descriptionError(path, 0, "cannot open the description file");
    std::string text;
    int number = 0;
    // Null between rules, else the rule whose body is being read. It points into d.rules, which
    // must not grow meanwhile; a "rule" line is only handled while this is null.
    RuleDef *rule = nullptr;
    while (std::getline(in, text)) {
        number++;
        Line l{path, number, text};
        // '#' starts a comment only as the first item of a line; later on it is ordinary text.
        if (l.atEnd() || l.text[l.pos] == '#') continue;
        std::string key = l.word();
        if (rule) {
            if (key == "end") {
                rule = nullptr;
            } else if (key == "flags") {
                while (!l.atEnd()) rule->flags.push_back(l.word());
            } else if (key == "skipping") {
                rule->skipType = l.word();
            } else if (key == "prepatternlocals") {
                rule->prePatternLocals = l.number_();
            } else if (key == "formal" || key == "local") {
                LocalDef v;
                v.formal = key == "formal";
                v.number = l.number_();
                v.name = l.word();
                v.type = l.word();
                v.refCount = l.number_();
                // Formals and locals share one numbering, and number n must be at index n - 1 of
                // rule->locals.
                if (v.number != static_cast<int>(rule->locals.size()) + 1) l.fail("locals must be numbered 1, 2, ...");
                rule->locals.push_back(v);
            } else if (key == "replace" || key == "match") {
                std::string head, tail;
                if (!l.splitColon(head, tail)) l.fail("missing ':' after the pattern type");
                rule->match = key == "match";
                std::vector<std::string> w = words(head);
                if (w.size() != 1) l.fail("expected one pattern type");
                rule->patternType = w[0];
                rule->patternText = tail;
                // One piece starting at 0 ties the whole pattern text to this line.
                rule->patternMap.pieces = {{0, SourcePos{number, 0}}};
            } else if (key == "by:" || key == "by") {
                rule->hasReplacement = true;
                rule->replacementText = l.rest();
                // With the colon set apart, as in "by : X", rest() gives ": X"; the colon and then
                // the blanks are removed to leave "X". After "by:" a leading colon is part of the
                // text.
                if (key == "by" && !rule->replacementText.empty() && rule->replacementText[0] == ':')
                    rule->replacementText = rule->replacementText.substr(1);
                while (!rule->replacementText.empty() && rule->replacementText[0] == ' ')
                    rule->replacementText.erase(0, 1);
                rule->replacementMap.pieces = {{0, SourcePos{number, 0}}};
            } else if (key == "before" || key == "after") {
                readPart(l, *rule, key == "before");
            } else {
                l.fail("unknown rule item '" + key + "'");
            }
            continue;
        }
        if (key == "source") d.source = l.quoted();
        else if (key == "compound") {
            d.compounds.push_back(l.quoted());
            // Pushed together with the compound so that both lists share an index; comments, keys
            // and options do the same.
            d.compoundLines.push_back(number);
        }
        else if (key == "comment") {
            std::string open = l.quoted();
            l.skipBlanks();
            // The bare word eol becomes the empty closing text; otherwise a quoted text must
            // follow. The comma expression steps over the word.
            std::string close = l.text.compare(l.pos, 3, "eol") == 0 ? (l.pos += 3, std::string()) : l.quoted();
            d.comments.emplace_back(open, close);
            d.commentLines.push_back(number);
        } else if (key == "key") {
            d.keys.push_back(l.quoted());
            d.keyLines.push_back(number);
        }
        else if (key == "token") {
            PatternDef p;
            p.kind = l.number_();
            p.name = l.word();
            // Takes the rest of the line, since a pattern may contain blanks.
            p.source = substituteRawBytes(l.rest());
            p.line = number;
            d.patterns.push_back(p);
        } else if (key == "options") {
            while (!l.atEnd()) {
                d.options.push_back(l.word());
                d.optionLines.push_back(number);
            }
        } else if (key == "width") d.width = l.number_();
        else if (key == "indent") d.indent = l.number_();
        else if (key == "idchars") d.idchars = l.quoted();
        else if (key == "spchars") d.spchars = l.quoted();
        else if (key == "escapes") {
            d.stringEscape = l.number_();
            d.charEscape = l.number_();
        } else if (key == "define") {
            GrammarRow r;
            r.line = number;
            r.type = l.word();
            r.kind = l.word();
            while (!l.atEnd()) {
                l.skipBlanks();
                if (l.text[l.pos] == '"') {
                    r.kids.push_back({true, l.quoted()});
                } else {
                    std::string w = l.word();
                    // At least three characters, so "[]" is refused; "[name]" gives "name".
                    if (w.size() < 3 || w.front() != '[' || w.back() != ']') l.fail("bad kid '" + w + "'");
                    r.kids.push_back({false, w.substr(1, w.size() - 2)});
                }
            }
            d.rows.push_back(r);
        } else if (key == "global") {
            GlobalDef g;
            g.number = l.number_();
            g.name = l.word();
            g.type = l.word();
            g.line = number;
            d.globals.push_back(g);
        } else if (key == "rule") {
            RuleDef r;
            r.line = number;
            r.number = l.number_();
            r.kind = l.word();
            r.name = l.word();
            d.rules.push_back(r);
            // Must be the stored copy, as the body lines that follow fill it in and r is gone by
            // then.
            rule = &d.rules.back();
        } else {
            l.fail("unknown item '" + key + "'");
        }
    }
    // The input ended inside a rule; number is the last line read.
    if (rule) descriptionError(path, number, "rule without 'end'");
    return d;
}

// Raw bytes in patterns: \xHH becomes the byte itself.
std::string substituteRawBytes(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            // With the loop's own step this passes all four characters of \xHH.
            i += 3;
        } else if (s[i] == '\\' && i + 1 < s.size()) {
            // Copies the backslash and its partner together, so the second backslash of \\x41
            // cannot start an escape and the text stays as it is.
            out += s[i];
            out += s[++i];
        } else {
            out += s[i];
        }
    }
    return out;
}
