// Program image format and loader: one forward pass over the embedded byte
// array straight into the engine's tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "../base/options.h"

constexpr int32_t LoadStore_MAGNUM = 0x2b0438c9;


void LoadStore();
void LoadStore_Restore();

