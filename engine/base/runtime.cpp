// File and string run-time support: 25 stream slots numbered slot - 2, the
// command-line words and the text operations.
#include "runtime.h"
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "limits.h"
#include "messages.h"

namespace {

struct Slot {
    FILE *file = nullptr;
    std::string name;
    bool write = false;
};

Slot slots[runtime_nSlots];
std::vector<std::string> words;  // words[1..n]
int firstFree = 3;

// A standard descriptor that is closed at start-up gets /dev/null opened
// read-only in its place: reads see the end of the file, writes fail (and are
// reported), and no file the run opens can take the number 1 or 2 and receive
// the standard output by mistake.
void occupyClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int got = open("/dev/null", O_RDONLY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
    }
}

// The error stream is not checked: a failure there loses diagnostics, not output.
bool checked(int n) { return n == -1 || n >= 1; }

}  // namespace

void runtime_writeError(const std::string &name, int err) {
    std::string what = name == "stdout"   ? std::string("standard output")
                       : name == "stderr" ? std::string("standard error")
                                          : "output file '" + name + "'";
    error("", "Unable to write " + what + (err != 0 ? std::string(" (") + strerror(err) + ")" : std::string()), 20, 992);
    zol_abort(abortFatal);
}

void runtime_initialize(int argc, char **argv) {
    occupyClosedStandardDescriptors();
    slots[0] = {stdin, "stdin", false};
    slots[1] = {stdout, "stdout", true};
    slots[2] = {stderr, "stderr", true};
    words.assign(1, std::string());
    for (int i = 1; i < argc; i++) words.push_back(argv[i]);
    int k = 0;
    for (int i = 1; i < argc && k < 22; i++)
        if (argv[i][0] != '-') slots[3 + k++].name = argv[i];
    firstFree = k + 3;
    messages_installSignals();
}

void runtime_finishOutput() {
    for (int n = 1; n <= 22; n++)
        if (slots[n + 2].file && slots[n + 2].write) runtime_closeStream(n);
    runtime_flushStream(-1);
}

void runtime_finalize() {
    for (int n = 1; n <= 22; n++) {
        Slot &s = slots[n + 2];
        FILE *f = s.file;
        s.file = nullptr;  // the signal handler never sees a closed file
        if (f) fclose(f);
    }
    fflush(stdout);
    fflush(stderr);
    limits_releaseTables();
    messages_restoreSignals();
}

int runtime_wordCount() { return static_cast<int>(words.size()) - 1; }

std::string runtime_word(int i) {
    return i >= 1 && i < static_cast<int>(words.size()) ? words[i] : std::string();
}

int runtime_firstFree() { return firstFree; }

int runtime_openStream(int mode, const std::string &name) {
    const char *how;
    switch (mode) {
    case openRead: how = "r"; break;
    case openWrite: how = "w"; break;
    case openReadBinary: how = "rb"; break;
    case openWriteBinary: how = "wb"; break;
    case openAppend: how = "a"; break;
    default: return 0;
    }
    int n = firstFree;
    while (n <= 21 && slots[n + 2].file) n++;
    if (n > 21) return 0;
    FILE *f = fopen(name.c_str(), how);
    if (!f) return 0;
    Slot &s = slots[n + 2];
    s.name = name;
    s.write = how[0] != 'r';
    s.file = f;  // last: the signal handler takes a file with its direction
    return n;
}

void runtime_selectStream(int n, int mode) {
    Slot &s = slots[n + 2];
    if (s.file) return;
    static const char *const how[5] = {"", "r", "w", "rb", "wb"};  // by StreamSelectMode
    s.file = mode >= selectRead && mode <= selectWriteBinary ? fopen(s.name.c_str(), how[mode]) : nullptr;
    if (!s.file) {
        fputs("ERROR: unable to open file\n", stderr);
        exit(1);
    }
    s.write = mode == selectWrite || mode == selectWriteBinary;
}

void runtime_closeStream(int n) {
    Slot &s = slots[n + 2];
    bool failed = false;
    int err = 0;
    std::string name = s.name;
    if (s.file && n >= 1) {
        FILE *f = s.file;
        s.file = nullptr;  // the signal handler never sees a closed file
        failed = s.write && ferror(f);
        if (fclose(f) != 0 && s.write) {
            failed = true;
            err = errno;
        }
    }
    s.name.clear();
    if (failed) runtime_writeError(name, err);
}

void runtime_flushStream(int n) {
    Slot &s = slots[n + 2];
    if (!s.file || !s.write) return;
    int err = fflush(s.file) != 0 ? errno : 0;
    if (checked(n) && (err != 0 || ferror(s.file))) {
        clearerr(s.file);  // reported once
        runtime_writeError(s.name, err);
    }
}

FILE *runtime_file(int n) { return n >= -2 && n <= 22 ? slots[n + 2].file : nullptr; }

std::string runtime_streamName(int n) { return slots[n + 2].name; }

// Async-signal-safe: the bytes that stdio holds for each write stream go out
// with write(2). The buffer pointers are read from the C library's FILE
// record (GNU C library layout); elsewhere nothing is written.
void runtime_flushForSignal() {
#ifdef __GLIBC__
    for (int i = 1; i < runtime_nSlots; i++) {
        FILE *f = slots[i].file;
        if (i == 2 || !f || !slots[i].write) continue;
        const char *from = f->_IO_write_base, *to = f->_IO_write_ptr;
        while (from && to && from < to) {
            ssize_t n = write(f->_fileno, from, static_cast<size_t>(to - from));
            if (n <= 0) break;
            from += n;
        }
    }
#endif
}

void runtime_flushAll() {
    for (int n = -1; n <= 22; n++) runtime_flushStream(n);
}

// ---------------------------------------------------------------- text operations

std::string runtime_substrToEndLess(const std::string &s, int b, int k) {
    int e = static_cast<int>(s.size()) - k;
    return runtime_substr(s, b, e);
}

std::string runtime_substr(const std::string &s, int b, int e) {
    if (b < 1) b = 1;
    if (e > static_cast<int>(s.size())) e = static_cast<int>(s.size());
    if (e < b) return std::string();
    return s.substr(static_cast<size_t>(b - 1), static_cast<size_t>(e - b + 1));
}

int runtime_index(const std::string &s, const std::string &p) {
    if (p.empty()) return 1;
    size_t at = s.find(p);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

std::string runtime_intToText(long long value, int base) {
    bool neg = value < 0;
    unsigned long long v = neg ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::string digits;
    do {
        int d = static_cast<int>(v % static_cast<unsigned>(base));
        digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
        v /= static_cast<unsigned>(base);
    } while (v);
    return neg ? "-" + digits : digits;
}

double runtime_textToReal(const char *s) {
    double x = 0;
    if (sscanf(s, "%le", &x) != 1) return 0;
    return x;
}

void putxmlencode(int stream, const char *text) {
    if (stream >= 0) runtime_selectStream(stream, selectWrite);
    FILE *f = runtime_file(stream);
    for (const char *p = text; *p; p++) {
        switch (*p) {
        case '"': fputs("&quot;", f); break;
        case '&': fputs("&amp;", f); break;
        case '\'': fputs("&apos;", f); break;
        case '<': fputs("&lt;", f); break;
        case '>': fputs("&gt;", f); break;
        default: fputc(*p, f);
        }
    }
}
