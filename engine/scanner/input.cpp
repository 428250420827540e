// Input reading: a window of whole lines, each ending in one newline byte,
// topped up to about 128 K whenever the tokenizer has used 96 K of it.
#include "input.h"
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include "../base/messages.h"
#include "../base/options.h"
#include "patterns.h"
#include "tokenizer.h"
#include "../base/limits.h"
#include "../base/runtime.h"

unsigned char scanner_inputline[scanner_windowSize + 1];
int scanner_inputchar = 1;
int scanner_linenum = 0;
int scanner_filenum = 1;
bool scanner_fileInput = true;
static int scanner_inputStream = 0;
static int scanner_stdin = -2;
FileName *fileNames = nullptr;
int nFiles = 0;

namespace {

std::string sourceTextLong;  // texts longer than the fixed buffer
bool sourceConsumed = true;

FILE *inputFile() { return runtime_file(scanner_inputStream); }

// End-of-file test by peeking one byte; a read error counts as end of input.
bool atEnd(FILE *f) {
    int c = fgetc(f);
    if (c == EOF) return true;
    ungetc(c, f);
    return false;
}

// Read one chunk of at most 255 bytes into dest, stopping after a newline.
// Gives the chunk's length; a newline ending the chunk is dropped but counted.
int readChunk(FILE *f, unsigned char *dest, bool &endedByNewline) {
    endedByNewline = false;
    char buf[256];
    if (!fgets(buf, 256, f)) return 0;
    int n = static_cast<int>(strlen(buf));  // a NUL byte cuts the chunk here
    int raw = n;
    if (n > 0 && buf[n - 1] == '\n') {
        n--;
        endedByNewline = true;
    }
    memcpy(dest, buf, static_cast<size_t>(n));
    return raw == 255 && !endedByNewline ? 255 : n;
}

void fillFromFile() {
    FILE *f = inputFile();
    int len = static_cast<int>(strlen(reinterpret_cast<char *>(scanner_inputline + 1)));
    if (atEnd(f)) {
        if (scanner_inputline[1] == 0) {
            scanner_inputline[1] = scanner_endMarker;
            scanner_inputline[2] = 0;
        }
        scanner_inputchar = 1;
        return;
    }
    int p = len;
    while (p <= 131071) {
        unsigned char *line = scanner_inputline + 1 + p;
        bool nl;
        int n = readChunk(f, line, nl);
        int total = n;
        while (n == 255 && !nl) {
            unsigned char more[256];
            n = readChunk(f, more, nl);
            if (total + n > scanner_maxLine) scanner_lineTooLong();
            memcpy(line + total, more, static_cast<size_t>(n));
            total += n;
        }
        line[total] = '\n';
        line[total + 1] = 0;
        p += total + 1;
        if (atEnd(f)) break;
    }
    scanner_inputchar = 1;
}

void fillFromText() {
    if (sourceConsumed) {
        scanner_inputline[1] = scanner_endMarker;
        scanner_inputline[2] = 0;
    } else {
        size_t n = sourceTextLong.size();
        if (n > scanner_windowSize - 4) n = scanner_windowSize - 4;
        memcpy(scanner_inputline + 1, sourceTextLong.data(), n);
        scanner_inputline[1 + n] = '\n';
        scanner_inputline[2 + n] = 0;
        sourceConsumed = true;
    }
    scanner_inputchar = 1;
}

}  // namespace

void scanner_lineTooLong() {
    error("", "Input line too long (> " + std::to_string(scanner_maxLine) + " characters)", 21, 144);
    zol_abort(abortFatal);  // severity 21 has already ended the run
}

void scanner() {
    nFiles = 0;
    fileNames = limits_allocTable<FileName>(static_cast<size_t>(maxFiles) + 1);
    scanner_initializeTokens();
    scanner_initializePatterns();
    scanner_stdin = -2;
    scanner_inputStream = 0;
    scanner_inputline[1] = 0;
}

void scanner_emptyWindow() { scanner_inputline[1] = 0; }

void scanner_compactWindow(int p) {
    size_t n = strlen(reinterpret_cast<char *>(scanner_inputline + p));
    memmove(scanner_inputline + 1, scanner_inputline + p, n + 1);
}

void scanner_openFile(const std::string &source) {
    nFiles = 1;
    if (scanner_fileInput) {
        snprintf(fileNames[1].text, sizeof fileNames[1].text, "%s", source.c_str());
        if (source.empty() || source == "stdin" || source == "STDIN") {
            scanner_inputStream = scanner_stdin;
        } else {
            scanner_inputStream = runtime_openStream(openRead, source);
            // A directory opens for reading but yields no lines: refuse it like
            // any other file that cannot be read.
            struct stat st {};
            if (scanner_inputStream != 0 && fstat(fileno(inputFile()), &st) == 0 && S_ISDIR(st.st_mode)) {
                runtime_closeStream(scanner_inputStream);
                scanner_inputStream = 0;
            }
            if (scanner_inputStream == 0)
                error("", "Unable to open source file '" + source + "'", 20, 152);
        }
    } else {
        snprintf(fileNames[1].text, sizeof fileNames[1].text, "%s", "(no file)");
        sourceTextLong = source;
        sourceConsumed = false;
    }
    scanner_emptyWindow();
    scanner_filenum = 1;
    scanner_linenum = 0;
    scanner_getInputLine();
    scanner_linenum = 1;
}

void scanner_getInputLine() {
    if (scanner_fileInput) fillFromFile();
    else fillFromText();
}

void scanner_closeFile() {
    if (scanner_fileInput && scanner_inputStream != scanner_stdin && scanner_inputStream != 0) {
        runtime_closeStream(scanner_inputStream);
        scanner_inputStream = 0;
    }
}
