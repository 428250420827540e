// Messages and failure control: the one-line message layout, the fatal path
// and the signal handler.
#include "messages.h"
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include "driver.h"
#include "options.h"

// Turns diagnostics into single lines and failures into ZolAbort exceptions. error() formats and
// writes a line, then throws when the severity is fatal. Signals take a second path: onSignal
// either ends the process or, for an interrupt inside an active region, stores it in
// messages_pendingSignal. messages_checkInterrupt later throws it from ordinary code, so loops
// that must be interruptible have to call that function.
volatile int messages_pendingSignal = 0;
volatile int messages_region = 0;
std::string messages_regionContext;

void zol_abort(int code) { throw ZolAbort{code}; }

// Severities below 20 only report and return. From 20 up the call throws code 1, so statements
// after it do not run. Severity 20 with code 409 gives the tag "ZOL0409E".
void error(const std::string &context, const std::string &message, int severity, int code) {
    std::string line = "[";
    if (phase == 2 && !objectSourceFileName.empty()) line += objectSourceFileName + ", ";
    line += zolSourceFileName;
    line += "] : ";
    line += code <= 999 ? "ZOL0" : "ZOL";
    line += std::to_string(code);
    line += severity == 0 ? 'I' : severity == 1 ? 'W' : 'E';
    if (!context.empty()) line += " " + context;
    line += " - ";
    if (severity == 0) line += "(Information) ";
    else if (severity == 1) line += "(Warning) ";
    else if (severity == 2 || severity == 21) line += "(ZOL implementation limit) ";
    else if (severity == 22) line += "(ZOL internal error) ";
    line += message;
    line += '\n';
    // Pushes out pending standard output first, so the message appears after the text that
    // preceded it.
    fflush(stdout);
    fputs(line.c_str(), stderr);
    if (severity >= 20) zol_abort(1);
}

// ---------------------------------------------------------------- signals

namespace {

const int handledSignals[5] = {SIGINT, SIGILL, SIGFPE, SIGBUS, SIGSEGV};
// Filled by messages_installSignals before any handler is set; restoreDefaults reads it to leave
// those signals alone.
bool ignoredAtStart[5];

void restoreDefaults() {
    for (int i = 0; i < 5; i++)
        if (!ignoredAtStart[i]) signal(handledSignals[i], SIG_DFL);
}

void writeErr(const char *s) {
    ssize_t r = write(2, s, strlen(s));
    (void)r;
}

extern "C" void onSignal(int sig) {
    // Done first, so a further signal meets the default action. After a deferred interrupt, a
    // second one therefore ends the process at once.
    restoreDefaults();
    switch (sig) {
    case SIGINT: writeErr("Program terminated\n"); break;
    case SIGILL: writeErr("Illegal instruction\n"); break;
    case SIGBUS: writeErr("Bus error\n"); break;
    case SIGFPE: writeErr("Floating point exception\n"); break;
    case SIGSEGV: writeErr("Segmentation violation\n"); break;
    default: {
        char buf[64];
        snprintf(buf, sizeof buf, "ZOL ERROR: Unexpected signal %d\n", sig);
        writeErr(buf);
    }
    }
    // No exception is thrown from the handler itself; the flag lets the abort start at a point
    // where unwinding is possible.
    if (sig == SIGINT && messages_region != 0) {
        // The parser's and transformer's handlers report the interrupt: deliver
        // it as abort 2 at the next stack-guard point.
        messages_pendingSignal = sig;
        return;
    }
    if (sig != SIGINT && messages_region != 0) {
        // A fault cannot be resumed: give the region's own report, then end.
        fflush(stderr);
        std::string line = "[";
        if (phase == 2 && !objectSourceFileName.empty()) line += objectSourceFileName + ", ";
        line += zolSourceFileName + "] : ";
        if (messages_region == 1)
            line += "ZOL0130E " + messages_regionContext + " - Fatal ZOL error in parse (signal)\n";
        else
            line += "ZOL0512E " + messages_regionContext + " - Fatal ZOL error (signal)\n";
        writeErr(line.c_str());
    }
    fflush(stdout);
    _exit(sig);
}

}  // namespace

void messages_installSignals() {
    for (int i = 0; i < 5; i++) {
        // The old disposition is read before it is replaced. An interrupt that was ignored at
        // start, as for a shell's background job, stays ignored.
        struct sigaction old {};
        sigaction(handledSignals[i], nullptr, &old);
        ignoredAtStart[i] = old.sa_handler == SIG_IGN;
        if (handledSignals[i] == SIGINT && ignoredAtStart[i]) continue;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        // Without SA_RESTART, a blocking system call may fail with EINTR after a deferred
        // interrupt.
        sa.sa_flags = 0;
        sigaction(handledSignals[i], &sa, nullptr);
    }
}

void messages_restoreSignals() { restoreDefaults(); }

void messages_checkInterrupt() {
    if (messages_pendingSignal) {
        int s = messages_pendingSignal;
        // Cleared before throwing, so one interrupt raises one abort and a handler that catches it
        // can go on.
        messages_pendingSignal = 0;
        zol_abort(s);
    }
}
