// Quoting and token extraction: a tree's leaves as one line of text with the
// printer's spacing, or loaded back into the input token table for re-parsing.
#include "quote.h"
#include <cstdio>
#include <cstring>
#include <string>
#include "../base/limits.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../trees/predefined.h"
#include "../ident/ident.h"
#include "../scanner/tokenizer.h"
#include "../trees/trees.h"
#include "printer.h"
#include "../base/charclass.h"

namespace {
constexpr int quoteMax = 32768;  // longest quoted result
}

// quotedText[0..lengthQT-1] is the result so far, always NUL-terminated.
char quotedText[quoteMax + 256];
int lengthQT = 0;

namespace {

bool attributeMarker(int t) {
    return trees[t].kind == kindEmpty && trees[t].name == static_cast<uint32_t>(ATTR_T);
}

void appendQT(const char *text, int n) {
    memcpy(quotedText + lengthQT, text, static_cast<size_t>(n));
    lengthQT += n;
    quotedText[lengthQT] = 0;
}

// The printer's spacing rule, against the end of the quoted text.
void quoteSpacing(unsigned char f, int kind) {
    bool blank;
    if (!options[rawOutput])
        blank = spaceAfterP[lastLeafNameEnd] && (spaceBeforeP[f] || kind == kindNumber);
    else
        blank = idP[lastLeafNameEnd] && idP[f] && !options[charInput];
    if (blank && lengthQT < quoteMax) appendQT(" ", 1);
}

// Only explicit spacing markers matter on a single line.
void quoteMarker(uint32_t name) {
    if (name == static_cast<uint32_t>(SP_T)) {
        if (lengthQT < quoteMax) appendQT(" ", 1);
    } else if (name == static_cast<uint32_t>(SPOFF_T)) {
        spacing = false;
    } else if (name == static_cast<uint32_t>(SPON_T)) {
        spacing = true;
    }
}

void quoteLeaf(int t) {
    const TreeNode &n = trees[t];
    const char *text = identName(n.rawName);
    int L = static_cast<int>(strlen(text));
    if (spacing && !emptyLine) quoteSpacing(static_cast<unsigned char>(text[0]), n.kind);
    if (lengthQT + L <= quoteMax)
        appendQT(text, L);
    else
        error("", "Result of [quote] predefined function exceeds maximum line length (32768 characters)", 21, 960);
    // Nothing may have been written yet when the leaf's text is empty.
    if (lengthQT > 0) lastLeafNameEnd = static_cast<unsigned char>(quotedText[lengthQT - 1]);
    emptyLine = false;
}

// Identifier and number leaves are widened to the kind the scanner would give
// their text, so the re-parse accepts them wherever the scanner's token would go.
int extractedKind(const TreeNode &n) {
    switch (n.kind) {
    case kindLiteral: {
        int k = identKind[n.name];
        // A keyword of some other program is an ordinary identifier here.
        if (k == kindKey && !keyP(n.name)) return kindId;
        return k;
    }
    case kindId:
    case kindUpperlowerid:
    case kindUpperid:
    case kindLowerupperid:
    case kindLowerid:
        return kindId;
    case kindNumber:
    case kindFloatnumber:
    case kindDecimalnumber:
    case kindIntegernumber:
        return kindNumber;
    default:
        return n.kind;
    }
}

void extractLeaf(int t) {
    const TreeNode &n = trees[t];
    // Keep the last entry free for the end of input, as the scanner does.
    if (lastTokenHandle + 1 >= maxTokens)
        scanner_tooManyTokens();
    lastTokenHandle++;
    inputTokens[lastTokenHandle] = n.name;
    inputTokenRaw[lastTokenHandle] = n.rawName;
    inputTokenKind[lastTokenHandle] = static_cast<uint8_t>(extractedKind(n));
}

void traceExtracted() {
    fputs("\n[reparse] tokens:\n", stdout);
    for (int i = 1; i < lastTokenHandle; i++)
        fprintf(stdout, "%s '%s'\n", identName(static_cast<uint32_t>(kindName[inputTokenKind[i]])),
                identName(inputTokens[i]));
}

}  // namespace

