// The image builder: starts the engine exactly as a tool does, compiles one
// program description into the engine's tables and serialises the binary image.
#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>
#include "builder.h"
#include "patterncompiler.h"
#include "../engine/driver/driver.h"
#include "../engine/base/charclass.h"
#include "../engine/base/limits.h"
#include "../engine/trees/predefined.h"
#include "../engine/image/loadstore.h"
#include "../engine/image/imagecheck.h"
#include "../engine/image/imageformat.h"
#include "../engine/ident/ident.h"
#include "../engine/scanner/patterns.h"
#include "../engine/scanner/tokenizer.h"
#include "../engine/transformer/rules.h"
#include "../engine/trees/treedump.h"
#include "../engine/trees/trees.h"
#include "../engine/unparser/printer.h"

// Turns one program description into a binary image by filling the engine's global tables and then
// serialising them. builder_compile resets the shared state, starts the engine and runs token
// definitions, grammar and rules in that order, because later steps read what earlier ones
// installed. The three globals here are shared by those steps and by the rule compiler, so a
// process can run one build at a time. Mistakes go through buildError, which records a diagnostic
// and throws BuildFailed.
Description desc;
std::map<std::string, int> typeNode;
std::map<std::string, int> ruleNumber;

int installText(const std::string &text, int kind) { return ident_install(text, kind); }

void buildError(int line, const std::string &message) { buildError(SourcePos{line, 0}, message); }

// Does not return: it records the message and throws. Functions such as kindOfRow end in this call
// instead of a return value. The file name comes from desc, so desc must be set before anything
// can fail.
void buildError(SourcePos pos, const std::string &message) {
    diag_report(desc.file, pos, message);
    diag_stop();
}

// ---------------------------------------------------------------- token definitions

