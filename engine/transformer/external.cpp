// External functions: rules of kind 3, implemented in the engine by name and
// working on plain texts (getid, sum, pipe, system).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "builtins_internal.h"
#include "transform.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/runtime.h"
#include "../ident/ident.h"
#include "../trees/trees.h"

namespace {

// The call's data: kinds[0] and texts[0] describe the scope, 1..n the
// arguments; texts[0] is also the output. Every text fits its 256-byte slot.
constexpr int maxExternalArgs = 9;
constexpr int slotSize = 256;

struct ExternalCall {
    unsigned char kinds[maxExternalArgs + 2];
    char texts[maxExternalArgs + 1][slotSize];
};

[[noreturn]] void transformer_externalError(const std::string &message, uint32_t ruleName, uint32_t callerName) {
    error("external function [" + std::string(identName(ruleName)) + "], called from [" + identName(callerName) + "]",
          message, 20, 591);
    zol_abort(abortFatal);  // severity 20 has already ended the run; this only guards the contract
}

bool isUserRule(const char *name) {
    return strcmp(name, "getid") == 0 || strcmp(name, "sum") == 0 || strcmp(name, "pipe") == 0 ||
           strcmp(name, "system") == 0;
}

void setSlot(char *slot, const char *text) { snprintf(slot, slotSize, "%s", text); }

// A literal command without its quotes (its first and last characters).
std::string commandOf(const char *slot) {
    size_t n = strlen(slot);
    return n >= 2 ? std::string(slot + 1, n - 2) : std::string();
}

void userGetid(ExternalCall &x, bool &succeeded) {
    char line[250];
    FILE *in = runtime_file(-2);
    if (in && fgets(line, sizeof line, in)) setSlot(x.texts[0], line);  // at end of input the text stays
    succeeded = true;
}

void userSum(ExternalCall &x, bool &succeeded) {
    double total = 0;
    for (int i = 1; i <= maxExternalArgs && x.kinds[i] == kindLowerupperid; i++) total += runtime_textToReal(x.texts[i]);
    snprintf(x.texts[0], slotSize, "%g", total);
    succeeded = true;
}

// The scope's text (and a newline) goes to the command through a private
// scratch file; the first line of its output, quoted, is the new text.
void userPipe(ExternalCall &x, bool &succeeded) {
    std::string line;
    bool captured = false;
    int status = transformer_runPipe(commandOf(x.texts[1]), std::string(x.texts[0]) + "\n", slotSize - 3, line, captured);
    if (status != 0 || !captured) return;
    snprintf(x.texts[0], slotSize, "\"%s\"", line.c_str());
    succeeded = true;
}

void userSystem(ExternalCall &x, bool &succeeded) {
    fflush(nullptr);  // our pending output comes before the command's
    succeeded = std::system(commandOf(x.texts[1]).c_str()) == 0;
}

// Run the named implementation when its condition on the kinds holds;
// otherwise report failure and change nothing.
void userRule(const char *name, ExternalCall &x, bool &succeeded) {
    succeeded = false;
    if (strcmp(name, "getid") == 0 && x.kinds[0] == kindCharlit) userGetid(x, succeeded);
    else if (strcmp(name, "sum") == 0 && x.kinds[0] == kindLowerupperid) userSum(x, succeeded);
    else if (strcmp(name, "pipe") == 0 && x.kinds[0] == kindEmpty && x.kinds[1] == kindEmpty) userPipe(x, succeeded);
    else if (strcmp(name, "system") == 0 && x.kinds[1] == kindEmpty) userSystem(x, succeeded);
}

}  // namespace

void transformer_applyExternalRule(int rule, Frame &frame, int scope, int &result, bool &succeeded) {
    result = scope;
    succeeded = false;
    const Rule &r = rules[rule];
    const char *name = identName(r.name);
    if (!isUserRule(name)) transformer_externalError("Function is not implemented", r.name, transformer_callingRuleName);

    ExternalCall x;
    memset(x.kinds, kindUndefined, sizeof x.kinds);
    memset(x.texts, 0, sizeof x.texts);
    x.kinds[0] = trees[scope].kind;
    setSlot(x.texts[0], identName(trees[scope].name));
    int n = r.nFormals < maxExternalArgs ? r.nFormals : maxExternalArgs;
    for (int i = 1; i <= n; i++) {
        int a = frame.locals[i];
        x.kinds[i] = trees[a].kind;
        setSlot(x.texts[i], identName(trees[a].name));
    }
    // Past the arguments: the undefined kind and an empty text end the list.

    char before[slotSize];
    memcpy(before, x.texts[0], slotSize);
    userRule(name, x, succeeded);
    if (!succeeded || strcmp(before, x.texts[0]) == 0) return;  // an unchanged text keeps the scope itself

    int t = newTree();
    trees[t] = trees[scope];
    int id = 0;
    ident_install(x.texts[0], kindId, id);
    trees[t].name = trees[t].rawName = static_cast<uint32_t>(id);
    result = t;
}
