// Parse error reports: where a parse failed, with the window of tokens
// around the failing token, and the written form of internal type names.
#pragma once
#include <string>

[[noreturn]] void syntaxError(int t);
[[noreturn]] void predefinedParseError(int t, int builtin, int caller, int type, const std::string &description);
[[noreturn]] void parseInterruptError(int t);
[[noreturn]] void parseStackError(int t);
void printInputTokens(int t);
std::string externalType(const std::string &name);
