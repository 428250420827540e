// Messages and failure control: the message function, aborts and signals.
// Every diagnostic is one line through `error`; aborts are C++ exceptions.
#pragma once
#include <csignal>
#include <string>

// The run's phase, which the message layout follows:
// 0 start-up, 1 loading the image, 2 processing the input.
extern int phase;

// An abort carrying an integer code; a handler is a try/catch on ZolAbort.
struct ZolAbort {
    int code;
};

// The engine's abort codes. The built-in quit aborts with the program's own
// code, so a quit with 1, 2, 951, 952 or 971 is taken as the engine's abort of
// that code by the handlers it passes (as out of space in a replacement, say).
enum AbortCode {
    abortFatal = 1,             // a fatal message was given (or usage): exit status 1
    abortInterrupt = 2,         // the interrupt, delivered as its signal number
    abortOutOfTrees = 951,      // the tree space is exhausted
    abortOutOfKids = 952,       // the kid space is exhausted
    abortParseDepth = 961,      // the parse stack or the recursion guard: the parse fails
    abortKeep = 962,            // a KEEP marker was backed over: the parse fails
    abortStackLimit = 971,      // the stack in use exceeds its limit
    abortPinnedSpace = 974,     // space ran out while the parser held pinned space
    abortSearchAgain = 975      // the parser starts its search again another way
};

// Raise an abort with the given code; never returns.
[[noreturn]] void zol_abort(int code);

// Write one message line in the engine's layout on the error stream; aborts
// with code 1 when severity is 20 or more.
void error(const std::string &context, const std::string &message, int severity, int code);

// Signal handling: installed at run-time initialisation, restored at finalisation.
void messages_installSignals();
void messages_restoreSignals();

// Interrupt delivery is deferred: the handler sets this flag and the stack
// guard (and a few loops) raise abort 2 when they see it.
extern volatile sig_atomic_t messages_pendingSignal;
// Raise the pending interrupt, if any, as an abort.
void messages_checkInterrupt();

// The parse and transform regions, whose handlers report a fault signal
// (codes 130 and 512). Entering one composes its report line for the signal
// handler; leaving it gives back the enclosing region of the same kind.
struct MessagesRegion {
    bool active;
    std::string line;
};
MessagesRegion messages_enterParse(const std::string &context);
void messages_leaveParse(const MessagesRegion &saved);
MessagesRegion messages_enterTransform();
void messages_leaveTransform(const MessagesRegion &saved);
// The transform region's report names the running rule: reader gives its
// name ("?" when it cannot be read safely), or null for no report. It runs
// in signal context.
void messages_setRuleNameReader(const char *(*reader)());
