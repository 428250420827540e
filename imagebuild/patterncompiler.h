// Token pattern compiler: source notation to the coded form, and the first
// bytes each coded pattern can begin with.
#pragma once
#include <bitset>
#include <string>

// Compiles source notation; on an error sets message and gives "".
std::string compilePattern(const std::string &source, std::string &message);

// The bytes a coded pattern can begin with (uses the current character classes).
std::bitset<256> patternFirstBytes(const std::string &coded);
