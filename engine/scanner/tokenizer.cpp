// Tokenizer: separators, compound literals, patterns by first byte, one-byte
// tokens, keywords and comments, recorded as identifier pairs with kind and line.
#include "tokenizer.h"
#include <cstdio>
#include <cstring>
#include "input.h"
#include "patterns.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/limits.h"
#include "../base/runtime.h"
#include "../ident/ident.h"
#include "../trees/predefined.h"
#include "../trees/trees.h"
#include "../base/charclass.h"

// Turns the input window into a list of tokens, held in four parallel tables indexed by token
// handle. scanner_tokenize loops: it skips separators, which also refills the window, then tries
// compound literals, then the patterns for the first byte, and falls back to a one-byte literal. A
// literal or keyword that opens a comment goes to scanner_scanComment, other kept tokens to
// scanner_installToken. The tables must be allocated by scanner_initializeTokens first, and the
// list ends with an empty token.
uint32_t *inputTokens = nullptr;
uint32_t *inputTokenRaw = nullptr;
uint8_t *inputTokenKind = nullptr;
int32_t *inputTokenLineNum = nullptr;
// Raised before a token is stored, so handles start at 1 and entry 0 of the tables stays unused.
int lastTokenHandle = 0;

CompoundToken compoundTokens[maxCompounds + 1];
int nCompounds = 0;
// First compound for a first byte, 0 for none. Compounds that share a first byte must be adjacent,
// because the scan stops at the first one that differs.
int compoundIndex[256];
// An end of 0 marks a comment that runs to the end of its line.
uint32_t commentStart[maxComments + 1], commentEnd[maxComments + 1];
int nComments = 0;

namespace {

// A file window filled past 131071 bytes still holds at least 131072 - 98304 = 32768 bytes beyond
// this point, which is scanner_maxLine. Text that starts at or before it therefore has room for a
// full line.
constexpr int compactPoint = 98304;

int installSmall(const unsigned char *start, int n, int kind) {
    // The token is not NUL-terminated in the window, so it is copied out; n may be at most 256.
    char buf[257];
    memcpy(buf, start, static_cast<size_t>(n));
    buf[n] = 0;
    int id;
    ident_install(buf, kind, id);
    return id;
}

// Install a kept comment token from window bytes [from, to] behind the prefix.
void installComment(const std::string &prefix, int from, int to, bool endOfLine) {
    std::string text(reinterpret_cast<char *>(scanner_inputline + from), static_cast<size_t>(to - from + 1));
    // The prefix is dropped when the result would pass 255 bytes, so three blanks are added to at
    // most 252 bytes of text.
    if (prefix.size() + text.size() <= 255) text = prefix + text;
    int id = ident_install(text, kindComment);
    if (endOfLine) {
        scanner_linenum++;
        scanner_installToken(kindComment, static_cast<uint32_t>(id), static_cast<uint32_t>(id));
        scanner_linenum--;
    } else {
        scanner_installToken(kindComment, static_cast<uint32_t>(id), static_cast<uint32_t>(id));
    }
}

// 1-based offset from p of the first occurrence of text in the window, 0 if none.
int findFrom(int p, const char *text) {
    const char *w = reinterpret_cast<const char *>(scanner_inputline + p);
    const char *at = strstr(w, text);
    return at ? static_cast<int>(at - w) + 1 : 0;
}

}  // namespace

// Leaves the read position at the next byte to tokenize, or at the end marker in window byte 1.
// With charInput set, blanks are input and nothing is skipped, but the window is still refilled.
void scanner_skipSeparators() {
    for (;;) {
        if (!options[charInput]) {
            for (;;) {
                unsigned char b = scanner_inputline[scanner_inputchar];
                if (!spaceP[b]) break;
                if (b == '\n') scanner_linenum++;
                scanner_inputchar++;
            }
        }
        if (scanner_fileInput && scanner_inputchar > compactPoint) {
            // The unread rest moves to the front before reading, since the refill appends behind
            // the text already there and sets the position to 1.
            scanner_compactWindow(scanner_inputchar);
            scanner_getInputLine();
        } else if (scanner_inputline[scanner_inputchar] != 0) {
            return;
        } else {
            scanner_emptyWindow();
            scanner_getInputLine();
        }
        // A fresh window may itself begin with separators, which need another round.
        if (!spaceP[scanner_inputline[1]] || options[charInput]) return;
    }
}

bool scanner_scanCompoundLiteral(int first) {
    unsigned char x = scanner_inputline[scanner_inputchar];
    for (int c = first; c <= nCompounds; c++) {
        const CompoundToken &ct = compoundTokens[c];
        if (static_cast<unsigned char>(ct.text[0]) != x) return false;
        // The first entry that fits wins, so a longer compound must come before one that is its
        // prefix, or it would not be found.
        if (memcmp(scanner_inputline + scanner_inputchar, ct.text, static_cast<size_t>(ct.length)) == 0) {
            scanner_inputchar += ct.length;
            return true;
        }
    }
    return false;
}

