// Predefined names: identifiers the engine refers to by index, the two
// shared trees and the kind names, installed in a fixed order.
#pragma once
#include <cstdint>

extern int empty_T, comma_T, emptyTP, commaTP, uninitializedTP;
extern int anonymous_T, NL_T, FL_T, IN_T, EX_T, SP_T, TAB_T, SPOFF_T, SPON_T,
    ATTR_T, KEEP_T, FENCE_T, SEE_T, NOT_T, anyT, quoteT, underscoreT,
    openbracketT, includeT, compoundsT, commentsT, keysT, tokensT, endT,
    redefineT, ENVIRONMENT_T, dotT, starT, dollarT, dotDotDotT, barT,
    ZOL_optBar_T, stringlit_T, charlit_T, token_T, key_T, number_T,
    floatnumber_T, decimalnumber_T, integernumber_T, id_T, comment_T,
    upperlowerid_T, upperid_T, lowerupperid_T, lowerid_T, srclinenumber_T,
    srcfilename_T, order_T, choose_T, literal_T, firstTime_T, subsequentUse_T,
    expression_T, lastExpression_T, ruleCall_T, leftchoose_T,
    generaterepeat_T, repeat_T, generatelist_T, list_T, lookahead_T,
    undefined_T, newline_T, space_T, quit_T, assert_T, ZOLargs_T,
    ZOLprogram_T, ZOLinput_T, ZOLexitcode_T, ignore_T;
extern int usertokenT[31];  // usertokenT[1..30] = "*usertoken1".."*usertoken30"

// kindName[k]: identifier of the name of node kind k (0 where none).
extern int kindName[66];

// Shared trees, predefined identifiers and kind names, in their fixed order.
void predefined_install();
void predefined_createUninitializedTree();
