// Rule table and rule model: rule, local and part records, call-environment
// frames and the transformer module's state. Rules 1..60 are the built-ins,
// rule 41 the globals pseudo-rule; program rules follow from 61.
#pragma once
#include <cstdint>
#include <string>

constexpr int maxLocals = 256;
constexpr int maxParts = 128;
constexpr int builtinCount = 60;

// The built-ins by rule number (their names in the comments).
enum Builtin {
    builtinAdd = 1, builtinSubtract = 2, builtinMultiply = 3, builtinDivide = 4,  // + - * /
    builtinSubstring = 5, builtinTextLength = 6,                                    // : #
    builtinGreater = 7, builtinGreaterEqual = 8, builtinLess = 9, builtinLessEqual = 10,
    builtinEqual = 11, builtinNotEqual = 12,                                        // > >= < <= = ~=
    builtinAppend = 13, builtinAppendList = 14, builtinAppendExtracted = 15,       // . , ^
    builtinSubstitute = 16, builtinUniqueId = 17, builtinJoinIds = 18,              // $ ! _
    builtinMessage = 19, builtinPrint = 20, builtinPrintattr = 21, builtinDebug = 22,
    builtinBreakpoint = 23, builtinQuote = 24, builtinUnparse = 25, builtinUnquote = 26,
    builtinParse = 27, builtinReparse = 28, builtinRead = 29, builtinWrite = 30,
    builtinGet = 31, builtinGetp = 32, builtinPut = 33, builtinPutp = 34, builtinIndex = 35,
    builtinGrep = 36, builtinLength = 37, builtinSelect = 38, builtinTail = 39, builtinHead = 40,
    builtinGlobals = 41,  // _globals_, the pseudo-rule whose locals are the globals
    builtinQuit = 42, builtinFget = 43, builtinFput = 44, builtinFputp = 45, builtinFopen = 46,
    builtinFclose = 47, builtinPragma = 48, builtinDiv = 49, builtinRem = 50, builtinSystem = 51,
    builtinPipe = 52, builtinTolower = 53, builtinToupper = 54, builtinTypeof = 55,
    builtinIstype = 56, builtinRound = 57, builtinTrunc = 58, builtinGets = 59, builtinFgets = 60
};
constexpr int globalsRule = builtinGlobals;

// The predefined globals: the first locals of the globals pseudo-rule; a
// program's own globals follow from 5.
enum PredefinedGlobal { globalArgs = 1, globalProgram = 2, globalInput = 3, globalExitcode = 4 };
constexpr int substituteRule = builtinSubstitute;

// One built-in call (see builtins_internal.h) and the procedure that runs it:
// gives the success flag and may set result, which starts as the scope.
struct BuiltinCall;
using BuiltinHandler = bool (*)(int rule, const BuiltinCall &c, int &result);

// What defines a built-in, by rule number 0..builtinCount (0 is none).
struct BuiltinDef {
    const char *name;
    int formals;       // parameters, A and B of their descriptions
    bool isCondition;  // gives only success or failure
    bool isPure;       // neither changes its scope nor has an effect
    BuiltinHandler handler;  // null: does nothing and fails (0, _globals_)
};
extern const BuiltinDef builtinTable[builtinCount + 1];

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

// The counts and flags come first and the arrays after them, so that a rule
// with few locals and parts (a built-in has none) touches few pages of the
// table.
struct Rule {
    uint32_t name;
    uint32_t targetType;
    uint32_t skipType;
    int kind;
    int pattern;
    int replacement;
    int nFormals;
    int nPrePatternLocals;
    int nLocals;
    int nPreParts;
    int nPostParts;
    bool starred, isCondition, isDefined, isCalled, skipRepeat;
    LocalVar localVars[maxLocals + 1];  // [1..nLocals]
    RulePart preParts[maxParts + 1];    // [1..nPreParts]
    RulePart postParts[maxParts + 1];   // [1..nPostParts]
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


void transformer();
