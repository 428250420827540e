// Output printer: visits leaves in order, writes their raw text with blanks by
// character class, obeys NL/FL/IN/EX/SP/TAB/SPOFF/SPON and splits long lines.
#include "printer.h"
#include <cstdio>
#include <cstring>
#include "../base/messages.h"
#include "../base/options.h"
#include "../base/limits.h"
#include "../trees/predefined.h"
#include "../base/runtime.h"
#include "../ident/ident.h"
#include "../scanner/tokenizer.h"
#include "../trees/trees.h"
#include "../base/charclass.h"
#include "leaves.h"

// Builds output one line at a time in a buffer and sends each finished line to a stream. A print
// resets the line state, then the leaf walk drives a visitor that places leaves, obeys markers and
// ends lines at newline tokens; what is left on the line is written last. All steps share the
// buffer, its length, the indents and the flags at file scope, so one print must finish before
// another starts. The continuation indent is derived from indentIncrement only in
// printer_initialize, which has to run again after that value changes.
int indentIncrement = 4;

namespace {

constexpr int lineMax = 32768;

// The line being built: outputline[0..lineLength-1], NUL-terminated.
char outputline[lineMax + 257];
// tempIndent is added to the indent of continuation lines; maxIndent caps every indent.
int lineLength = 0, indent = 0, tempIndent = 2, maxIndent = 64;
// emptyLine: nothing but indentation on the line; blankLine: the line before
// it was empty; spacing: off between SPOFF and SPON.
bool emptyLine = true, blankLine = true, spacing = true;
unsigned char lastLeafNameEnd = ' ';  // last character placed, for the spacing rule

// The last leaf placed on the line is an end-of-line comment: whatever follows
// it on the same output line would become part of the comment.
bool lineCommentOpen = false;

// A kept comment token that came from an end-of-line comment convention (one
// with no closing bracket) and does not carry its own line end.
bool endOfLineComment(const TreeNode &n, const char *text, int L) {
    // A text that ends its own line needs no guard, as printLeaf writes the line out at once.
    if (n.kind != kindComment || L == 0 || text[L - 1] == '\n' || text[L - 1] == '\r') return false;
    for (int c = 1; c <= nComments; c++) {
        if (commentEnd[c] != 0) continue;
        const char *open = identName(commentStart[c]);
        if (strncmp(text, open, strlen(open)) == 0) return true;
    }
    return false;
}

// Streams from 0 up are selected for writing before their file is fetched; negative ones are not.
FILE *streamFile(int stream) {
    if (stream >= 0) runtime_selectStream(stream, selectWrite);
    return runtime_file(stream);
}

// Leaves the buffer and lineLength as they are: the caller must start the next line itself, or the
// same text is written again.
void writeLine(int stream, bool newline) {
    FILE *f = streamFile(stream);
    fwrite(outputline, 1, static_cast<size_t>(lineLength), f);
    if (newline) fputc('\n', f);
}

// The caller must make sure that n more characters and the NUL fit.
void append(const char *text, int n) {
    memcpy(outputline + lineLength, text, static_cast<size_t>(n));
    lineLength += n;
    outputline[lineLength] = 0;
}

void padTo(int target) {
    while (lineLength < target) outputline[lineLength++] = ' ';
    outputline[lineLength] = 0;
}

void endLine(int stream) {
    writeLine(stream, true);
    outputline[0] = 0;
    lineLength = 0;
    // Must come before emptyLine is set again, since it records whether the line just ended was
    // empty.
    blankLine = emptyLine;
    emptyLine = true;
}

void spacingRule(unsigned char f, int kind) {
    if (spacing && unparser_blankBetween(lastLeafNameEnd, f, kind) && lineLength < lineMax) append(" ", 1);
}

// Numbered markers TAB_n, IN_n, EX_n.
void numberedMarker(const char *name, int stream) {
    char F = name[0];
    // The digits start after "TAB_" or after the three characters of "IN_" and "EX_".
    int p = F == 'T' ? 4 : 3;
    int len = static_cast<int>(strlen(name));
    if (len < p + 1 || !digitP[static_cast<unsigned char>(name[p])]) return;
    long n = 0;
    for (int i = p; i < len && digitP[static_cast<unsigned char>(name[i])]; i++) {
        n = n * 10 + (name[i] - '0');
        // Capping inside the loop keeps a long run of digits from overflowing n.
        if (n > lineMax) n = lineMax;
    }
    if (n == 0) return;
    // Columns count from 1: TAB_9 pads the line to length 8. On a line already 12 long it adds one
    // blank with tabStaysOnLine, else it writes the line and starts a new one padded to 8.
    int t = static_cast<int>(n) - 1;
    if (F == 'T') {
        if (lineLength < t) {
            padTo(t);
        } else if (options[tabStaysOnLine]) {
            if (lineLength != t && lineLength < maxOutputLineLength) append(" ", 1);
        } else {
            if (!emptyLine) {
                writeLine(stream, true);
                blankLine = false;
            }
            lineLength = 0;
            padTo(t);
        }
        emptyLine = false;
        lastLeafNameEnd = ' ';
    } else if (F == 'I') {
        indent += static_cast<int>(n);
    } else if (F == 'E') {
        indent = n >= indent ? 0 : indent - static_cast<int>(n);
    }
}

void printMarker(int name, int stream) {
    if (name == NL_T || name == FL_T) {
        if (name == FL_T && emptyLine) return;
        // Allows one blank line in a row: after text, the first NL ends the line, the second
        // writes a blank line and a third does nothing. As blankLine starts out true, output does
        // not begin with blank lines from NL.
        if (emptyLine && blankLine) return;
        endLine(stream);
    } else if (name == IN_T) {
        indent += indentIncrement;
    } else if (name == EX_T) {
        indent = indent < indentIncrement ? 0 : indent - indentIncrement;
    } else if (name == SP_T) {
        if (lineLength < maxOutputLineLength) append(" ", 1);
    } else if (name == TAB_T) {
        // Goes to the next multiple of 8, so length 5 becomes 8 and 8 becomes 16, but not past the
        // line width.
        int target = (lineLength / 8 + 1) * 8;
        padTo(target > maxOutputLineLength ? maxOutputLineLength : target);
    } else if (name == SPOFF_T) {
        spacing = false;
    } else if (name == SPON_T) {
        spacing = true;
    } else if (name == empty_T || name == ATTR_T || name == KEEP_T || name == FENCE_T || name == SEE_T ||
               name == NOT_T) {
    } else {
        numberedMarker(identName(static_cast<uint32_t>(name)), stream);
    }
}

void printLeaf(int t, int stream) {
    const TreeNode &n = trees[t];
    const char *text = identName(n.rawName);
    int L = static_cast<int>(strlen(text));
    unsigned char f = static_cast<unsigned char>(text[0]);
    if (lineCommentOpen) {
        lineCommentOpen = false;
        // A marker may have ended the line since the comment; another break here would add a blank
        // line.
        if (!emptyLine) endLine(stream);
    }
    // The test for a full line counts a blank whether or not one is needed: at width 80, a line of
    // 75 and a leaf of 5 make 81 and break.
    if (emptyLine) {
        outputindent(indent);
    } else if (lineLength + 1 + L > maxOutputLineLength) {
        if (options[rawOutput] || options[newlineTokens]) {
            // Only the buffer is emptied here; without a newline the output line runs on, so the
            // spacing rule still applies.
            writeLine(stream, false);
            outputindent(0);
            blankLine = false;
            spacingRule(f, n.kind);
        } else if (!spacing) {
            // With spacing off, the break goes after the last blank, so that text joined without
            // blanks moves to the next line whole. If that blank lies in the first half of the
            // width, or there is none, the line is split at its end.
            int s = 0;
            for (int i = lineLength - 1; i >= 0; i--)
                if (outputline[i] == ' ') {
                    s = i + 1;
                    break;
                }
            if (s < maxOutputLineLength / 2) {
                error("", "Forced to split [SPOFF] output at line boundary", 1, 952);
                s = lineLength;
            }
            // Copied out because outputindent below overwrites the buffer.
            std::string rest(outputline + s, static_cast<size_t>(lineLength - s));
            FILE *fp = streamFile(stream);
            fwrite(outputline, 1, static_cast<size_t>(s), fp);
            fputc('\n', fp);
            outputindent(indent + tempIndent);
            blankLine = false;
            int room = lineMax - lineLength;
            append(rest.data(), static_cast<int>(rest.size()) > room ? room : static_cast<int>(rest.size()));
        } else {
            writeLine(stream, true);
            outputindent(indent + tempIndent);
            blankLine = false;
        }
    } else {
        spacingRule(f, n.kind);
    }
    if (L > maxOutputLineLength) {
        error("", "Output token too long for output width", 1, 953);
        FILE *fp = streamFile(stream);
        fwrite(text, 1, static_cast<size_t>(L), fp);
        fputc('\n', fp);
        blankLine = false;
        outputindent(indent);
        return;
    }
    // Gives up indentation to make a leaf fit: at width 80, a leaf of 70 after an indent of 20
    // starts at 10 instead.
    if (lineLength + L > maxOutputLineLength) outputindent(maxOutputLineLength - L);
    append(text, L);
    emptyLine = false;
    lineCommentOpen = endOfLineComment(n, text, L);
    lastLeafNameEnd = static_cast<unsigned char>(outputline[lineLength - 1]);
    if (lastLeafNameEnd == '\r' || lastLeafNameEnd == '\n') {
        // The text brought its own line end, so none is added.
        writeLine(stream, false);
        blankLine = false;
        outputindent(indent);
    }
}

struct PrintVisitor : LeafVisitor {
    int stream;
    explicit PrintVisitor(int s) : stream(s) {}
    void leaf(int t) override { printLeaf(t, stream); }
    void marker(int t) override { printMarker(static_cast<int>(trees[t].name), stream); }
    // Unlike the NL marker, this ends the line even when it and the one before are empty.
    void newline(int) override { endLine(stream); }
};

// The state every print starts from.
void reset() {
    // The width may not exceed what the line buffer is sized for.
    if (maxOutputLineLength > lineMax) maxOutputLineLength = lineMax;
    maxIndent = maxOutputLineLength / 2;
    indent = 0;
    emptyLine = blankLine = spacing = true;
    lineLength = 0;
    outputline[0] = 0;
    lastLeafNameEnd = ' ';
    lineCommentOpen = false;
}

}  // namespace

