// Tokenizer: turns one input into the input token table.
#pragma once
#include <cstdint>
#include <string>

extern uint32_t *inputTokens;     // [1..maxTokens] normalised text
extern uint32_t *inputTokenRaw;   // raw text
extern uint8_t *inputTokenKind;
extern int32_t *inputTokenLineNum;  // maxLines * file + line
extern int lastTokenHandle;

struct CompoundToken {
    int length;
    char text[256];
};
extern CompoundToken compoundTokens[];  // [1..128]
extern int nCompounds;
extern int compoundIndex[256];
extern uint32_t commentStart[], commentEnd[];  // [1..16]
extern int nComments;

// Allocate the token table at the size the limits give; no token definitions.
void scanner_initializeTokens();
void scanner_tokenize(const std::string &source, bool fileInput);
void scanner_skipSeparators();
bool scanner_scanCompoundLiteral(int first);
int scanner_commentindex(uint32_t identifier);
void scanner_scanComment(int start, int n);
// The token table is full: fatal.
[[noreturn]] void scanner_tooManyTokens();
void scanner_installToken(int kind, uint32_t token, uint32_t raw);
