// Predefined names, installed in a fixed order: program images refer to
// these identifiers and trees by index.
#include "predefined.h"
#include <cstring>
#include <string>
#include "../ident/ident.h"
#include "../trees/trees.h"

// Installs the names the engine itself relies on and keeps their identifier indices in globals, so
// that other code can compare indices instead of text. Two shared trees come first, then the fixed
// names in table order, and last the table from node kind to name, which is filled from the
// globals and so depends on all the installs before it. The tree for uninitialized symbols is made
// by a separate call.
int empty_T, comma_T, emptyTP, commaTP, uninitializedTP;
int anonymous_T, NL_T, FL_T, IN_T, EX_T, SP_T, TAB_T, SPOFF_T, SPON_T, ATTR_T, KEEP_T, FENCE_T, SEE_T,
    NOT_T, anyT, quoteT, underscoreT, openbracketT, includeT, compoundsT, commentsT, keysT, tokensT,
    endT, redefineT, ENVIRONMENT_T, dotT, starT, dollarT, dotDotDotT, barT, ZOL_optBar_T, stringlit_T,
    charlit_T, token_T, key_T, number_T, floatnumber_T, decimalnumber_T, integernumber_T, id_T,
    comment_T, upperlowerid_T, upperid_T, lowerupperid_T, lowerid_T, srclinenumber_T, srcfilename_T,
    order_T, choose_T, literal_T, firstTime_T, subsequentUse_T, expression_T, lastExpression_T,
    ruleCall_T, leftchoose_T, generaterepeat_T, repeat_T, generatelist_T, list_T, lookahead_T,
    undefined_T, newline_T, space_T, quit_T, assert_T, ZOLargs_T, ZOLprogram_T, ZOLinput_T,
    ZOLexitcode_T, ignore_T;
int usertokenT[31];
int kindName[66];

namespace {

// Turns the index that ident_install gives back through its reference argument into a return
// value, for use in the tables below.
int install(const char *text, int kind) {
    int i;
    ident_install(text, kind, i);
    return i;
}

}  // namespace

