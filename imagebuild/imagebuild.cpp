// The image builder: starts the engine exactly as a tool does, compiles one
// program description into the engine's tables and serialises the binary image.
#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>
#include "builder.h"
#include "patterncompiler.h"
#include "../engine/driver/driver.h"
#include "../engine/base/charclass.h"
#include "../engine/base/limits.h"
#include "../engine/trees/predefined.h"
#include "../engine/image/loadstore.h"
#include "../engine/image/imagecheck.h"
#include "../engine/ident/ident.h"
#include "../engine/scanner/patterns.h"
#include "../engine/scanner/tokenizer.h"
#include "../engine/transformer/rules.h"
#include "../engine/trees/treedump.h"
#include "../engine/trees/trees.h"
#include "../engine/unparser/printer.h"

Description desc;
std::map<std::string, int> typeNode;
std::map<std::string, int> ruleNumber;

int installText(const std::string &text, int kind) { return ident_install(text, kind); }

void buildError(int line, const std::string &message) { buildError(SourcePos{line, 0}, message); }

void buildError(SourcePos pos, const std::string &message) {
    diag_report(desc.file, pos, message);
    diag_stop();
}

// ---------------------------------------------------------------- token definitions

namespace {

void buildSettings() {
    for (const std::string &o : desc.options) {
        int i = 0;
        while (i < NOPTIONS && o != optionNames[i]) i++;
        if (i == NOPTIONS) buildError(0, "unknown option '" + o + "'");
        options[i] = true;
    }
    charclass_addIdChars(desc.idchars);
    charclass_addSpaceChars(desc.spchars);
    stringlitEscapeChar = static_cast<unsigned char>(desc.stringEscape);
    charlitEscapeChar = static_cast<unsigned char>(desc.charEscape);
}

void buildPatternRuns() {
    std::vector<std::bitset<256>> first(static_cast<size_t>(nPatterns) + 1);
    for (int p = 1; p <= nPatterns; p++)
        first[static_cast<size_t>(p)] = patternFirstBytes(
            std::string(reinterpret_cast<char *>(tokenPatterns[p].pattern + 1), static_cast<size_t>(tokenPatterns[p].length)));
    std::vector<int> previous;
    nPatternLinks = 0;
    for (int x = 0; x < 256; x++) {
        std::vector<int> run;
        for (int p = 8; p <= nPatterns; p++)
            if (first[static_cast<size_t>(p)].test(static_cast<size_t>(x))) run.push_back(p);
        for (int p = 1; p <= 7 && p <= nPatterns; p++)
            if (first[static_cast<size_t>(p)].test(static_cast<size_t>(x))) run.push_back(p);
        if (run.empty()) {
            patternIndex[x] = 0;
        } else if (run == previous && x > 0 && patternIndex[x - 1] != 0) {
            patternIndex[x] = patternIndex[x - 1];
        } else {
            if (nPatternLinks + static_cast<int>(run.size()) + 1 > maxPatternLinks) buildError(0, "too many pattern links");
            patternIndex[x] = nPatternLinks + 1;
            for (int p : run) patternLink[++nPatternLinks] = p;
            patternLink[++nPatternLinks] = 0;
        }
        previous = run;
    }
}

}  // namespace

