// Rule table and rule model: storage of the rule table and the frames, and the
// transformer module's initialisation.
#include "transform.h"
#include "../base/messages.h"
#include "../ident/ident.h"
#include "../base/limits.h"
#include "../trees/predefined.h"
#include "../trees/trees.h"

// Holds the state that the transformer's parts share and sets it up for a run. The tables are
// plain pointers until transformer() allocates them from the configured limits, so that call must
// come before any rule is stored or applied. Most tables are used from index 1, while frame 0 is
// in use for the globals. The counters and depths start again from 0 there, and the fault reporter
// gets a callback that reads the running rule's name.
Rule *rules = nullptr;
int ruleCount = 0, mainRule = 0;
int symbolTableSize = 0;
int symbolTable[maxSymbols + 1];
int objectGrammarTreeTP = 0;
int exitcode = 0;
Frame *transformer_callEnvironment = nullptr;
int transformer_callDepth = 0;
uint32_t transformer_applyingRuleName = 0, transformer_callingRuleName = 0;
int *transformer_searchStack = nullptr;
int transformer_searchTop = 0, transformer_maxSearchDepth = 0;
transformer_SearchPath::Entered *transformer_pathStack = nullptr;
size_t transformer_pathCapacity = 0;
int *transformer_matchStack = nullptr;
int transformer_maxMatchDepth = 0;
long transformer_copies = 0, transformer_noncopies = 0;
int transformer_lastCompileTree = 0, transformer_lastCompileKid = 0;
int transformer_nGarbageRecoveries = 0, transformer_currentGCdepth = 0;
int transformer_nineTenthsMaxTrees = 0, transformer_nineTenthsMaxKids = 0;
FgetputFile transformer_fgetputFiles[11];
char transformer_LS1[32768 + 256], transformer_LS2[32768 + 256], transformer_LS3[32768 + 256];

// A linear search that compares the name of each type's grammar tree; the first match wins.
int lookupSymbol(int identifier) {
    for (int i = 1; i <= symbolTableSize; i++)
        if (static_cast<int>(trees[symbolTable[i]].name) == identifier) return i;
    return -1;
}

namespace {

// For the fault report: the running rule's name; none while quit runs.
const char *runningRuleName() {
    uint32_t name = transformer_applyingRuleName;
    if (name == static_cast<uint32_t>(quit_T)) return nullptr;
    // A fault can be reported before the identifier table exists or with a damaged name, so both
    // are checked before indexing.
    if (!identTable || name >= static_cast<uint32_t>(maxIdents)) return "?";
    return identTable[name];
}

}  // namespace

// The limits must have their final values by now, because the sizes and thresholds below are
// computed from them once.
void transformer() {
    messages_setRuleNameReader(runningRuleName);
    ruleCount = mainRule = 0;
    symbolTableSize = 0;
    transformer_callDepth = 0;
    // One extra entry, because rules are numbered from 1 to maxRules.
    rules = static_cast<Rule *>(limits_allocate(sizeof(Rule) * (maxRules + 1)));
    transformer_callEnvironment =
        static_cast<Frame *>(limits_allocate(sizeof(Frame) * (static_cast<size_t>(maxCallDepth) + 1)));
    transformer_maxSearchDepth = 4 * maxParseDepth;
    // Two ints per level: a maxParseDepth of 1000 gives 4000 levels and 8002 ints, the spare level
    // included.
    transformer_searchStack =
        static_cast<int *>(limits_allocate(sizeof(int) * 2 * (static_cast<size_t>(transformer_maxSearchDepth) + 1)));
    transformer_searchTop = 0;
    // Entered ancestors: as many as search levels, and the choose nodes between them.
    transformer_pathCapacity = static_cast<size_t>(transformer_maxSearchDepth) + 1;
    transformer_pathStack = limits_allocTable<transformer_SearchPath::Entered>(transformer_pathCapacity);
    transformer_maxMatchDepth = maxParseDepth;
    // Three ints per level, so a depth of 1000 takes 3003 ints.
    transformer_matchStack =
        static_cast<int *>(limits_allocate(sizeof(int) * 3 * (static_cast<size_t>(transformer_maxMatchDepth) + 1)));
    transformer_applyingRuleName = transformer_callingRuleName = static_cast<uint32_t>(empty_T);
    transformer_copies = transformer_noncopies = 0;
    transformer_lastCompileTree = transformer_lastCompileKid = 0;
    transformer_nGarbageRecoveries = transformer_currentGCdepth = 0;
    for (auto &f : transformer_fgetputFiles) f = {0, 0};
    // Dividing first keeps the product within int; 1005 gives 900.
    transformer_nineTenthsMaxTrees = (maxTrees / 10) * 9;
    transformer_nineTenthsMaxKids = (maxKids / 10) * 9;
}