int scanner_commentindex(uint32_t identifier) {
    for (int n = 1; n <= nComments; n++)
        if (commentStart[n] == identifier) return n;
    return 0;
}

// Reads a comment whose opening token starts at window position start, line by line. With
// keepComments set, each line becomes a token of its own. On return the position is after the
// closing token, or on the newline of an end-of-line comment.
void scanner_scanComment(int start, int n) {
    std::string close = commentEnd[n] ? identName(commentEnd[n]) : "\n";
    bool endOfLine = commentEnd[n] == 0;
    int openLength = static_cast<int>(strlen(identName(commentStart[n])));
    std::string prefix;
    int p = start;
    bool firstPass = true;
    bool keep = options[keepComments];
    for (;;) {
        if (p > compactPoint) {
            scanner_compactWindow(p);
            scanner_getInputLine();
            p = 1;
        } else if (scanner_inputline[scanner_inputchar] == 0) {
            scanner_emptyWindow();
            scanner_getInputLine();
            p = 1;
        }
        int b = findFrom(p, close.c_str());
        int f = findFrom(p, "\n");
        // The closing text may be found overlapping the opening one. With "(*" and "*)", the text
        // "(*) x *)" gives b = 2, within openLength 2, so the search restarts at the third byte,
        // finds 5, and b becomes 7.
        if (firstPass && b != 0 && b <= openLength) {
            int again = findFrom(p + openLength, close.c_str());
            b = again ? again + openLength : 0;
        }
        firstPass = false;
        bool atEndMarker = scanner_inputline[p] == scanner_endMarker;
        if (atEndMarker || f == 0 || (b != 0 && b <= f)) {
            if (b == 0 && atEndMarker)
                error("at end of " + std::string(fileNames[1].text), "Syntax error - comment ends at end of file",
                      20, 164);
            if (b == 0) scanner_lineTooLong();
            // For an end-of-line comment "% hi" at p = 10 the newline gives b = 5 and closeEnd =
            // 14: bytes 10 to 13 are kept and the position stays on 14, so the newline is still
            // seen as a separator or token.
            int closeEnd = p + b - 1 + static_cast<int>(close.size()) - 1;  // last byte of close
            if (keep) installComment(prefix, p, endOfLine ? closeEnd - 1 : closeEnd, endOfLine);
            scanner_inputchar = endOfLine ? closeEnd : closeEnd + 1;
            return;
        }
        int nl = p + f - 1;
        if (keep) installComment(prefix, p, nl, false);
        scanner_linenum++;
        scanner_inputchar = nl + 1;
        if (keep && !options[charInput]) {
            // The indentation of a continued line is replaced by the three-blank prefix; stopping
            // at the newline keeps a blank line from running into the next.
            while (scanner_inputline[scanner_inputchar] != '\n' && spaceP[scanner_inputline[scanner_inputchar]])
                scanner_inputchar++;
            prefix = "   ";
        }
        p = scanner_inputchar;
    }
}

void scanner_tooManyTokens() {
    error("", "Input too large (total length > " + std::to_string(maxTokens) +
                  " tokens) (a larger size is required for this input)", 21, 141);
    zol_abort(abortFatal);  // severity 21 has already ended the run
}

void scanner_installToken(int kind, uint32_t token, uint32_t raw) {
    lastTokenHandle++;
    // The last handle accepted here is maxTokens - 1, which leaves entry maxTokens for the closing
    // empty token.
    if (lastTokenHandle >= maxTokens)
        scanner_tooManyTokens();
    inputTokens[lastTokenHandle] = token;
    inputTokenRaw[lastTokenHandle] = raw;
    inputTokenKind[lastTokenHandle] = static_cast<uint8_t>(kind);
    // File and line share one number, so a line number must stay below maxLines for the two to be
    // separable.
    inputTokenLineNum[lastTokenHandle] = maxLines * scanner_filenum + scanner_linenum;
    ident_setkind(static_cast<int>(token), kind);
    ident_setkind(static_cast<int>(raw), kind);
    if (options[traceTokens]) {
        const char *kn = identName(static_cast<uint32_t>(kindName[kind]));
        if (*kn == '*') kn++;
        fprintf(stderr, "<%s text=\"", kn);
        putxmlencode(0, identName(raw));
        fputs("\"/>\n", stderr);
    }
}

void scanner_initializeTokens() {
    inputTokens = limits_allocTable<uint32_t>(static_cast<size_t>(maxTokens) + 1);
    inputTokenRaw = limits_allocTable<uint32_t>(static_cast<size_t>(maxTokens) + 1);
    inputTokenKind = limits_allocTable<uint8_t>(static_cast<size_t>(maxTokens) + 1);
    inputTokenLineNum = limits_allocTable<int32_t>(static_cast<size_t>(maxTokens) + 1);
    nCompounds = nComments = 0;
}