void buildTokenDefinitions() {
    buildSettings();
    if (desc.compounds.size() > static_cast<size_t>(maxCompounds)) buildError(0, "too many compound tokens");
    nCompounds = 0;
    for (const std::string &c : desc.compounds) {
        if (c.empty() || c.size() > 255) buildError(0, "bad compound token");
        CompoundToken &ct = compoundTokens[++nCompounds];
        ct.length = static_cast<int>(c.size());
        memcpy(ct.text, c.c_str(), c.size() + 1);
        unsigned char x = static_cast<unsigned char>(c[0]);
        if (compoundIndex[x] == 0) compoundIndex[x] = nCompounds;
        installText(c, kindLiteral);
    }
    nComments = 0;
    for (auto &[open, close] : desc.comments) {
        if (nComments == maxComments) buildError(0, "too many comment conventions");
        nComments++;
        commentStart[nComments] = static_cast<uint32_t>(installText(open, kindLiteral));
        commentEnd[nComments] = close.empty() ? 0 : static_cast<uint32_t>(installText(close, kindLiteral));
    }
    std::vector<uint32_t> keys;
    for (const std::string &k : desc.keys) keys.push_back(static_cast<uint32_t>(installText(k, kindKey)));
    std::vector<uint32_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.size() > static_cast<size_t>(maxKeys)) buildError(0, "too many keywords");
    nKeys = 0;
    for (uint32_t k : sorted) keywordTokens[++nKeys] = k;

    static const char *const predefined[7] = {"id", "number", "stringlit", "charlit", "space", "newline", "ignore"};
    nPatterns = 0;
    nextUserTokenKind = kindUsertoken1;
    for (const PatternDef &p : desc.patterns) {
        if (nPatterns == maxPatterns) buildError(0, "too many token patterns");
        TokenPattern &tp = tokenPatterns[++nPatterns];
        if (nPatterns <= 7 && p.name != predefined[nPatterns - 1])
            buildError(0, "token pattern " + std::to_string(nPatterns) + " must be " + predefined[nPatterns - 1]);
        std::string message;
        std::string coded = compilePattern(p.source, message);
        if (!message.empty()) buildError(0, "token " + p.name + ": " + message);
        tp.kind = static_cast<uint8_t>(p.kind);
        tp.name = static_cast<uint32_t>(installText(p.name, kindId));
        tp.length = static_cast<int>(coded.size());
        memcpy(tp.pattern + 1, coded.data(), coded.size());
        tp.pattern[coded.size() + 1] = 0;
        tp.link = 0;
        if (p.kind >= kindUsertoken1 && p.kind <= kindLastUserToken) {
            kindName[p.kind] = static_cast<int>(tp.name);
            if (p.kind + 1 > nextUserTokenKind) nextUserTokenKind = p.kind + 1;
        }
    }
    buildPatternRuns();
}

// ---------------------------------------------------------------- grammar

namespace {

int grammarNode(int kind, const std::string &name) {
    int t = newTree();  // before the name: its leaf comes after the node
    uint32_t id = static_cast<uint32_t>(installText(name, kindId));
    trees_setNode(t, kind, id, id, 0, 0);
    return t;
}

void setKids(int t, const std::vector<int> &kidTrees) {
    trees[t].count = static_cast<int16_t>(kidTrees.size());
    if (kidTrees.empty()) return;
    int block = newKids(static_cast<int>(kidTrees.size()));
    for (size_t i = 0; i < kidTrees.size(); i++) kids[block + static_cast<int>(i)] = kidTrees[i];
    trees[t].firstKid = block;
}

void addSymbol(const std::string &name, int t) {
    if (typeNode.count(name)) buildError(0, "type '" + name + "' defined twice");
    typeNode[name] = t;
    if (symbolTableSize == maxSymbols) buildError(0, "too many grammar types");
    symbolTable[++symbolTableSize] = t;
}

int kindOfRow(const GrammarRow &r) {
    static const char *const kinds[] = {"order", "choose", "repeat", "list", "leftchoose", "generaterepeat", "generatelist",
                                        "lookahead"};
    for (int k = 0; k < 8; k++)
        if (r.kind == kinds[k]) return k;
    buildError(r.line, "unknown grammar kind '" + r.kind + "'");
}

// A type reference: a defined type, the shared empty tree, or a numbered marker.
int referenceTo(const std::string &name, int line) {
    if (name == "empty") return emptyTP;
    auto it = typeNode.find(name);
    if (it != typeNode.end()) return it->second;
    for (const char *prefix : {"TAB_", "IN_", "EX_"})
        if (name.rfind(prefix, 0) == 0) return grammarNode(kindEmpty, name);
    buildError(line, "undefined type [" + name + "]");
}

}  // namespace

