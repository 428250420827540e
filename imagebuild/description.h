// Reading a program description file into plain records, one per line item.
#pragma once
#include <string>
#include <vector>
#include "diagnostics.h"

struct PatternDef {
    int kind;
    std::string name;
    std::string source;  // source notation, raw bytes already substituted
    int line = 0;
};

struct GrammarKid {
    bool literal;      // a quoted literal, else a type reference
    std::string text;  // literal text or type name
};

struct GrammarRow {
    std::string type;
    std::string kind;
    std::vector<GrammarKid> kids;
    int line;
};

struct LocalDef {
    int number;
    std::string name, type;
    int refCount;
    bool formal;
};

struct PartDef {
    bool before;
    std::string kind;  // construct deconstruct where assert import export
    std::string var;
    bool negated = false, star = false, all = false, skipRepeat = false;
    std::string skipType;
    int global = 0;
    bool hasText = false;
    std::string text;
    int line = 0;
    TextMap map;  // where the text's characters came from (source programs)
};

struct RuleDef {
    int number;
    std::string kind;  // rule function onepass external
    std::string name;
    std::vector<std::string> flags;
    std::string skipType;
    int prePatternLocals = 0;
    std::vector<LocalDef> locals;
    std::vector<PartDef> parts;
    bool match = false;  // match-only
    std::string patternType, patternText;
    bool hasReplacement = false;
    std::string replacementText;
    int line = 0;
    TextMap patternMap, replacementMap;  // (source programs)
};

struct GlobalDef {
    int number;
    std::string name, type;
    int line = 0;
};

struct Description {
    std::string file;
    std::string source;
    std::vector<std::string> compounds;
    std::vector<std::pair<std::string, std::string>> comments;  // closing "" = end of line
    std::vector<std::string> keys;
    std::vector<PatternDef> patterns;
    std::vector<std::string> options;
    int width = 128, indent = 4;
    std::string idchars, spchars;
    int stringEscape = 92, charEscape = 92;
    std::vector<GrammarRow> rows;
    std::vector<GlobalDef> globals;
    std::vector<RuleDef> rules;
    // The lines of the compounds, comments, keys and options, by index (a
    // description file's; a source program's front end checks these itself).
    std::vector<int> compoundLines, commentLines, keyLines, optionLines;
};

// Reads the file; on a malformed line prints "file:line: message" and exits 1.
Description readDescription(const std::string &path);
[[noreturn]] void descriptionError(const std::string &file, int line, const std::string &message);
// A pattern's text with each \xHH written as the byte itself.
std::string substituteRawBytes(const std::string &s);
