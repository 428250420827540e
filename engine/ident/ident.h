// Identifier table: every text the engine handles is interned once and then
// handled only as its slot number. Slot 0 always holds the empty text.
#pragma once
#include <cstdint>
#include <string>

extern char **identTable;       // [0..maxIdents-1], text inside identText or null
extern uint8_t *identKind;      // [0..maxIdents-1]
extern char *identText;         // 1-based text space of maxIdentChars+256 bytes
extern int identTextSize;       // next free position in identText
extern int identTableSize;      // occupied slots, slot 0 included
extern int ident_secondaryHash; // the probe step
extern uint32_t keywordTokens[]; // [1..nKeys], ascending
extern int nKeys;

uint32_t ident_hash(const char *text);
int ident_lookup(const char *text);
// The slot of text, entered with the given kind when new (an existing
// text keeps its kind); the table full or its text space exhausted is fatal.
// Trees' ident_install also gives the text its shared leaf.
int ident_enter(const char *text, int kind);
// Allocate the table at the size the limits give: slot 0 only.
void ident();
bool keyP(uint32_t index);
bool uniformlyP(const char *text, const bool cls[256]);

inline const char *identName(uint32_t i) { return identTable[i]; }
