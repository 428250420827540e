// Messages and failure control: the message function, aborts and signals.
// Every diagnostic is one line through `error`; aborts are C++ exceptions.
#pragma once
#include <string>

// An abort carrying an integer code; a handler is a try/catch on ZolAbort.
struct ZolAbort {
    int code;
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
extern volatile int messages_pendingSignal;
// Raise the pending interrupt, if any, as an abort.
void messages_checkInterrupt();

// Which handler region is active, for the fault signals' extra message:
// 0 none, 1 parsing, 2 transforming.
extern volatile int messages_region;
extern std::string messages_regionContext;
