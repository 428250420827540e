// Program image loader: runs the image layout (imageformat.h) over a reader that
// fills the engine's tables, then merges the image's settings with the command line.
#include "loadstore.h"
#include <cstring>
#include "imagecheck.h"
#include "imageformat.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/charclass.h"
#include "../base/limits.h"
#include "../trees/predefined.h"
#include "../ident/ident.h"
#include "../scanner/patterns.h"
#include "../scanner/tokenizer.h"
#include "../trees/trees.h"
#include "../transformer/rules.h"
#include "../unparser/printer.h"

static size_t LoadStore_czolptr = 0;  // the read position in the image

namespace {

[[noreturn]] void corrupt(const char *what) { imagecheck_damaged(what); }

void need(size_t n) {
    if (LoadStore_czolptr + n > ZOL_CZOL_size) corrupt("truncated");
}

void getbytes(void *dest, size_t n) {
    need(n);
    memcpy(dest, ZOL_CZOL + LoadStore_czolptr, n);
    LoadStore_czolptr += n;
}

int32_t getint() {
    int32_t v;
    getbytes(&v, 4);
    return v;
}

uint8_t getbyte() {
    uint8_t b;
    getbytes(&b, 1);
    return b;
}

bool getboolean() { return getbyte() != 0; }

// A text: length byte L, then L characters and a NUL.
std::string gettext() {
    int L = getbyte();
    need(static_cast<size_t>(L) + 1);
    std::string s(reinterpret_cast<const char *>(ZOL_CZOL + LoadStore_czolptr), static_cast<size_t>(L));
    LoadStore_czolptr += static_cast<size_t>(L) + 1;
    return s;
}

void sync(int point) {
    if (getint() != LoadStore_MAGNUM) {
        error("", "Synchronization error " + std::to_string(point) + " on compiled file", 22, 405);
        zol_abort(abortFatal);
    }
}

// The loader's side of the image layout: each field read into its table.
struct Reader {
    void i32(int32_t &v) { v = getint(); }
    void i32(uint32_t &v) { getbytes(&v, 4); }
    template <class T> void byte(T &v) { v = static_cast<T>(getbyte()); }
    void boolean(bool &v) { v = getboolean(); }
    void raw(void *p, size_t n) { getbytes(p, n); }
    void text(std::string &s) { s = gettext(); }
    void count(int &n, int low, int high, const char *what) {
        n = getint();
        if (n < low || n > high) corrupt(what);
    }
    void check(bool ok, const char *what) {
        if (!ok) corrupt(what);
    }
    void expectInt(int32_t value, const char *message, int severity, int code) {
        if (getint() != value) error("", message, severity, code);
    }
    void expectText(const char *value, const char *message, int severity, int code) {
        int L = getbyte();
        size_t n = strlen(value);
        need(static_cast<size_t>(L) + 1);
        if (static_cast<size_t>(L) != n || memcmp(ZOL_CZOL + LoadStore_czolptr, value, n + 1) != 0)
            error("", message, severity, code);
        LoadStore_czolptr += static_cast<size_t>(L) + 1;
    }
    void mark(int point) { sync(point); }
    void identifierSlots() {
        for (;;) {
            int32_t slot = getint();
            if (slot == LoadStore_MAGNUM) break;
            int32_t offset = getint();
            uint8_t kind = getbyte();
            if (slot < 0 || slot >= maxIdents || offset < 0 || offset >= identTextSize) corrupt("identifier slot");
            identTable[slot] = identText + offset;
            identKind[slot] = kind;
        }
    }
    void terminator() {}
};

}  // namespace

void LoadStore() { LoadStore_czolptr = 0; }

void LoadStore_Restore() {
    LoadStore_czolptr = 0;
    bool commandLine[NOPTIONS];
    memcpy(commandLine, options, sizeof options);
    Reader in;
    ImageSettings settings;
    imageformat_sections(in, zolSourceFileName, settings);
    maxTreeCount = treeCount;

    // The command line's flags, width and indentation step stand over the image's.
    for (int i = 0; i < NOPTIONS; i++) options[i] = settings.flags[i] || commandLine[i];
    // settings.library, the library directory, is not used by the tools.
    if (!commandLine[widthGiven]) maxOutputLineLength = settings.width;
    if (!commandLine[indentGiven]) indentIncrement = settings.indent;
    stringlitEscapeChar = settings.stringEscape;
    charlitEscapeChar = settings.charEscape;
    charclass_addIdChars(settings.idchars);
    charclass_addSpaceChars(settings.spchars);
    imagecheck_loaded();
}
