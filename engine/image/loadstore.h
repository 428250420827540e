// Program image format and loader: one forward pass over the embedded byte
// array straight into the engine's tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t LoadStore_MAGNUM = 0x2b0438c9;

// The embedded image; each tool's entry points these at its byte array.
extern const unsigned char *ZOL_CZOL;
extern size_t ZOL_CZOL_size;
extern size_t LoadStore_czolptr;

void LoadStore();
void LoadStore_Restore();
void LoadStore_Save();

extern std::string zolLibrary, optionIdchars, optionSpchars;
extern unsigned char stringlitEscapeChar, charlitEscapeChar;