void scanner_tokenize(const std::string &source, bool fileInput) {
    scanner_fileInput = fileInput;
    // Must be set before separators are skipped: it decides whether a newline is a blank or a
    // token.
    charclass_setLineEndsSpace(!options[newlineTokens]);
    scanner_openFile(source);
    lastTokenHandle = 0;
    bool caseFold = options[upperCaseInput] || options[lowerCaseInput] || options[ignoreCase];
    for (;;) {
        scanner_skipSeparators();
        // The marker is looked for in byte 1 because it is written there, into an emptied window,
        // when the input has run out.
        if (scanner_inputline[1] == scanner_endMarker) break;
        int start = scanner_inputchar;
        unsigned char x = scanner_inputline[start];
        int kind = 0;
        int token = 0, raw = 0;
        // Compounds come before patterns, so a compound wins even where a pattern would match more
        // text.
        if (compoundIndex[x] != 0 && scanner_scanCompoundLiteral(compoundIndex[x])) {
            token = raw = installSmall(scanner_inputline + start, scanner_inputchar - start, kindLiteral);
            kind = kindLiteral;
        } else {
            int matchedKind = -1;
            if (patternIndex[x] != 0) {
                // The run is tried in link order and the first match wins, whatever its length.
                for (int l = patternIndex[x]; patternLink[l] != 0; l++) {
                    const TokenPattern &tp = tokenPatterns[patternLink[l]];
                    if (scanner_scanToken(tp.pattern, 1, tp.length)) {
                        matchedKind = tp.kind;
                        break;
                    }
                }
            }
            if (matchedKind == kindUndefined) {
                // A matched undefined-kind text is dropped; the next byte becomes a literal.
                start = scanner_inputchar;
                x = scanner_inputline[start];
                matchedKind = -1;
            }
            if (matchedKind >= 0) {
                int end = scanner_inputchar;
                unsigned char saved = scanner_inputline[end];
                // The token is terminated in place for ident_install; the overwritten byte belongs
                // to the next token and is put back below.
                scanner_inputline[end] = 0;
                char *text = reinterpret_cast<char *>(scanner_inputline + start);
                // The raw spelling must be installed before folding rewrites the window. With
                // ignoreCase and no upperCaseInput, "Begin" gives raw "Begin" and token "begin";
                // without ignoreCase, both are the folded text.
                if (options[ignoreCase]) ident_install(text, kindId, raw);
                if (caseFold && matchedKind != kindStringlit && matchedKind != kindCharlit) {
                    const unsigned char *map = options[upperCaseInput] ? uppercase : lowercase;
                    for (unsigned char *q = scanner_inputline + start; q < scanner_inputline + end; q++) *q = map[*q];
                }
                ident_install(text, kindId, token);
                if (!options[ignoreCase]) raw = token;
                scanner_inputline[end] = saved;
                // Keywords are looked up by the folded token, so case folding applies to them too.
                kind = keyP(static_cast<uint32_t>(token)) ? kindKey : matchedKind;
            } else {
                token = raw = installSmall(scanner_inputline + start, 1, kindLiteral);
                // A newline that gets this far was not skipped as a separator, so its line is
                // counted here.
                if (x == '\n') scanner_linenum++;
                scanner_inputchar++;
                if (options[verbose] &&
                    ((x == '"' && tokenPatterns[3].pattern[1] == '"') ||
                     (x == '\'' && tokenPatterns[4].pattern[1] == '\'')))
                    error("", "Unmatched opening quote accepted as literal token", 1, 168);
                kind = keyP(static_cast<uint32_t>(token)) ? kindKey : kindLiteral;
            }
        }
        if (kind == kindLiteral || kind == kindKey) {
            int n = scanner_commentindex(static_cast<uint32_t>(token));
            // The scan restarts from the opening token, so a kept comment includes it.
            if (n) scanner_scanComment(start, n);
            else scanner_installToken(kind, static_cast<uint32_t>(token), static_cast<uint32_t>(raw));
        } else if (kind == kindComment) {
            if (options[keepComments])
                scanner_installToken(kind, static_cast<uint32_t>(token), static_cast<uint32_t>(raw));
        } else if (kind != kindEmpty && kind != kindUndefined) {
            scanner_installToken(kind, static_cast<uint32_t>(token), static_cast<uint32_t>(raw));
        }
    }
    // Stored directly, not through scanner_installToken, so it may use the last entry;
    // lastTokenHandle counts it.
    lastTokenHandle++;
    inputTokens[lastTokenHandle] = static_cast<uint32_t>(empty_T);
    inputTokenRaw[lastTokenHandle] = static_cast<uint32_t>(empty_T);
    inputTokenKind[lastTokenHandle] = kindEmpty;
    inputTokenLineNum[lastTokenHandle] = maxLines * scanner_filenum + scanner_linenum;
    scanner_closeFile();
}
