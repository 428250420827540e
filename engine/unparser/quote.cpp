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
#include "../base/charclass.h"
#include "leaves.h"

namespace {

constexpr int quoteMax = 32768;  // longest quoted result

// quotedText[0..lengthQT-1] is the result so far, always NUL-terminated.
char quotedText[quoteMax + 256];
int lengthQT = 0;

// The quoting pass's own state: nothing quoted yet, spacing on (SPOFF/SPON),
// and the last character of the text so far.
bool quoteEmpty = true, quoteSpacing = true;
unsigned char quoteLastEnd = ' ';

void appendQT(const char *text, int n) {
    memcpy(quotedText + lengthQT, text, static_cast<size_t>(n));
    lengthQT += n;
    quotedText[lengthQT] = 0;
}

// Only explicit spacing markers matter on a single line.
void quoteMarker(uint32_t name) {
    if (name == static_cast<uint32_t>(SP_T)) {
        if (lengthQT < quoteMax) appendQT(" ", 1);
    } else if (name == static_cast<uint32_t>(SPOFF_T)) {
        quoteSpacing = false;
    } else if (name == static_cast<uint32_t>(SPON_T)) {
        quoteSpacing = true;
    }
}

void quoteLeaf(int t) {
    const TreeNode &n = trees[t];
    const char *text = identName(n.rawName);
    int L = static_cast<int>(strlen(text));
    if (quoteSpacing && !quoteEmpty && unparser_blankBetween(quoteLastEnd, static_cast<unsigned char>(text[0]), n.kind) &&
        lengthQT < quoteMax)
        appendQT(" ", 1);
    if (lengthQT + L <= quoteMax)
        appendQT(text, L);
    else
        error("", "Result of [quote] predefined function exceeds maximum line length (32768 characters)", 21, 960);
    // Nothing may have been written yet when the leaf's text is empty.
    if (lengthQT > 0) quoteLastEnd = static_cast<unsigned char>(quotedText[lengthQT - 1]);
    quoteEmpty = false;
}

struct QuoteVisitor : LeafVisitor {
    void leaf(int t) override { quoteLeaf(t); }
    void marker(int t) override { quoteMarker(trees[t].name); }
    bool full() const override { return lengthQT == quoteMax; }
};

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

struct ExtractVisitor : LeafVisitor {
    void leaf(int t) override { extractLeaf(t); }
};

void traceExtracted() {
    fputs("\n[reparse] tokens:\n", stdout);
    for (int i = 1; i < lastTokenHandle; i++)
        fprintf(stdout, "%s '%s'\n", identName(static_cast<uint32_t>(kindName[inputTokenKind[i]])),
                identName(inputTokens[i]));
}

}  // namespace

// destination must hold the result and its terminating NUL (quoteMax + 1).
void quoteLeaves(int tree, char *destination) {
    quoteEmpty = quoteSpacing = true;
    quoteLastEnd = ' ';
    quotedText[0] = 0;
    lengthQT = 0;
    QuoteVisitor v;
    unparser_walkLeaves(tree, v);
    memcpy(destination, quotedText, static_cast<size_t>(lengthQT) + 1);
}

// Replaces the input token table by the tree's leaves and an end-of-input
// entry. A tree carries no line numbers, so those entries are left untouched.
void extractLeaves(int tree) {
    lastTokenHandle = 0;
    ExtractVisitor v;  // formatting markers are not tokens
    unparser_walkLeaves(tree, v);
    lastTokenHandle++;
    inputTokens[lastTokenHandle] = static_cast<uint32_t>(empty_T);
    inputTokenRaw[lastTokenHandle] = static_cast<uint32_t>(empty_T);
    inputTokenKind[lastTokenHandle] = kindEmpty;
    if (options[traceTokens]) traceExtracted();
}