// Each install may take the next index, so the sequence of statements is part of the format.
// Adding, removing or moving a name shifts those after it and breaks images that were written
// before.
void predefined_install() {
    initializeSharedTree("empty", kindEmpty);
    // The results arrive in sharedTP and sharedT, which the next initializeSharedTree call sets
    // again, so they are saved at once.
    emptyTP = sharedTP;
    empty_T = sharedT;
    initializeSharedTree(",", kindLiteral);
    commaTP = sharedTP;
    comma_T = sharedT;

    // Pairs a text and kind with the address of the global that receives its index, so that one
    // loop can install a whole list.
    struct Entry {
        const char *text;
        int kind;
        int *global;
    };
    const int I = kindId, L = kindLiteral;
    const Entry first[] = {
        {"_", I, &anonymous_T}, {"NL", I, &NL_T}, {"FL", I, &FL_T}, {"IN", I, &IN_T}, {"EX", I, &EX_T},
        {"SP", I, &SP_T}, {"TAB", I, &TAB_T}, {"SPOFF", I, &SPOFF_T}, {"SPON", I, &SPON_T},
        {"ZOL_ATTR_", I, &ATTR_T}, {"KEEP", I, &KEEP_T}, {"FENCE", I, &FENCE_T}, {"ZOL_SEE_", I, &SEE_T},
        {"ZOL_NOT_", I, &NOT_T}, {"any", I, &anyT}, {"'", L, &quoteT}, {"_", I, &underscoreT},
        {"[", L, &openbracketT}, {"include", I, &includeT}, {"compounds", I, &compoundsT},
        {"comments", I, &commentsT}, {"keys", I, &keysT}, {"tokens", I, &tokensT}, {"end", I, &endT},
        {"redefine", I, &redefineT}, {"ENVIRONMENT", I, &ENVIRONMENT_T}, {".", L, &dotT}, {"*", L, &starT},
        {"$", L, &dollarT}, {"...", L, &dotDotDotT}, {"|", L, &barT}, {"ZOL_optBar_", L, &ZOL_optBar_T},
        {"stringlit", I, &stringlit_T}, {"charlit", I, &charlit_T}, {"token", I, &token_T},
        {"key", I, &key_T}, {"number", I, &number_T}, {"floatnumber", I, &floatnumber_T},
        {"decimalnumber", I, &decimalnumber_T}, {"integernumber", I, &integernumber_T}, {"id", I, &id_T},
        {"comment", I, &comment_T}, {"upperlowerid", I, &upperlowerid_T}, {"upperid", I, &upperid_T},
        {"lowerupperid", I, &lowerupperid_T}, {"lowerid", I, &lowerid_T},
        {"srclinenumber", I, &srclinenumber_T}, {"srcfilename", I, &srcfilename_T},
        {"*order", I, &order_T}, {"*choose", I, &choose_T}, {"*literal", I, &literal_T},
        {"*firstTime", I, &firstTime_T}, {"*subsequentUse", I, &subsequentUse_T},
        {"*expression", I, &expression_T}, {"*lastExpression", I, &lastExpression_T},
        {"*ruleCall", I, &ruleCall_T}, {"*leftchoose", I, &leftchoose_T},
        {"*generaterepeat", I, &generaterepeat_T}, {"*repeat", I, &repeat_T},
        {"*generatelist", I, &generatelist_T}, {"*list", I, &list_T}, {"*lookahead", I, &lookahead_T},
        {"*undefined", I, &undefined_T}};
    for (const Entry &e : first) *e.global = install(e.text, e.kind);
    // Numbered from 1 to match the names: k = 7 installs *usertoken7 into usertokenT[7], and entry
    // 0 is left unused.
    for (int k = 1; k <= 30; k++) usertokenT[k] = install(("*usertoken" + std::to_string(k)).c_str(), I);
    // A separate list, because these names have to come after the user tokens in the index order.
    const Entry last[] = {{"newline", I, &newline_T}, {"space", I, &space_T}, {"quit", I, &quit_T},
                          {"assert", I, &assert_T}, {"ZOLargs", I, &ZOLargs_T},
                          {"ZOLprogram", I, &ZOLprogram_T}, {"ZOLinput", I, &ZOLinput_T},
                          {"ZOLexitcode", I, &ZOLexitcode_T}, {"ignore", I, &ignore_T}};
    for (const Entry &e : last) *e.global = install(e.text, e.kind);

    // Position is the node kind, so the order must follow the kind numbers. The values are copied
    // here, which is why the table cannot be built before the globals are set. The 30 entries fill
    // 0 to 29, and the language sets the others to 0.
    const int names[66] = {
        order_T, choose_T, repeat_T, list_T, leftchoose_T, generaterepeat_T, generatelist_T,
        lookahead_T, 0, 0, empty_T, literal_T, stringlit_T, charlit_T, token_T, id_T, upperlowerid_T,
        upperid_T, lowerupperid_T, lowerid_T, number_T, floatnumber_T, decimalnumber_T,
        integernumber_T, comment_T, key_T, space_T, newline_T, srclinenumber_T, srcfilename_T};
    for (int k = 0; k < 66; k++) kindName[k] = names[k];
    // Shifts by one because usertokenT starts at 1: kind kindUsertoken1 + 2 takes its name from
    // usertokenT[3].
    for (int k = kindUsertoken1; k <= kindUsertoken1 + 9; k++) kindName[k] = usertokenT[k - kindUsertoken1 + 1];
    // The last six kinds are set by number, after the table copy above, which would otherwise
    // overwrite them with 0.
    kindName[60] = firstTime_T;
    kindName[61] = subsequentUse_T;
    kindName[62] = expression_T;
    kindName[63] = lastExpression_T;
    kindName[64] = ruleCall_T;
    kindName[65] = undefined_T;
}

// Makes one node of kindUndefined with no kids and passes the same identifier for both of its
// names. It takes a tree and may add an identifier, so the moment of this call also affects the
// indices given out later.
void predefined_createUninitializedTree() {
    uninitializedTP = newTree();
    int id = install("_uninitialized_symbol_", kindId);
    trees_setNode(uninitializedTP, kindUndefined, static_cast<uint32_t>(id), static_cast<uint32_t>(id), 0, 0);
}
