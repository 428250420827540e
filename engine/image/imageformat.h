// The program image's layout: one description of its sections, in order, that
// the image builder runs to write the engine's tables and the loader to read them.
#pragma once
#include <cstdint>
#include <string>
#include "loadstore.h"
#include "../base/messages.h"
#include "../base/limits.h"
#include "../base/options.h"
#include "../trees/predefined.h"
#include "../ident/ident.h"
#include "../scanner/patterns.h"
#include "../scanner/tokenizer.h"
#include "../transformer/rules.h"
#include "../trees/trees.h"

// The settings section as the image carries it: the writer fills it from the
// program, the loader merges it with the command line.
struct ImageSettings {
    bool flags[NOPTIONS] = {};
    std::string library;
    int32_t width = 0, indent = 0;
    std::string idchars, spchars;
    uint8_t stringEscape = 0, charEscape = 0;
};

// A channel moves one field at a time, out of the tables (writer) or into them
// (loader). Numbers are 4 bytes in host order, bytes one byte, a text is its
// length byte, its characters and a NUL. What a channel offers:
//   i32(v), byte(v), boolean(v), raw(p, n), text(s)   one field
//   count(n, low, high, what)     a count; the loader refuses one outside low..high
//   check(ok, what)               the loader refuses the image unless ok
//   expectInt / expectText        a header value the loader compares with its own
//   mark(point)                   the synchronisation mark the loader checks as `point`
//   identifierSlots()             (slot, offset, kind) per used slot, ended by a mark
//   terminator()                  the NUL after the image, which the loader never reads
// A count, then that many records from `first` on.
template <class Channel, class T>
void imageformat_records(Channel &io, int &n, int high, const char *what, T *first) {
    io.count(n, 0, high, what);
    io.raw(first, sizeof(T) * static_cast<size_t>(n));
}

template <class Channel>
void imageformat_sections(Channel &io, std::string &source, ImageSettings &settings) {
    // ---------------------------------------------------------------- header
    io.expectInt(LoadStore_MAGNUM, "Load file is not a compiled ZOL object file", 20, 406);
    io.expectInt(zolSize, "ZOL size does not match compiled size", 22, 407);
    io.expectText(zolBanner, "ZOL object file was compiled by a different version of ZOL", 20, 408);
    io.text(source);
    io.mark(0);

    // ---------------------------------------------------------------- compound tokens and comments
    io.count(nCompounds, 0, maxCompounds, "compound count");
    for (int i = 1; i <= nCompounds; i++) {
        io.byte(compoundTokens[i].length);
        io.raw(compoundTokens[i].text, static_cast<size_t>(compoundTokens[i].length) + 1);
    }
    for (int x = 0; x < 256; x++) io.byte(compoundIndex[x]);
    io.count(nComments, 0, maxComments, "comment count");
    io.raw(&commentStart[1], 4 * static_cast<size_t>(nComments));
    io.raw(&commentEnd[1], 4 * static_cast<size_t>(nComments));
    io.mark(1);

    // ---------------------------------------------------------------- keywords
    imageformat_records(io, nKeys, maxKeys, "keyword count", &keywordTokens[1]);
    io.mark(2);

    // ---------------------------------------------------------------- token patterns
    io.count(nPatterns, 0, maxPatterns, "pattern count");
    for (int i = 1; i <= nPatterns; i++) {
        TokenPattern &p = tokenPatterns[i];
        io.raw(&p.kind, 1);
        io.raw(&p.name, 4);
        io.i32(p.link);
        io.byte(p.length);
        io.raw(p.pattern + 1, static_cast<size_t>(p.length) + 1);
    }
    for (int x = 0; x < 256; x++) io.byte(patternIndex[x]);
    io.count(nPatternLinks, 0, maxPatternLinks, "pattern link count");
    for (int i = 1; i <= nPatternLinks; i++) io.byte(patternLink[i]);
    io.byte(nextUserTokenKind);
    io.check(nextUserTokenKind >= 30 && nextUserTokenKind <= 60, "token kinds");
    for (int k = 30; k < nextUserTokenKind; k++) io.i32(kindName[k]);
    io.mark(3);

    // ---------------------------------------------------------------- identifiers (their mark is point 4)
    imageformat_records(io, identTextSize, maxIdentChars, "identifier text size", identText);
    io.count(identTableSize, 0, maxIdents, "identifier count");
    io.identifierSlots();

    // ---------------------------------------------------------------- trees and kids from the program's first one
    io.count(treeCount, 0, maxTrees, "tree count");
    io.count(startSpecTreeCount, 1, treeCount + 1, "tree start");
    io.raw(&trees[startSpecTreeCount], sizeof(TreeNode) * static_cast<size_t>(treeCount - startSpecTreeCount + 1));
    io.mark(5);
    io.count(kidCount, 0, maxKids, "kid count");
    io.count(startSpecKidCount, 1, kidCount + 1, "kid start");
    io.raw(&kids[startSpecKidCount], 4 * static_cast<size_t>(kidCount - startSpecKidCount + 1));
    io.i32(objectGrammarTreeTP);
    io.mark(6);

    // ---------------------------------------------------------------- grammar types
    imageformat_records(io, symbolTableSize, maxSymbols, "symbol count", &symbolTable[1]);
    io.mark(7);

    // ---------------------------------------------------------------- rules
    io.count(ruleCount, 0, maxRules, "rule count");
    for (int r = 1; r <= ruleCount; r++) {
        Rule &rule = rules[r];
        io.raw(&rule.name, 4);
        io.raw(&rule.targetType, 4);
        io.raw(&rule.skipType, 4);
        io.i32(rule.pattern);
        io.i32(rule.replacement);
        io.i32(rule.kind);
        io.boolean(rule.starred);
        io.boolean(rule.isCondition);
        io.boolean(rule.isDefined);
        io.boolean(rule.isCalled);
        io.boolean(rule.skipRepeat);
        imageformat_records(io, rule.nPreParts, maxParts, "part count", &rule.preParts[1]);
        imageformat_records(io, rule.nPostParts, maxParts, "part count", &rule.postParts[1]);
        io.i32(rule.nFormals);
        io.i32(rule.nPrePatternLocals);
        io.count(rule.nLocals, 0, maxLocals, "local count");
        io.check(rule.nFormals >= 0 && rule.nFormals <= rule.nLocals, "formal count");
        io.raw(&rule.localVars[1], sizeof(LocalVar) * static_cast<size_t>(rule.nLocals));
    }
    io.count(mainRule, 0, ruleCount, "main rule");
    io.mark(8);

    // ---------------------------------------------------------------- settings
    for (bool &f : settings.flags) io.boolean(f);
    io.text(settings.library);
    io.i32(settings.width);
    io.i32(settings.indent);
    io.text(settings.idchars);
    io.text(settings.spchars);
    io.byte(settings.stringEscape);
    io.byte(settings.charEscape);
    io.mark(9);
    io.mark(10);
    io.terminator();
}
