// Node kinds: the kind of every tree node, token and identifier.
#pragma once
#include <cstdint>

// Node kinds.
enum Kind : uint8_t {
    // The values are written out and must stay distinct and within 0 to 255, the range of the
    // underlying uint8_t.
    kindOrder = 0, kindChoose = 1, kindRepeat = 2, kindList = 3, kindLeftchoose = 4,
    kindGeneraterepeat = 5, kindGeneratelist = 6, kindLookahead = 7, kindPush = 8,
    kindPop = 9, kindEmpty = 10, kindLiteral = 11, kindStringlit = 12, kindCharlit = 13,
    kindToken = 14, kindId = 15, kindUpperlowerid = 16, kindUpperid = 17,
    kindLowerupperid = 18, kindLowerid = 19, kindNumber = 20, kindFloatnumber = 21,
    kindDecimalnumber = 22, kindIntegernumber = 23, kindComment = 24, kindKey = 25,
    kindSpace = 26, kindNewline = 27, kindSrclinenumber = 28, kindSrcfilename = 29,
    // User tokens take the 30 values from 30 to 59, with only the two ends named; 60 is already in
    // use, so the range cannot grow without renumbering.
    kindUsertoken1 = 30, kindLastUserToken = 59, kindFirstTime = 60,
    kindSubsequentUse = 61, kindExpression = 62, kindLastExpression = 63,
    kindRuleCall = 64, kindUndefined = 65
};
