// The source front end's shared state: the lines of the file, the word
// lexer of declarations, the grammar's types and the rules' headings.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "description.h"
#include "diagnostics.h"

// ---------------------------------------------------------------- lexer

inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One word of a declaration: a bare word, a quoted text, a bracket or a bar.
struct Word {
    enum Kind { bare, quoted, open, close, bar, end } kind = end;
    std::string text;
    SourcePos pos;
};

// Reads words over the lines of the file from a position; with `oneLine` the
// stream ends at the end of the current line. '#' outside quotes starts a comment.
struct WordReader {
    const std::vector<std::string> *lines;
    int line;  // 0-based
    size_t col;
    bool oneLine;
    int stop = 1 << 30;  // lines from this one on are not read

    Word next();
    Word peek();
};

struct Source {
    std::string file;
    std::vector<std::string> lines;
    Description desc;

    void error(SourcePos pos, const std::string &message) { diag_report(file, pos, message); }
};

extern Source src;

// The first word of a line, from `at` to `after`; "" for blank and comment lines.
std::string firstWord(const std::string &s, size_t &after, size_t &at);

// ---------------------------------------------------------------- types

// A type of the grammar, in the order of its first mention.
struct TypeInfo {
    enum State { predefined, referenced, defined, generated } state = referenced;
    std::string name;
    SourcePos mention;  // first mention
    SourcePos definedAt;
    std::string kind;   // row kind: order choose repeat list leftchoose generaterepeat generatelist lookahead
    std::vector<GrammarKid> kids;
    std::vector<bool> recursive;  // for a choice: which alternatives are left-recursive
    int lastAlternative = 0;      // the highest n of its __T_n__ rows so far
    bool redefined = false;
};

extern std::vector<TypeInfo> types;
extern std::map<std::string, int> typeIndex;

// The predefined types, token kinds and markers; `tokenNames` are the user token kinds.
void grammar_begin(const std::vector<std::string> &tokenNames);
// Resolves the type expression inside brackets (the words between '[' and ']');
// enters every type it mentions. Gives "" after reporting a mistake.
std::string grammar_typeExpression(const std::vector<Word> &words, SourcePos pos);
bool grammar_isConstructWord(const std::string &w);
void grammar_define(WordReader &r, SourcePos at, bool redefine);  // r is bounded to the statement
// After the whole program: left recursion, undefined types, the rows.
void grammar_finish();

// ---------------------------------------------------------------- rules

struct RuleHeading {
    std::string name;
    int number;
    int formals;
    SourcePos pos;
};

extern std::map<std::string, RuleHeading> ruleHeadings;  // program rules by name

struct GlobalInfo {
    int number;
    std::string name;
    std::vector<Word> type;
    SourcePos pos;
    int line = -1;         // the line of its statement
    std::string resolved;  // the type's name once resolved
};

// The global's type, resolved at the first need.
std::string globals_type(GlobalInfo &g);

extern std::map<std::string, GlobalInfo> globals;

// Reads one rule: its heading on `line`, its parts up to `end` (exclusive line
// limit `stop`); `closed` tells whether its `end` was found.
void rules_read(int line, int stop, bool closed, SourcePos at, const std::string &kind);
void rules_finish();

// ---------------------------------------------------------------- helpers

std::string quoteText(const std::string &s);
bool isNameWord(const std::string &w);
std::vector<Word> bracketWords(WordReader &r, const Word &open, bool &ok);
