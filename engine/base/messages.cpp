// Messages and failure control: the one-line message layout, the fatal path
// and the signal handler.
#include "messages.h"
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include "options.h"
#include "runtime.h"

int phase = 0;

void zol_abort(int code) { throw ZolAbort{code}; }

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
    fflush(stdout);
    fputs(line.c_str(), stderr);
    if (severity >= 20) zol_abort(abortFatal);
}

// ---------------------------------------------------------------- signals
// The handler runs in signal context and does only what is safe there: it
// restores the default actions with sigaction, writes texts that were composed
// beforehand with write(2), sets a sig_atomic_t flag, and for a fault (or an
// interrupt outside the parse and transform regions) ends the process with
// _exit after writing out the output still buffered (runtime_flushForSignal).
// The regions' report lines are composed when a region starts; the running
// rule's name comes from the reader the transformer installs; it reads the
// identifier table, which never moves.

volatile sig_atomic_t messages_pendingSignal = 0;

namespace {

const int handledSignals[5] = {SIGINT, SIGILL, SIGFPE, SIGBUS, SIGSEGV};
bool ignoredAtStart[5];

// The parse region's whole 130 line, and the start of the transform region's
// 512 line up to the rule name; each valid while its flag is set.
constexpr size_t lineCapacity = 1024;
char parseLine[lineCapacity];
char transformLineStart[lineCapacity];
volatile sig_atomic_t inParse = 0, inTransform = 0;

void restoreDefaults() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int i = 0; i < 5; i++)
        if (!ignoredAtStart[i]) sigaction(handledSignals[i], &dfl, nullptr);
}

void writeErr(const char *s, size_t n) {
    while (n > 0) {
        ssize_t r = write(2, s, n);
        if (r <= 0) return;
        s += r;
        n -= static_cast<size_t>(r);
    }
}

void writeErr(const char *s) { writeErr(s, strlen(s)); }

// "[input, program] : " as the message function writes it.
std::string bracket() {
    std::string line = "[";
    if (phase == 2 && !objectSourceFileName.empty()) line += objectSourceFileName + ", ";
    return line + zolSourceFileName + "] : ";
}

void store(char *out, const std::string &text) {
    size_t n = text.size() < lineCapacity - 1 ? text.size() : lineCapacity - 1;
    memcpy(out, text.data(), n);
    out[n] = 0;
}

const char *(*ruleNameReader)() = nullptr;

extern "C" void onSignal(int sig) {
    int savedErrno = errno;
    restoreDefaults();
    switch (sig) {
    case SIGINT: writeErr("Program terminated\n"); break;
    case SIGILL: writeErr("Illegal instruction\n"); break;
    case SIGBUS: writeErr("Bus error\n"); break;
    case SIGFPE: writeErr("Floating point exception\n"); break;
    case SIGSEGV: writeErr("Segmentation violation\n"); break;
    default: {
        char digits[16];
        int n = 0;
        for (unsigned v = static_cast<unsigned>(sig); n == 0 || v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
        writeErr("ZOL ERROR: Unexpected signal ");
        while (n > 0) writeErr(&digits[--n], 1);
        writeErr("\n");
    }
    }
    if (sig == SIGINT && (inParse || inTransform)) {
        // The parser's and transformer's handlers report the interrupt: it is
        // delivered as abort 2 at the next stack-guard point.
        messages_pendingSignal = sig;
        errno = savedErrno;
        return;
    }
    if (sig != SIGINT) {
        // A fault cannot be resumed: the regions' reports, innermost first (a
        // parse started by a built-in lies inside the transform region).
        if (inParse) writeErr(parseLine);
        const char *rule = inTransform && ruleNameReader ? ruleNameReader() : nullptr;
        if (rule) {
            writeErr(transformLineStart);
            writeErr(rule);
            writeErr("' - Fatal ZOL error (signal)\n");
        }
    }
    runtime_flushForSignal();
    _exit(sig);
}

}  // namespace

namespace {

// A region's report line is replaced while its flag is down, so the handler
// never reads a half-written line.
MessagesRegion enterRegion(volatile sig_atomic_t &active, char *line, const std::string &text) {
    MessagesRegion saved{active != 0, active ? std::string(line) : std::string()};
    active = 0;
    store(line, text);
    active = 1;
    return saved;
}

void leaveRegion(volatile sig_atomic_t &active, char *line, const MessagesRegion &saved) {
    active = 0;
    if (saved.active) {
        store(line, saved.line);
        active = 1;
    }
}

}  // namespace

MessagesRegion messages_enterParse(const std::string &context) {
    return enterRegion(inParse, parseLine, bracket() + "ZOL0130E " + context + " - Fatal ZOL error in parse (signal)\n");
}

void messages_leaveParse(const MessagesRegion &saved) { leaveRegion(inParse, parseLine, saved); }

MessagesRegion messages_enterTransform() {
    return enterRegion(inTransform, transformLineStart, bracket() + "ZOL0512E rule/function '");
}

void messages_leaveTransform(const MessagesRegion &saved) { leaveRegion(inTransform, transformLineStart, saved); }

void messages_setRuleNameReader(const char *(*reader)()) { ruleNameReader = reader; }

void messages_installSignals() {
    for (int i = 0; i < 5; i++) {
        struct sigaction old {};
        sigaction(handledSignals[i], nullptr, &old);
        ignoredAtStart[i] = old.sa_handler == SIG_IGN;
        if (handledSignals[i] == SIGINT && ignoredAtStart[i]) continue;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(handledSignals[i], &sa, nullptr);
    }
}

void messages_restoreSignals() { restoreDefaults(); }

void messages_checkInterrupt() {
    if (messages_pendingSignal) {
        int s = messages_pendingSignal;
        messages_pendingSignal = 0;
        zol_abort(s);
    }
}
