// Rule table and rule model: rule, local and part records, call-environment
// frames and the transformer module's state. Rules 1..60 are the built-ins,
// rule 41 the globals pseudo-rule; program rules follow from 61.
#pragma once
#include <cstdint>
#include <string>

constexpr int maxLocals = 256;
constexpr int maxParts = 128;
constexpr int builtinCount = 60;
constexpr int globalsRule = 41;
constexpr int substituteRule = 16;  // the built-in $

// 24 bytes, stored raw in the image.
struct LocalVar {
    uint32_t name;
    uint32_t declaredType;
    uint32_t matchType;
    uint32_t compileInfo1;
    uint32_t refCount;  // the engine reads the low 16 bits
    uint32_t compileInfo2;
};
static_assert(sizeof(LocalVar) == 24, "local records are 24 bytes");

enum PartKind : uint8_t { partConstruct = 0, partDeconstruct, partWhere, partImport, partExport, partAssert };

// 36 bytes, stored raw in the image.
#pragma pack(push, 1)
struct RulePart {
    uint8_t kind;
    uint8_t reserved[3];
    uint32_t name;
    int32_t localIndex;
    int32_t globalIndex;
    uint32_t typeName;
    uint32_t skipType;
    int32_t replacement;
    int32_t pattern;
    uint8_t star, negated, all, skipRepeat;
};
#pragma pack(pop)
static_assert(sizeof(RulePart) == 36, "part records are 36 bytes");

enum RuleKind { ruleKindRule = 0, ruleKindFunction = 1, ruleKindOnePass = 2, ruleKindExternal = 3, ruleKindBuiltin = 4 };

struct Rule {
    uint32_t name;
    LocalVar localVars[maxLocals + 1];  // [1..nLocals]
    int nFormals;
    int nPrePatternLocals;
    int nLocals;
    uint32_t targetType;
    uint32_t skipType;
    int nPreParts;
    RulePart preParts[maxParts + 1];  // [1..nPreParts]
    int pattern;
    int nPostParts;
    RulePart postParts[maxParts + 1];
    int replacement;
    int kind;
    bool starred, isCondition, isDefined, isCalled, skipRepeat;
};

extern Rule *rules;  // [1..maxRules]
extern int ruleCount;  // rules in use, built-ins included
extern int mainRule;   // the rule applied to the input tree

// The defined types: tree indices of their grammar trees.
extern int symbolTableSize;
extern int symbolTable[];  // [1..symbolTableSize]
int lookupSymbol(int identifier);  // 1-based position in symbolTable, -1 if none
extern int objectGrammarTreeTP;  // the grammar tree of the input's type

// The exit status a program asked for (0: none).
extern int exitcode;

struct Frame {
    uint32_t ruleName;
    int scope;
    int locals[maxLocals + 1];
    int replacementTree;
    int resultTree;
    int16_t firstArgRefCount;
    bool exported;
    int depth;
    Rule *rule;  // the owning rule, through which the frame reaches its locals
};

extern Frame *transformer_callEnvironment;  // frames 0..maxCallDepth
extern int transformer_callDepth;
extern uint32_t transformer_applyingRuleName, transformer_callingRuleName;
extern int *transformer_searchStack;  // pairs: [2*level], [2*level+1]
extern int transformer_searchTop, transformer_maxSearchDepth;
extern int *transformer_matchStack;   // triples
extern int transformer_maxMatchDepth;
extern long transformer_copies, transformer_noncopies;
extern int transformer_lastCompileTree, transformer_lastCompileKid;
extern int transformer_nGarbageRecoveries, transformer_currentGCdepth;
extern int transformer_nineTenthsMaxTrees, transformer_nineTenthsMaxKids;
struct FgetputFile {
    uint32_t name;
    int stream;
};
extern FgetputFile transformer_fgetputFiles[11];  // [1..10]
extern char transformer_LS1[], transformer_LS2[], transformer_LS3[];

// Names and formal counts of the built-ins, by rule number 1..60.
extern const char *const builtinNames[builtinCount + 1];
extern const int builtinFormals[builtinCount + 1];

void transformer();
