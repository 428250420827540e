// Built-in functions, internal: the conventions the built-ins share (texts in
// the three work buffers, fresh scope nodes, new texts) and the I/O built-ins.
#pragma once
#include <cstdint>
#include <string>

// Longest text a built-in builds; every work buffer has 256 bytes of slack beyond it.
constexpr int transformer_maxText = 32768;

// One built-in call: scope S, arguments A and B (locals 1 and 2, 0 when
// absent) and the first argument's reference count.
struct BuiltinCall {
    int S, A, B;
    int firstArgRefCount;
};

// ---------------------------------------------------------------- text operations
// All texts are NUL-terminated and live in buffers of transformer_maxText + 256 bytes.

// out := text; for a stringlit or charlit without its quotes and with escaped quotes plain.
void transformer_evaluateString(const char *text, int kind, char *out);
// For a stringlit or charlit: escape the quotes and enclose the text in them.
void transformer_unevaluateString(int kind, char *text);
void transformer_lconcat(char *text, const char *more);
void transformer_lsubstr(char *out, const char *text, int i, int j);  // 1-based, inclusive
void transformer_ltruncate(char *text, int n);
void transformer_ltolower(char *text);
void transformer_ltoupper(char *text);

// Fatal report from a built-in (severity 20, code 592); never returns.
[[noreturn]] void transformer_predefinedError(const std::string &message, uint32_t builtinName, uint32_t callerName);
// The same, for the built-in being applied now.
[[noreturn]] void transformer_builtinError(const std::string &message);

// ---------------------------------------------------------------- trees and texts

// A new tree whose whole record is copied from S.
int transformer_freshScopeNode(int S);
// Give t the new text: rawName := text installed with kind; name := rawName,
// or the lower-cased text when mayLower, the option ignoreCase is on and kind
// is neither stringlit nor charlit.
void transformer_setNewText(int t, const char *text, int kind, bool mayLower);
// t's evaluated name text (quotes and quote escapes removed for literals) into out.
void transformer_evaluatedName(int t, char *out);
// t's name text read as a number ("%le"; 0 when it is not one).
double transformer_numberOf(int t);

// ---------------------------------------------------------------- commands

// Run command through the shell with input as its standard input, delivered
// unchanged; the first line of its standard output (at most maxLine
// characters, newline removed) goes to firstLine. captured tells whether the
// output could be collected (if not, the command is not run). Gives the
// command's status (-1 when it could not be run).
int transformer_runPipe(const std::string &command, const std::string &input, size_t maxLine, std::string &firstLine,
                        bool &captured);

// ---------------------------------------------------------------- I/O built-ins
// Each gives the success flag and may set result (which starts as S).

bool transformer_builtinMessage(const BuiltinCall &c, int &result);     // 19
bool transformer_builtinPrint(const BuiltinCall &c, int &result);       // 20, 33
bool transformer_builtinPrintattr(const BuiltinCall &c, int &result);   // 21
bool transformer_builtinDebug(const BuiltinCall &c, int &result);       // 22
bool transformer_builtinBreakpoint(const BuiltinCall &c, int &result);  // 23
bool transformer_builtinParse(const BuiltinCall &c, int &result);       // 27
bool transformer_builtinReparse(const BuiltinCall &c, int &result);     // 28
bool transformer_builtinRead(const BuiltinCall &c, int &result);        // 29
bool transformer_builtinWrite(const BuiltinCall &c, int &result);       // 30
bool transformer_builtinGet(const BuiltinCall &c, int &result, bool prompt);  // 31, 32
bool transformer_builtinPutp(const BuiltinCall &c, int &result);        // 34
bool transformer_builtinQuit(const BuiltinCall &c, int &result);        // 42
bool transformer_builtinFget(const BuiltinCall &c, int &result);        // 43
bool transformer_builtinFput(const BuiltinCall &c, int &result);        // 44
bool transformer_builtinFputp(const BuiltinCall &c, int &result);       // 45
bool transformer_builtinFopen(const BuiltinCall &c, int &result);       // 46
bool transformer_builtinFclose(const BuiltinCall &c, int &result);      // 47
bool transformer_builtinPragma(const BuiltinCall &c, int &result);      // 48
bool transformer_builtinSystem(const BuiltinCall &c, int &result);      // 51
bool transformer_builtinPipe(const BuiltinCall &c, int &result);        // 52
bool transformer_builtinGets(const BuiltinCall &c, int &result);        // 59
bool transformer_builtinFgets(const BuiltinCall &c, int &result);       // 60