void buildGrammar() {
    const std::pair<const char *, int> tokenTypes[] = {
        {"stringlit", kindStringlit}, {"charlit", kindCharlit}, {"number", kindNumber},
        {"floatnumber", kindFloatnumber}, {"decimalnumber", kindDecimalnumber}, {"integernumber", kindIntegernumber},
        {"id", kindId}, {"upperlowerid", kindUpperlowerid}, {"upperid", kindUpperid},
        {"lowerupperid", kindLowerupperid}, {"lowerid", kindLowerid}, {"srclinenumber", kindSrclinenumber},
        {"srcfilename", kindSrcfilename}, {"token", kindToken}, {"key", kindKey}, {"comment", kindComment},
        {"empty", kindEmpty}, {"space", kindSpace}, {"newline", kindNewline}};
    for (auto &[name, kind] : tokenTypes) addSymbol(name, grammarNode(kind, name));
    for (int k = 30; k < nextUserTokenKind; k++) {
        std::string name = identName(static_cast<uint32_t>(kindName[k]));
        addSymbol(name, grammarNode(k, name));
    }
    for (const char *m : {"NL", "FL", "IN", "EX", "SP", "TAB", "SPOFF", "SPON", "ZOL_ATTR_", "KEEP", "FENCE", "ZOL_SEE_",
                          "ZOL_NOT_", "any"})
        addSymbol(m, grammarNode(kindEmpty, m));
    int r0 = grammarNode(kindGeneraterepeat, "repeat_0_stringlit");
    setKids(r0, {typeNode["stringlit"]});
    addSymbol("repeat_0_stringlit", r0);
    int r1 = grammarNode(kindRepeat, "repeat_1_stringlit");
    setKids(r1, {typeNode["stringlit"], r0});
    addSymbol("repeat_1_stringlit", r1);

    std::vector<int> rowNodes;
    for (const GrammarRow &r : desc.rows) {
        int t = grammarNode(kindOfRow(r), r.type);
        addSymbol(r.type, t);
        rowNodes.push_back(t);
    }
    for (size_t i = 0; i < desc.rows.size(); i++) {
        const GrammarRow &r = desc.rows[i];
        std::vector<int> kidTrees;
        for (const GrammarKid &k : r.kids) {
            if (k.literal) {
                int lit = newTree();
                uint32_t id = static_cast<uint32_t>(installText(k.text, kindLiteral));
                trees_setNode(lit, kindLiteral, id, id, 0, 0);
                kidTrees.push_back(lit);
            } else {
                kidTrees.push_back(referenceTo(k.text, r.line));
            }
        }
        if (const char *why = imagecheck_grammarShapeError(kindOfRow(r), static_cast<int>(kidTrees.size())))
            buildError(r.line, "type '" + r.type + "': " + why);
        setKids(rowNodes[i], kidTrees);
    }
    auto goal = typeNode.find("program");
    if (goal == typeNode.end()) buildError(0, "the grammar has no type 'program'");
    objectGrammarTreeTP = goal->second;
}

// ---------------------------------------------------------------- image writer

