// Identifier table: open addressing with a fixed odd prime step over a
// power-of-two table; texts stored end to end in one append-only space.
#include "ident.h"
#include <cstring>
#include "../base/kinds.h"
#include "../base/limits.h"
#include "../base/messages.h"

// Interns texts, so that equal texts share one slot number and can be compared as integers.
// ident() must run first to allocate the tables and choose the probe step; ident_enter and
// ident_lookup then follow the same probe path from the same hash. Entries are never removed or
// moved, which keeps slot numbers and text pointers valid and lets a search stop at the first
// empty slot.
char **identTable = nullptr;
uint8_t *identKind = nullptr;
char *identText = nullptr;
int identTextSize = 1;
int identTableSize = 0;
int ident_secondaryHash = 11;
uint32_t keywordTokens[maxKeys + 1];
int nKeys = 0;

namespace {
const int ident_primes[10] = {1021, 2027, 4091, 8191, 16381, 32003, 65003, 131009, 262007, 524047};
}

// Mixes bytes from both ends towards the middle. For "ab" h starts at 2, becomes 9*2+3*97+98 =
// 407, then 9*407+3*98+97 = 4054. Empty text returns early, because s[n - 1 - k] would read before
// its start.
uint32_t ident_hash(const char *text) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    uint32_t n = static_cast<uint32_t>(strlen(text));
    if (n == 0) return 0;
    uint32_t h = n;
    for (uint32_t k = 0; k <= n / 2; k++) h = 9 * h + 3 * s[k] + s[n - 1 - k];
    return h;
}

// 0 means not found, but it is also the slot of the empty text, so a caller that needs the
// difference must test for empty text itself.
int ident_lookup(const char *text) {
    uint32_t mask = static_cast<uint32_t>(maxIdents - 1);
    uint32_t home = ident_hash(text) & mask, slot = home;
    do {
        if (identTable[slot] == nullptr) return 0;
        if (strcmp(identTable[slot], text) == 0) return static_cast<int>(slot);
        slot = (slot + static_cast<uint32_t>(ident_secondaryHash)) & mask;
    } while (slot != home);
    return 0;
}

int ident_enter(const char *text, int kind) {
    uint32_t mask = static_cast<uint32_t>(maxIdents - 1);
    uint32_t home = ident_hash(text) & mask, slot = home;
    for (;;) {
        char *t = identTable[slot];
        if (t == nullptr) {
            int n = static_cast<int>(strlen(text));
            // Checked before anything is written, so a failed entry leaves the table unchanged.
            // The 1 is for the terminating zero.
            if (identTextSize + n + 1 > maxIdentChars)
                error("", "Input too large (total text of unique tokens > " + std::to_string(maxIdentChars) +
                              " chars) (a larger size is required for this input)", 21, 101);
            char *dest = identText + identTextSize;
            memcpy(dest, text, static_cast<size_t>(n) + 1);
            identTable[slot] = dest;
            identKind[slot] = static_cast<uint8_t>(kind);
            identTextSize += n + 1;
            identTableSize++;
            break;
        }
        if (strcmp(t, text) == 0) break;
        slot = (slot + static_cast<uint32_t>(ident_secondaryHash)) & mask;
        // An odd step over a power-of-two table visits every slot before coming home, so this
        // proves the table full and the text absent. Known texts are still found in a full table.
        if (slot == home)
            error("", "Input too large (total number of unique tokens > " + std::to_string(maxIdents) +
                          ") (a larger size is required for this input)", 21, 102);
    }
    return static_cast<int>(slot);
}

void ident() {
    identTextSize = 1;
    identTableSize = 0;
    nKeys = 0;
    identText = limits_allocTable<char>(static_cast<size_t>(maxIdentChars) + 256);
    identTable = limits_allocTable<char *>(static_cast<size_t>(maxIdents));
    identKind = limits_allocTable<uint8_t>(static_cast<size_t>(maxIdents));
    // The text references start zeroed (the tables are allocated cleared);
    // every kind starts as literal.
    memset(identKind, kindLiteral, static_cast<size_t>(maxIdents));
    identText[identTextSize] = ' ';
    identText[identTextSize + 1] = '\0';
    // Points at the zero byte just written. Empty text hashes to 0, so slot 0 is where every
    // search for it begins.
    identTable[0] = identText + identTextSize + 1;
    identTextSize += 2;
    identTableSize = 1;
    ident_secondaryHash = 11;
    // The list ascends, so the last prime that fits wins: 2048 slots give 2027. Below 1021 slots
    // the step stays 11.
    for (int p : ident_primes)
        if (p <= maxIdents) ident_secondaryHash = p;
}

// Binary search, so keywordTokens must be in ascending slot order; with no keywords the loop is
// skipped.
bool keyP(uint32_t index) {
    int lo = 1, hi = nKeys;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (keywordTokens[mid] == index) return true;
        if (keywordTokens[mid] > index) hi = mid - 1;
        else lo = mid + 1;
    }
    return false;
}

// Empty text passes, as no byte fails the test.
bool uniformlyP(const char *text, const bool cls[256]) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        if (!cls[*p]) return false;
    return true;
}
