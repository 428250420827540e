// Grammar-driven parser: recursive descent over the grammar trees with
// complete chronological backtracking (fresh parse or retry of an old parse).
#pragma once
#include <cstdint>
#include <string>

extern int tokenHandle, failTokenHandle;
extern int *parser_parseStack, *parser_parseHandle, parser_parseDepth;
extern int parser_matchTop;

// Pattern mode (used only when compiling rule texts): input tokens of the
// variable kinds 60..63 stand for rule variables. parser_patternVarType[h]
// gives, for such a token h, the declared type and the match type; the parse
// node of a variable takes the token's kind, with count = local number.
extern bool parser_patternMode;
extern uint32_t *parser_patternVarType, *parser_patternVarMatchType;
extern int *parser_patternVarLocal, *parser_patternVarCalls;

// For tests: a parse whose grammar reads only tokens starts in the marks
// search, with no budget (the searches after it as ever); and the search
// that ended the last parse: 0 the budgeted memo, 1 the marks, 2 the memo
// or, once its room ran out, none, 3 the memo that skips repeated results
// (which ends only a parse that fails).
extern bool parser_startWithMarks;
extern int parser_endingSearch;

void parser();
void parser_initializeParse(const std::string &context, bool patternMode);
void parser_parse(int goal, int &cell);
void parser_real_parse(int G, int &cell);
void parser_accept();
void parser_backup();
void parser_backup_tree(int t);
bool parser_is_empty(int t);
void parser_installNumber(long n, int kind, int &out);
