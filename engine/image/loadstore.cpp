// Program image loader: reads the header guards, token definitions, identifier
// table, tree and kid spaces, symbol table, rules and settings, in order.
#include "loadstore.h"
#include <cstring>
#include "imagecheck.h"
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

int count(int limit, const char *what) {
    int n = getint();
    if (n < 0 || n > limit) corrupt(what);
    return n;
}

void sync(int point) {
    if (getint() != LoadStore_MAGNUM) {
        error("", "Synchronization error " + std::to_string(point) + " on compiled file", 22, 405);
        zol_abort(abortFatal);
    }
}

void readParts(int &n, RulePart *parts) {
    n = count(maxParts, "part count");
    for (int i = 1; i <= n; i++) getbytes(&parts[i], sizeof(RulePart));
}

}  // namespace

void LoadStore() { LoadStore_czolptr = 0; }

void LoadStore_Restore() {
    LoadStore_czolptr = 0;
    if (getint() != LoadStore_MAGNUM) error("", "Load file is not a compiled ZOL object file", 20, 406);
    if (getint() != zolSize) error("", "ZOL size does not match compiled size", 22, 407);
    {
        int L = getbyte();
        size_t bannerLen = strlen(zolBanner);
        need(static_cast<size_t>(L) + 1);
        if (static_cast<size_t>(L) != bannerLen ||
            memcmp(ZOL_CZOL + LoadStore_czolptr, zolBanner, bannerLen + 1) != 0)
            error("", "ZOL object file was compiled by a different version of ZOL", 20, 408);
        LoadStore_czolptr += static_cast<size_t>(L) + 1;
    }
    zolSourceFileName = gettext();
    sync(0);

    nCompounds = count(maxCompounds, "compound count");
    for (int i = 1; i <= nCompounds; i++) {
        int L = getbyte();
        compoundTokens[i].length = L;
        getbytes(compoundTokens[i].text, static_cast<size_t>(L) + 1);
    }
    for (int x = 0; x < 256; x++) compoundIndex[x] = getbyte();
    nComments = count(maxComments, "comment count");
    getbytes(&commentStart[1], 4 * static_cast<size_t>(nComments));
    getbytes(&commentEnd[1], 4 * static_cast<size_t>(nComments));
    sync(1);

    nKeys = count(maxKeys, "keyword count");
    getbytes(&keywordTokens[1], 4 * static_cast<size_t>(nKeys));
    sync(2);

    nPatterns = count(maxPatterns, "pattern count");
    for (int i = 1; i <= nPatterns; i++) {
        TokenPattern &p = tokenPatterns[i];
        getbytes(&p.kind, 1);
        getbytes(&p.name, 4);
        p.link = getint();
        int L = getbyte();
        p.length = L;
        getbytes(p.pattern + 1, static_cast<size_t>(L) + 1);
    }
    for (int x = 0; x < 256; x++) patternIndex[x] = getbyte();
    nPatternLinks = count(maxPatternLinks, "pattern link count");
    for (int i = 1; i <= nPatternLinks; i++) patternLink[i] = getbyte();
    nextUserTokenKind = getbyte();
    if (nextUserTokenKind < 30 || nextUserTokenKind > 60) corrupt("token kinds");
    for (int k = 30; k < nextUserTokenKind; k++) kindName[k] = getint();
    sync(3);

    identTextSize = count(maxIdentChars, "identifier text size");
    getbytes(identText, static_cast<size_t>(identTextSize));
    identTableSize = count(maxIdents, "identifier count");
    for (;;) {
        int32_t slot = getint();
        if (slot == LoadStore_MAGNUM) break;
        int32_t offset = getint();
        uint8_t kind = getbyte();
        if (slot < 0 || slot >= maxIdents || offset < 0 || offset >= identTextSize) corrupt("identifier slot");
        identTable[slot] = identText + offset;
        identKind[slot] = kind;
    }

    treeCount = count(maxTrees, "tree count");
    startSpecTreeCount = count(treeCount + 1, "tree start");
    if (startSpecTreeCount < 1) corrupt("tree start");
    getbytes(&trees[startSpecTreeCount], 16 * static_cast<size_t>(treeCount - startSpecTreeCount + 1));
    maxTreeCount = treeCount;
    sync(5);
    kidCount = count(maxKids, "kid count");
    startSpecKidCount = count(kidCount + 1, "kid start");
    if (startSpecKidCount < 1) corrupt("kid start");
    getbytes(&kids[startSpecKidCount], 4 * static_cast<size_t>(kidCount - startSpecKidCount + 1));
    objectGrammarTreeTP = getint();
    sync(6);

    symbolTableSize = count(maxSymbols, "symbol count");
    getbytes(&symbolTable[1], 4 * static_cast<size_t>(symbolTableSize));
    sync(7);

    ruleCount = count(maxRules, "rule count");
    for (int r = 1; r <= ruleCount; r++) {
        Rule &rule = rules[r];
        getbytes(&rule.name, 4);
        getbytes(&rule.targetType, 4);
        getbytes(&rule.skipType, 4);
        rule.pattern = getint();
        rule.replacement = getint();
        getbytes(&rule.kind, 4);
        rule.starred = getboolean();
        rule.isCondition = getboolean();
        rule.isDefined = getboolean();
        rule.isCalled = getboolean();
        rule.skipRepeat = getboolean();
        readParts(rule.nPreParts, rule.preParts);
        readParts(rule.nPostParts, rule.postParts);
        rule.nFormals = getint();
        rule.nPrePatternLocals = getint();
        rule.nLocals = count(maxLocals, "local count");
        if (rule.nFormals < 0 || rule.nFormals > rule.nLocals) corrupt("formal count");
        getbytes(&rule.localVars[1], sizeof(LocalVar) * static_cast<size_t>(rule.nLocals));
    }
    mainRule = getint();
    if (mainRule < 0 || mainRule > ruleCount) corrupt("main rule");
    sync(8);

    bool commandLine[NOPTIONS];
    memcpy(commandLine, options, sizeof options);
    for (int i = 0; i < NOPTIONS; i++) options[i] = getboolean() || commandLine[i];
    gettext();  // the library directory, which the tools do not use
    int width = getint(), step = getint();
    if (!commandLine[widthGiven]) maxOutputLineLength = width;
    if (!commandLine[indentGiven]) indentIncrement = step;
    std::string idchars = gettext();
    std::string spchars = gettext();
    stringlitEscapeChar = getbyte();
    charlitEscapeChar = getbyte();
    charclass_addIdChars(idchars);
    charclass_addSpaceChars(spchars);
    sync(9);
    sync(10);
    imagecheck_loaded();
}