namespace {

// The line of item i of a header list, 0 when not known.
int lineOf(const std::vector<int> &lines, size_t i) { return i < lines.size() ? lines[i] : 0; }

void buildSettings() {
    for (size_t k = 0; k < desc.options.size(); k++) {
        int i = 0;
        while (i < NOPTIONS && desc.options[k] != optionNames[i]) i++;
        if (i == NOPTIONS) buildError(lineOf(desc.optionLines, k), "unknown option '" + desc.options[k] + "'");
        options[i] = true;
    }
    // The extra characters must join the classes before any pattern is analysed, because
    // patternFirstBytes reads the class tables to find each pattern's first bytes.
    charclass_addIdChars(desc.idchars);
    charclass_addSpaceChars(desc.spchars);
    stringlitEscapeChar = static_cast<unsigned char>(desc.stringEscape);
    charlitEscapeChar = static_cast<unsigned char>(desc.charEscape);
}

// Lists, for each byte value, the patterns that can begin with it. The runs lie one after another
// in patternLink, each closed by a 0, and patternIndex[x] holds the 1-based start of the run for
// byte x, or 0 when no pattern can start there.
void buildPatternRuns() {
    std::vector<std::bitset<256>> first(static_cast<size_t>(nPatterns) + 1);
    for (int p = 1; p <= nPatterns; p++)
        first[static_cast<size_t>(p)] = patternFirstBytes(
            std::string(reinterpret_cast<char *>(tokenPatterns[p].pattern + 1), static_cast<size_t>(tokenPatterns[p].length)));
    std::vector<int> previous;
    nPatternLinks = 0;
    for (int x = 0; x < 256; x++) {
        std::vector<int> run;
        // Patterns from 8 up come before the seven predefined ones, so a program's own pattern
        // stands ahead of a predefined one that starts with the same byte.
        for (int p = 8; p <= nPatterns; p++)
            if (first[static_cast<size_t>(p)].test(static_cast<size_t>(x))) run.push_back(p);
        for (int p = 1; p <= 7 && p <= nPatterns; p++)
            if (first[static_cast<size_t>(p)].test(static_cast<size_t>(x))) run.push_back(p);
        if (run.empty()) {
            patternIndex[x] = 0;
        } else if (run == previous && x > 0 && patternIndex[x - 1] != 0) {
            // Neighbouring bytes with the same run share it. If "0" to "9" all start just patterns
            // 8 and 2, the run 8, 2, 0 is stored once and ten index entries point to it.
            patternIndex[x] = patternIndex[x - 1];
        } else {
            if (nPatternLinks + static_cast<int>(run.size()) + 1 > maxPatternLinks) buildError(0, "too many pattern links");
            // nPatternLinks is the last cell used, so the new run starts one further on. The limit
            // check before this counts the closing 0 as well.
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
    nCompounds = 0;
    for (int &x : compoundIndex) x = 0;  // a build after a load starts from an empty index
    for (size_t i = 0; i < desc.compounds.size(); i++) {
        const std::string &c = desc.compounds[i];
        int line = lineOf(desc.compoundLines, i);
        if (nCompounds == maxCompounds) buildError(line, "too many compound tokens");
        if (c.empty() || c.size() > 255) buildError(line, "bad compound token");
        CompoundToken &ct = compoundTokens[++nCompounds];
        ct.length = static_cast<int>(c.size());
        // The copy takes the closing zero byte too, so a token of 255 characters fills 256 bytes
        // of text.
        memcpy(ct.text, c.c_str(), c.size() + 1);
        unsigned char x = static_cast<unsigned char>(c[0]);
        // Just the first compound with a given starting byte sets the index. With ">=" as number 1
        // and ">>" as number 2, the entry for ">" stays 1.
        if (compoundIndex[x] == 0) compoundIndex[x] = nCompounds;
        installText(c, kindLiteral);
    }
    nComments = 0;
    for (size_t i = 0; i < desc.comments.size(); i++) {
        auto &[open, close] = desc.comments[i];
        if (nComments == maxComments) buildError(lineOf(desc.commentLines, i), "too many comment conventions");
        nComments++;
        commentStart[nComments] = static_cast<uint32_t>(installText(open, kindLiteral));
        // A 0 end marks a comment convention that has no closing text; ident_install is not called
        // for the empty string.
        commentEnd[nComments] = close.empty() ? 0 : static_cast<uint32_t>(installText(close, kindLiteral));
    }
    // Keywords in ascending identifier order, each once.
    std::set<uint32_t> keys;
    for (size_t i = 0; i < desc.keys.size(); i++) {
        // The set drops repeated keywords and sorts them by identifier number. The limit therefore
        // applies to distinct keywords, and it is checked before anything is copied to
        // keywordTokens.
        keys.insert(static_cast<uint32_t>(installText(desc.keys[i], kindKey)));
        if (keys.size() > static_cast<size_t>(maxKeys)) buildError(lineOf(desc.keyLines, i), "too many keywords");
    }
    nKeys = 0;
    for (uint32_t k : keys) keywordTokens[++nKeys] = k;

    static const char *const predefined[7] = {"id", "number", "stringlit", "charlit", "space", "newline", "ignore"};
    nPatterns = 0;
    // Ends up one above the highest user token kind among the patterns. buildGrammar uses it as
    // the upper bound when it adds a grammar type for each user token, so it has to be settled
    // first.
    nextUserTokenKind = kindUsertoken1;
    for (const PatternDef &p : desc.patterns) {
        if (nPatterns == maxPatterns) buildError(p.line, "too many token patterns");
        TokenPattern &tp = tokenPatterns[++nPatterns];
        // The first seven patterns are identified by position, so each must carry the name
        // expected there: pattern 2, for instance, must be "number".
        if (nPatterns <= 7 && p.name != predefined[nPatterns - 1])
            buildError(p.line, "token pattern " + std::to_string(nPatterns) + " must be " + predefined[nPatterns - 1]);
        std::string message;
        std::string coded = compilePattern(p.source, message);
        if (!message.empty()) buildError(p.line, "token " + p.name + ": " + message);
        tp.kind = static_cast<uint8_t>(p.kind);
        tp.name = static_cast<uint32_t>(installText(p.name, kindId));
        tp.length = static_cast<int>(coded.size());
        // The coded pattern is 1-based, with a zero after its last byte. compilePattern gives at
        // most 255 bytes, so that zero lands at index 256 at the furthest.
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

// Puts the kids in one contiguous block, as a node stores just the first cell and a count. With no
// kids, firstKid keeps the 0 that grammarNode gave it.
void setKids(int t, const std::vector<int> &kidTrees) {
    trees[t].count = static_cast<int16_t>(kidTrees.size());
    if (kidTrees.empty()) return;
    int block = newKids(static_cast<int>(kidTrees.size()));
    for (size_t i = 0; i < kidTrees.size(); i++) kids[block + static_cast<int>(i)] = kidTrees[i];
    trees[t].firstKid = block;
}

// line: where the type is defined, 0 for the types every grammar has.
void addSymbol(const std::string &name, int t, int line = 0) {
    if (typeNode.count(name)) buildError(line, "type '" + name + "' defined twice");
    typeNode[name] = t;
    if (symbolTableSize == maxSymbols) buildError(line, "too many grammar types");
    // symbolTable is 1-based and keeps the order of registration: token types first, then markers
    // and the stringlit repeats, then the program's rows.
    symbolTable[++symbolTableSize] = t;
}

int kindOfRow(const GrammarRow &r) {
    static const char *const kinds[] = {"order", "choose", "repeat", "list", "leftchoose", "generaterepeat", "generatelist",
                                        "lookahead"};
    // The position in the list is itself the node kind handed to grammarNode, so the order of the
    // names must agree with the engine's kind numbers; "list" gives 3.
    for (int k = 0; k < 8; k++)
        if (r.kind == kinds[k]) return k;
    buildError(r.line, "unknown grammar kind '" + r.kind + "'");
}

// A type reference: a defined type, the shared empty tree, or a numbered marker.
int referenceTo(const std::string &name, int line) {
    // Must come before the lookup: buildGrammar also registers a type called "empty", and the
    // lookup would return that node instead of the shared empty tree.
    if (name == "empty") return emptyTP;
    auto it = typeNode.find(name);
    if (it != typeNode.end()) return it->second;
    // A numbered marker gets a new node at each reference and is not entered in typeNode, so two
    // uses of TAB_8 make two nodes.
    for (const char *prefix : {"TAB_", "IN_", "EX_"})
        if (name.rfind(prefix, 0) == 0) return grammarNode(kindEmpty, name);
    buildError(line, "undefined type [" + name + "]");
}

}  // namespace

// Works in two passes over the rows. The first makes and registers a node for each type, the
// second fills in the kids. A row can thus refer to itself or to a type defined further down.
void buildGrammar() {
    const std::pair<const char *, int> tokenTypes[] = {
        {"stringlit", kindStringlit}, {"charlit", kindCharlit}, {"number", kindNumber},
        {"floatnumber", kindFloatnumber}, {"decimalnumber", kindDecimalnumber}, {"integernumber", kindIntegernumber},
        {"id", kindId}, {"upperlowerid", kindUpperlowerid}, {"upperid", kindUpperid},
        {"lowerupperid", kindLowerupperid}, {"lowerid", kindLowerid}, {"srclinenumber", kindSrclinenumber},
        {"srcfilename", kindSrcfilename}, {"token", kindToken}, {"key", kindKey}, {"comment", kindComment},
        {"empty", kindEmpty}, {"space", kindSpace}, {"newline", kindNewline}};
    for (auto &[name, kind] : tokenTypes) addSymbol(name, grammarNode(kind, name));
    // These types take their names from kindName, which buildTokenDefinitions filled from the
    // patterns.
    for (int k = 30; k < nextUserTokenKind; k++) {
        std::string name = identName(static_cast<uint32_t>(kindName[k]));
        addSymbol(name, grammarNode(k, name));
    }
    for (const char *m : {"NL", "FL", "IN", "EX", "SP", "TAB", "SPOFF", "SPON", "ZOL_ATTR_", "KEEP", "FENCE", "ZOL_SEE_",
                          "ZOL_NOT_", "any"})
        addSymbol(m, grammarNode(kindEmpty, m));
    // The possibly empty repeat has the element as its single kid. The repeat of one or more, made
    // next, has the element followed by this node, so it needs this one to exist first.
    int r0 = grammarNode(kindGeneraterepeat, "repeat_0_stringlit");
    setKids(r0, {typeNode["stringlit"]});
    addSymbol("repeat_0_stringlit", r0);
    int r1 = grammarNode(kindRepeat, "repeat_1_stringlit");
    setKids(r1, {typeNode["stringlit"], r0});
    addSymbol("repeat_1_stringlit", r1);

    std::vector<int> rowNodes;
    for (const GrammarRow &r : desc.rows) {
        int t = grammarNode(kindOfRow(r), r.type);
        addSymbol(r.type, t, r.line);
        // rowNodes[i] belongs to desc.rows[i]; the second pass relies on the two staying in step.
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
        // The number of kids is checked against the row's kind before setKids stores it, so a bad
        // shape is reported at the row's own line.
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

// The builder's side of the image layout: each field written from its table.
struct Writer {
    // Grows as imageformat_sections calls the methods below. Several of them accept limits and
    // labels that writing does not need, so those parameters are unnamed and ignored, and check
    // does nothing.
    std::vector<unsigned char> bytes;
    void raw(const void *p, size_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    // Integers go out as the four bytes they have in memory, so the image follows the byte order
    // of the machine that runs the builder.
    void i32(int32_t v) { raw(&v, 4); }
    void i32(uint32_t v) { raw(&v, 4); }
    void byte(int v) { bytes.push_back(static_cast<unsigned char>(v)); }
    void boolean(bool v) { byte(v ? 1 : 0); }
    // One length byte, the characters, then a zero byte: "ab" takes four bytes. The single length
    // byte is the reason for the limit of 255.
    void text(const std::string &s) {
        if (s.size() > 255) buildError(0, "text longer than 255 characters: " + s);
        byte(static_cast<int>(s.size()));
        raw(s.c_str(), s.size() + 1);
    }
    void count(int n, int, int, const char *) { i32(n); }
    void check(bool, const char *) {}
    void expectInt(int32_t value, const char *, int, int) { i32(value); }
    void expectText(const char *value, const char *, int, int) { text(value); }
    // The number written is the same for each mark; the argument does not reach the image.
    void mark(int) { i32(LoadStore_MAGNUM); }
    // Writes the used slots of the identifier table, nine bytes each: slot number, text offset and
    // kind. No count goes ahead of them, so the mark at the end, standing where a slot number
    // would, closes the list.
    void identifierSlots() {
        for (int slot = 0; slot < maxIdents; slot++) {
            if (!identTable[slot]) continue;
            i32(slot);
            // An offset from the start of identText replaces the pointer, which would mean nothing
            // in another process.
            i32(static_cast<int32_t>(identTable[slot] - identText));
            byte(identKind[slot]);
        }
        mark(4);
    }
    void terminator() { byte(0); }
};

}  // namespace

std::vector<unsigned char> serializeImage() {
    // patternIndex can hold larger values in memory, up to maxPatternLinks, but the image has one
    // byte per entry, so this is checked before anything is written.
    for (int x = 0; x < 256; x++)
        if (patternIndex[x] > 255) buildError(0, "pattern runs do not fit the image's byte-wide index");
    ImageSettings settings;
    // The flags are rebuilt from the option names. An unknown name would be passed over silently
    // here, but buildSettings has already rejected those.
    for (const std::string &o : desc.options)
        for (int i = 0; i < NOPTIONS; i++)
            if (o == optionNames[i]) settings.flags[i] = true;
    settings.width = desc.width;
    settings.indent = desc.indent;
    settings.idchars = desc.idchars;
    settings.spchars = desc.spchars;
    settings.stringEscape = static_cast<uint8_t>(desc.stringEscape);
    settings.charEscape = static_cast<uint8_t>(desc.charEscape);
    std::string source = desc.source;
    Writer w;
    imageformat_sections(w, source, settings);
    return w.bytes;
}

bool builder_writeImageFiles(const std::vector<unsigned char> &image, const std::string &imagePath,
                             const std::string &sourcePath, const std::string &symbol) {
    std::ofstream img(imagePath, std::ios::binary);
    img.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    std::ofstream src(sourcePath);
    src << "// Generated by imagebuild from " << desc.file << ": the embedded program image.\n";
    src << "#include <cstddef>\n";
    // A const object at namespace scope has internal linkage in C++. Without these extern
    // declarations first, other source files could not link to the array or its size.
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
    // Has to precede the first step that can fail, because buildError takes the file name from
    // desc.
    desc = d;
    try {
        driver_initializeForBuild();
    } catch (ZolAbort &) {
        buildError(0, "the engine could not start");
    }
    // The program's trees and kids start at 256, above everything start-up made.
    if (treeCount > 255 || kidCount > 255) buildError(0, "start-up used more than 255 trees or kids");
    // Both counts jump to 255 however little start-up used, so the program's first tree and kid
    // get the same numbers in each build.
    treeCount = maxTreeCount = 255;
    kidCount = 255;
    startSpecTreeCount = startSpecKidCount = 256;
    try {
        buildTokenDefinitions();
        buildGrammar();
        buildRules();
        return serializeImage();
    } catch (ZolAbort &a) {
        // An abort inside the engine becomes an ordinary diagnostic with its code. A BuildFailed
        // thrown by the steps is not a ZolAbort and passes straight on to the caller.
        buildError(0, "building the image failed (code " + std::to_string(a.code) + ")");
    }
}
