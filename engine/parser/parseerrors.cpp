// Parse error reports: severity 10, the token window line, then abort 1.
#include "parseerrors.h"
#include <cstdio>
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/limits.h"
#include "../ident/ident.h"
#include "../scanner/input.h"
#include "../scanner/tokenizer.h"

namespace {

// The token at lastTokenHandle counts as the end of the input, so only a smaller handle is "at or
// near".
std::string atPhrase(int t) { return t < lastTokenHandle ? "at or near:" : "at end of:"; }

std::string lineContext(int t) {
    int enc = inputTokenLineNum[t];
    int f = enc / maxLines;
    return "line " + std::to_string(enc % maxLines) + " of " +
           std::string(f >= 1 && f <= maxFiles ? fileNames[f].text : "");
}

[[noreturn]] void report(const std::string &context, const std::string &message, int code, int t) {
    error(context, message, 10, code);
    // The window must come before the abort, which does not return.
    printInputTokens(t);
    zol_abort(abortFatal);
}

// Searching backwards from position 0 can match only at the start, so the rest of s is never
// scanned.
bool startsWith(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }

}  // namespace

void syntaxError(int t) {
    if (t >= lastTokenHandle)
        report("at end of " + std::string(fileNames[1].text), "Syntax error at end of:", 191, t);
    report(lineContext(t), "Syntax error at or near:", 192, t);
}

void predefinedParseError(int t, int builtin, int caller, int type, const std::string &description) {
    // Only the type goes through externalType; the two function names below are printed as stored.
    std::string message = "Syntax error parsing " + description + " as a [" + externalType(identName(static_cast<uint32_t>(type))) +
                          "], " + atPhrase(t);
    std::string context = "predefined function [" + std::string(identName(static_cast<uint32_t>(builtin))) +
                          "], called from [" + identName(static_cast<uint32_t>(caller)) + "]";
    report(context, message, 193, t);
}

void parseInterruptError(int t) { report(lineContext(t), "Parse interrupted, " + atPhrase(t), 197, t); }

void parseStackError(int t) {
    report(lineContext(t), "Stack use limit (" + std::to_string(maxStackUse / 1024) + "k) reached, " + atPhrase(t), 199, t);
}

void printInputTokens(int t) {
    // Up to five tokens either side, clamped to 1..lastTokenHandle - 1: with lastTokenHandle 10, t
    // = 3 shows 1 to 8, and t = 10 shows 5 to 9 with no token marked.
    int lo = t - 5 < 1 ? 1 : t - 5;
    int hi = t + 5 > lastTokenHandle - 1 ? lastTokenHandle - 1 : t + 5;
    std::string line = "\t";
    // Happens when lastTokenHandle is 1, as hi is then 0.
    if (lo > hi) {
        line += "EOF";
    } else {
        for (int i = lo; i <= hi; i++) {
            if (i == t) line += ">>> " + std::string(identName(inputTokenRaw[i])) + " <<< ";
            else line += std::string(identName(inputTokenRaw[i])) + " ";
        }
    }
    line += "\n";
    fputs(line.c_str(), stderr);
}

std::string externalType(const std::string &name) {
    // Turns a literal nested under a modifier into its quoted form: "opt__lit__;" becomes "opt
    // ';".
    auto litForm = [](const std::string &prefix, const std::string &x) {
        if (startsWith(x, "lit__")) return prefix + "'" + x.substr(5);
        return prefix + x;
    };
    if (startsWith(name, "list_1_")) return "list " + name.substr(7) + "+";
    if (startsWith(name, "list_0_")) return "list " + name.substr(7);
    if (startsWith(name, "repeat_1_")) return "repeat " + name.substr(9) + "+";
    if (startsWith(name, "repeat_0_")) return "repeat " + name.substr(9);
    if (startsWith(name, "opt__")) return litForm("opt ", name.substr(5));
    if (startsWith(name, "attr__")) return litForm("attr ", name.substr(6));
    if (startsWith(name, "lit__")) return "lit '" + name.substr(5);
    // The length test keeps size() - 4 from wrapping below zero. Two characters go from each end,
    // then everything from the last underscore: "__a_b_12__" gives "a_b_12", then "a_b".
    if (startsWith(name, "__") && name.size() >= 4) {
        std::string mid = name.substr(2, name.size() - 4);
        size_t u = mid.rfind('_');
        return u == std::string::npos ? mid : mid.substr(0, u);
    }
    return name;
}