// Replaces the whole line by n blanks, with n held between 0 and maxIndent, so text still needed
// must be written or saved first.
void outputindent(int n) {
    if (n > maxIndent) n = maxIndent;
    if (n < 0) n = 0;
    memset(outputline, ' ', static_cast<size_t>(n));
    outputline[n] = 0;
    lineLength = n;
}

// Goes straight to the stream, past the line being built.
void printer_write(int stream, const char *text, size_t n) { fwrite(text, 1, n, streamFile(stream)); }
void printer_write(int stream, const std::string &text) { printer_write(stream, text.data(), text.size()); }

void printer_initialize() {
    reset();
    // An increment of 8 gives 4; 3 or less gives 1, so continuation lines still stand out.
    tempIndent = indentIncrement <= 3 ? 1 : indentIncrement / 2;
}

void printLeaves(int tree, int stream, bool finalNewline) {
    reset();
    try {
        PrintVisitor v(stream);
        unparser_walkLeaves(tree, v);
    } catch (ZolAbort &a) {
        if (a.code != 971) throw;
        error("", "Output recursion limit exceeded (probable cause: small size or stack limit)", 21, 959);
    }
    // A line holding only indentation is dropped, which avoids trailing blanks.
    if (!emptyLine) writeLine(stream, finalNewline);
}