// Same order as the printer: sequences up to a hidden attribute, the chosen
// alternative, chain elements, list elements with commas between them.
void quoteLeavesTraversal(int tree) {
    stackCheck();
    const TreeNode &n = trees[tree];
    switch (n.kind) {
    case kindOrder:
        for (int i = 0; i < n.count; i++) {
            int k = kids[n.firstKid + i];
            if (attributeMarker(k) && !options[printAttributes]) return;
            quoteLeavesTraversal(k);
            if (lengthQT == quoteMax) return;  // full: nothing more can be added
        }
        return;
    case kindChoose: {
        int k = kids[n.firstKid];
        while (trees[k].kind == kindChoose) k = kids[trees[k].firstKid];
        quoteLeavesTraversal(k);
        return;
    }
    case kindRepeat:
        for (int c = tree;;) {
            int rest = kids[trees[c].firstKid + 1];
            if (trees[rest].kind == kindEmpty) return;
            quoteLeavesTraversal(kids[trees[c].firstKid]);
            c = rest;
        }
    case kindList: {
        int rest = kids[n.firstKid + 1];
        if (trees[rest].kind == kindEmpty) return;
        quoteLeavesTraversal(kids[n.firstKid]);
        for (int c = rest;;) {
            int r = kids[trees[c].firstKid + 1];
            if (trees[r].kind == kindEmpty) return;
            quoteLeavesTraversal(commaTP);
            quoteLeavesTraversal(kids[trees[c].firstKid]);
            c = r;
        }
    }
    case kindEmpty:
        quoteMarker(n.name);
        return;
    default:
        quoteLeaf(tree);
    }
}

// destination must hold the result and its terminating NUL (quoteMax + 1).
void quoteLeaves(int tree, char *destination) {
    emptyLine = true;  // here: nothing quoted yet
    spacing = true;
    lastLeafNameEnd = ' ';
    quotedText[0] = 0;
    lengthQT = 0;
    quoteLeavesTraversal(tree);
    memcpy(destination, quotedText, static_cast<size_t>(lengthQT) + 1);
}

void extractLeavesTraversal(int tree) {
    stackCheck();
    const TreeNode &n = trees[tree];
    switch (n.kind) {
    case kindOrder:
        for (int i = 0; i < n.count; i++) {
            int k = kids[n.firstKid + i];
            if (attributeMarker(k) && !options[printAttributes]) return;
            extractLeavesTraversal(k);
        }
        return;
    case kindChoose: {
        int k = kids[n.firstKid];
        while (trees[k].kind == kindChoose) k = kids[trees[k].firstKid];
        extractLeavesTraversal(k);
        return;
    }
    case kindRepeat:
        for (int c = tree;;) {
            int rest = kids[trees[c].firstKid + 1];
            if (trees[rest].kind == kindEmpty) return;
            extractLeavesTraversal(kids[trees[c].firstKid]);
            c = rest;
        }
    case kindList: {
        int rest = kids[n.firstKid + 1];
        if (trees[rest].kind == kindEmpty) return;
        extractLeavesTraversal(kids[n.firstKid]);
        for (int c = rest;;) {
            int r = kids[trees[c].firstKid + 1];
            if (trees[r].kind == kindEmpty) return;
            extractLeavesTraversal(commaTP);
            extractLeavesTraversal(kids[trees[c].firstKid]);
            c = r;
        }
    }
    case kindEmpty:
        return;  // formatting markers are not tokens
    default:
        extractLeaf(tree);
    }
}

// Replaces the input token table by the tree's leaves and an end-of-input
// entry. A tree carries no line numbers, so those entries are left untouched.
void extractLeaves(int tree) {
    lastTokenHandle = 0;
    extractLeavesTraversal(tree);
    lastTokenHandle++;
    inputTokens[lastTokenHandle] = static_cast<uint32_t>(empty_T);
    inputTokenRaw[lastTokenHandle] = static_cast<uint32_t>(empty_T);
    inputTokenKind[lastTokenHandle] = kindEmpty;
    if (options[traceTokens]) traceExtracted();
}