namespace {

struct Writer {
    std::vector<unsigned char> bytes;
    void raw(const void *p, size_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void i32(int32_t v) { raw(&v, 4); }
    void byte(int v) { bytes.push_back(static_cast<unsigned char>(v)); }
    void boolean(bool v) { byte(v ? 1 : 0); }
    void text(const std::string &s) {
        if (s.size() > 255) buildError(0, "text longer than 255 characters: " + s);
        byte(static_cast<int>(s.size()));
        raw(s.c_str(), s.size() + 1);
    }
    void mark() { i32(LoadStore_MAGNUM); }
};

void writeRule(Writer &w, const Rule &r) {
    w.raw(&r.name, 4);
    w.raw(&r.targetType, 4);
    w.raw(&r.skipType, 4);
    w.i32(r.pattern);
    w.i32(r.replacement);
    w.i32(r.kind);
    w.boolean(r.starred);
    w.boolean(r.isCondition);
    w.boolean(r.isDefined);
    w.boolean(r.isCalled);
    w.boolean(r.skipRepeat);
    w.i32(r.nPreParts);
    w.raw(&r.preParts[1], sizeof(RulePart) * static_cast<size_t>(r.nPreParts));
    w.i32(r.nPostParts);
    w.raw(&r.postParts[1], sizeof(RulePart) * static_cast<size_t>(r.nPostParts));
    w.i32(r.nFormals);
    w.i32(r.nPrePatternLocals);
    w.i32(r.nLocals);
    w.raw(&r.localVars[1], sizeof(LocalVar) * static_cast<size_t>(r.nLocals));
}

}  // namespace

std::vector<unsigned char> serializeImage() {
    Writer w;
    w.mark();
    w.i32(zolSize);
    w.text(zolBanner);
    w.text(desc.source);
    w.mark();
    w.i32(nCompounds);
    for (int i = 1; i <= nCompounds; i++) {
        w.byte(compoundTokens[i].length);
        w.raw(compoundTokens[i].text, static_cast<size_t>(compoundTokens[i].length) + 1);
    }
    for (int x = 0; x < 256; x++) w.byte(compoundIndex[x]);
    w.i32(nComments);
    w.raw(&commentStart[1], 4 * static_cast<size_t>(nComments));
    w.raw(&commentEnd[1], 4 * static_cast<size_t>(nComments));
    w.mark();
    w.i32(nKeys);
    w.raw(&keywordTokens[1], 4 * static_cast<size_t>(nKeys));
    w.mark();
    w.i32(nPatterns);
    for (int i = 1; i <= nPatterns; i++) {
        const TokenPattern &p = tokenPatterns[i];
        w.raw(&p.kind, 1);
        w.raw(&p.name, 4);
        w.i32(p.link);
        w.byte(p.length);
        w.raw(p.pattern + 1, static_cast<size_t>(p.length) + 1);
    }
    for (int x = 0; x < 256; x++) {
        if (patternIndex[x] > 255) buildError(0, "pattern runs do not fit the image's byte-wide index");
        w.byte(patternIndex[x]);
    }
    w.i32(nPatternLinks);
    for (int i = 1; i <= nPatternLinks; i++) w.byte(patternLink[i]);
    w.byte(nextUserTokenKind);
    for (int k = 30; k < nextUserTokenKind; k++) w.i32(kindName[k]);
    w.mark();
    w.i32(identTextSize);
    w.raw(identText, static_cast<size_t>(identTextSize));
    w.i32(identTableSize);
    for (int slot = 0; slot < maxIdents; slot++) {
        if (!identTable[slot]) continue;
        w.i32(slot);
        w.i32(static_cast<int32_t>(identTable[slot] - identText));
        w.byte(identKind[slot]);
    }
    w.mark();
    w.i32(treeCount);
    w.i32(startSpecTreeCount);
    w.raw(&trees[startSpecTreeCount], 16 * static_cast<size_t>(treeCount - startSpecTreeCount + 1));
    w.mark();
    w.i32(kidCount);
    w.i32(startSpecKidCount);
    w.raw(&kids[startSpecKidCount], 4 * static_cast<size_t>(kidCount - startSpecKidCount + 1));
    w.i32(objectGrammarTreeTP);
    w.mark();
    w.i32(symbolTableSize);
    w.raw(&symbolTable[1], 4 * static_cast<size_t>(symbolTableSize));
    w.mark();
    w.i32(ruleCount);
    for (int r = 1; r <= ruleCount; r++) writeRule(w, rules[r]);
    w.i32(mainRule);
    w.mark();
    bool flags[NOPTIONS] = {};
    for (const std::string &o : desc.options)
        for (int i = 0; i < NOPTIONS; i++)
            if (o == optionNames[i]) flags[i] = true;
    for (bool f : flags) w.boolean(f);
    w.text("");
    w.i32(desc.width);
    w.i32(desc.indent);
    w.text(desc.idchars);
    w.text(desc.spchars);
    w.byte(desc.stringEscape);
    w.byte(desc.charEscape);
    w.mark();
    w.mark();
    w.byte(0);

    return w.bytes;
}

bool builder_writeImageFiles(const std::vector<unsigned char> &image, const std::string &imagePath,
                             const std::string &sourcePath, const std::string &symbol) {
    std::ofstream img(imagePath, std::ios::binary);
    img.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    std::ofstream src(sourcePath);
    src << "// Generated by imagebuild from " << desc.file << ": the embedded program image.\n";
    src << "#include <cstddef>\n";
    src << "extern const unsigned char " << symbol << "[];\n";
    src << "extern const size_t " << symbol << "_size;\n";
    src << "alignas(16) const unsigned char " << symbol << "[] = {";
    for (size_t i = 0; i < image.size(); i++) {
        if (i % 24 == 0) src << "\n";
        src << static_cast<int>(image[i]) << ",";
    }
    src << "\n};\nconst size_t " << symbol << "_size = " << image.size() << ";\n";
    return static_cast<bool>(img) && static_cast<bool>(src);
}

// ---------------------------------------------------------------- the whole build

std::vector<unsigned char> builder_compile(const Description &d) {
    diagnostics.clear();
    typeNode.clear();
    ruleNumber.clear();
    desc = d;
    try {
        driver_initializeForBuild();
    } catch (ZolAbort &) {
        buildError(0, "the engine could not start");
    }
    // The program's trees and kids start at 256, above everything start-up made.
    if (treeCount > 255 || kidCount > 255) buildError(0, "start-up used more than 255 trees or kids");
    treeCount = maxTreeCount = 255;
    kidCount = 255;
    startSpecTreeCount = startSpecKidCount = 256;
    try {
        buildTokenDefinitions();
        buildGrammar();
        buildRules();
        return serializeImage();
    } catch (ZolAbort &a) {
        buildError(0, "building the image failed (code " + std::to_string(a.code) + ")");
    }
}
