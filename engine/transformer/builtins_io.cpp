// Built-in functions for input, output, files and commands: diagnostics on the
// error stream, parsing texts, lines and files, the file table and commands.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "builtins_internal.h"
#include "transform.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../trees/predefined.h"
#include "../base/runtime.h"
#include "../parser/parseerrors.h"
#include "../parser/parser.h"
#include "../ident/ident.h"
#include "../scanner/tokenizer.h"
#include "../trees/tree_ops.h"
#include "../trees/trees.h"
#include "../unparser/printer.h"
#include "../unparser/quote.h"
#include "rules.h"

extern char **environ;

namespace {

constexpr int stdinStream = -2, errorStream = 0;
constexpr int maxLine = 255;  // lines, file names and modes

bool isQuotedKind(int kind) { return kind == kindStringlit || kind == kindCharlit; }

const char *builtinName() { return identName(transformer_applyingRuleName); }

// One line of at most 255 characters without its newline; empty at end of file.
std::string readLine(FILE *f) {
    char line[maxLine + 2];
    if (f == runtime_file(stdinStream)) fflush(runtime_file(errorStream));  // a prompt shows before we wait
    if (!f || !fgets(line, sizeof line - 1, f)) return std::string();
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[--n] = 0;
    return std::string(line, n);
}

std::string readStdinLine() { return readLine(runtime_file(stdinStream)); }

// A file name or mode: the evaluated text, cut to 255 characters.
std::string shortText(int t) {
    transformer_evaluatedName(t, transformer_LS3);
    transformer_ltruncate(transformer_LS3, maxLine);
    return transformer_LS3;
}

// A stringlit or charlit prints as its evaluated text, any other tree as its leaves.
void printTree(int stream, int t, bool finalNewline) {
    if (!isQuotedKind(trees[t].kind)) {
        printLeaves(t, stream, finalNewline);
        return;
    }
    transformer_evaluatedName(t, transformer_LS2);
    printer_write(stream, transformer_LS2, strlen(transformer_LS2));
    if (finalNewline) printer_write(stream, "\n", 1);
}

// The pattern with S in place of its first "%" (after it when there is none).
void printFormatted(int stream, const char *pattern, int S) {
    const char *percent = strchr(pattern, '%');
    size_t before = percent ? static_cast<size_t>(percent - pattern) : strlen(pattern);
    printer_write(stream, pattern, before);
    printTree(stream, S, false);
    if (percent) printer_write(stream, percent + 1, strlen(percent + 1));
    printer_write(stream, "\n", 1);
}

// A fresh scope node whose text is a line read, quoted for a quoted scope.
bool lineResult(const BuiltinCall &c, const std::string &line, int &result) {
    int k = trees[c.S].kind;
    snprintf(transformer_LS1, maxLine + 1, "%s", line.c_str());
    transformer_unevaluateString(k, transformer_LS1);
    result = transformer_freshScopeNode(c.S);
    transformer_setNewText(result, transformer_LS1, k, false);
    return true;
}

// ---------------------------------------------------------------- parsing as the scope's type

uint32_t goalTypeOf(int S) {
    int k = trees[S].kind;
    return k <= kindEmpty ? trees[S].name : static_cast<uint32_t>(tree_ops_literalTypeName(k));
}

// Parse the token table as S's type; 0 when there is no parse.
int tryParse(int S, const std::string &context) {
    // A literal's kind name is no grammar type; every parsing built-in refuses it.
    if (trees[S].kind == kindLiteral)
        transformer_builtinError("Scope of [" + std::string(builtinName()) +
                                 "] function is literal (probable cause: scope is [token], use [repeat token] instead)");
    parser_initializeParse(context, false);
    int position = lookupSymbol(static_cast<int>(goalTypeOf(S)));
    int tree = 0;
    if (position > 0) parser_parse(symbolTable[position], tree);
    return tree;
}

[[noreturn]] void parseFailed(int S, const std::string &description) {
    predefinedParseError(failTokenHandle, static_cast<int>(transformer_applyingRuleName),
                         static_cast<int>(transformer_callingRuleName), static_cast<int>(goalTypeOf(S)), description);
}

bool parseOrReport(const BuiltinCall &c, const std::string &context, const std::string &description, int &result) {
    int tree = tryParse(c.S, context);
    if (tree == 0) parseFailed(c.S, description);
    result = tree;
    return true;
}

// ---------------------------------------------------------------- the file table
// Entries 1..10; name 0 marks a free entry. Keyed by the identifier that named
// the file, quotes included.

[[noreturn]] void cannotOpen(const char *what, const std::string &F, const char *why) {
    transformer_builtinError("Unable to open " + std::string(what) + "'" + F + "'" + why);
}

int findFile(uint32_t name) {
    for (int i = 1; i <= 10; i++)
        if (name != 0 && transformer_fgetputFiles[i].name == name) return i;
    return 0;
}

int freeFileEntry() {
    for (int i = 10; i >= 1; i--)  // the highest free entry is used
        if (transformer_fgetputFiles[i].name == 0) return i;
    return 0;
}

// The stream of the file named by A, opened on first use.
int tableStream(const BuiltinCall &c, bool forWrite) {
    uint32_t key = trees[c.A].name;
    if (int i = findFile(key)) return transformer_fgetputFiles[i].stream;
    std::string F = shortText(c.A);
    const char *what = forWrite ? "output file " : "input file ";
    int i = freeFileEntry();
    if (i == 0) cannotOpen(what, F, " (too many open files)");
    int stream = runtime_openStream(forWrite ? openWrite : openRead, F);
    if (stream == 0) cannotOpen(what, F, "");
    transformer_fgetputFiles[i] = {key, stream};
    return stream;
}

// Stream open mode for a mode word of fopen; 0 when unknown.
int openMode(const std::string &M) {
    auto startsWith = [&M](const char *p) { return M.rfind(p, 0) == 0; };
    if (startsWith("in") || startsWith("get")) return openRead;
    if (startsWith("out") || startsWith("put")) return openWrite;
    if (startsWith("mod") || startsWith("app")) return openAppend;
    return 0;
}

// ---------------------------------------------------------------- commands

// A nameless private scratch file: created with mode 0600 under a fresh name
// and unlinked at once, so nothing of it can outlive the call or touch a
// user's file.
int scratchFile() {
    const char *tmp = getenv("TMPDIR");
    const char *dirs[] = {tmp && *tmp ? tmp : nullptr, "/tmp", "."};
    for (const char *dir : dirs) {
        if (!dir) continue;
        std::string path = std::string(dir) + "/zolXXXXXX";
        int fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) {
            unlink(path.c_str());
            return fd;
        }
    }
    return -1;
}

bool writeAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return lseek(fd, 0, SEEK_SET) == 0;
}

// Run command through /bin/sh with the two descriptors as standard input and
// output; the command text is never combined with the data.
int runShell(const std::string &command, int in, int out) {
    fflush(nullptr);  // our pending output comes before the command's
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    char sh[] = "sh", dashC[] = "-c";
    std::string text = command;
    char *argv[] = {sh, dashC, text.data(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

std::string firstLineOf(int fd, size_t limit) {
    std::string line;
    if (lseek(fd, 0, SEEK_SET) != 0) return line;
    char block[512];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(block, static_cast<size_t>(n));
        size_t newline = line.find('\n');
        if (newline != std::string::npos) {
            line.resize(newline);
            break;
        }
        if (line.size() >= limit) break;
    }
    line.resize(std::min(strnlen(line.c_str(), line.size()), limit));  // texts end at a NUL
    return line;
}

}  // namespace

int transformer_runPipe(const std::string &command, const std::string &input, size_t maxLine, std::string &firstLine,
                        bool &captured) {
    firstLine.clear();
    captured = false;
    int in = scratchFile();
    if (in < 0) return -1;
    int out = scratchFile();
    if (out < 0 || !writeAll(in, input)) {
        close(in);
        if (out >= 0) close(out);
        return -1;
    }
    int status = runShell(command, in, out);
    if (status != -1) {
        captured = true;
        firstLine = firstLineOf(out, maxLine);
    }
    close(in);
    close(out);
    return status;
}

// ---------------------------------------------------------------- diagnostics

// What these built-ins print is the program's own output on the error
// stream: losing it is reported (code 992) like any lost output.
template <typename Write>
static void toErrorStream(Write write) {
    FILE *f = runtime_file(errorStream);
    clearerr(f);
    write();
    if (ferror(f)) {
        int err = errno;
        clearerr(f);
        runtime_writeError(runtime_streamName(errorStream), err);
    }
}

bool transformer_builtinMessage(const BuiltinCall &c, int &) {
    toErrorStream([&] { printTree(errorStream, c.A, true); });
    return false;
}

bool transformer_builtinPrint(const BuiltinCall &c, int &) {
    toErrorStream([&] { printTree(errorStream, c.S, true); });
    return false;
}

bool transformer_builtinPrintattr(const BuiltinCall &c, int &) {
    bool saved = options[printAttributes];
    if (!isQuotedKind(trees[c.S].kind)) options[printAttributes] = true;
    try {
        toErrorStream([&] { printTree(errorStream, c.S, true); });
    } catch (...) {
        options[printAttributes] = saved;
        throw;
    }
    options[printAttributes] = saved;
    return false;
}

bool transformer_builtinPutp(const BuiltinCall &c, int &) {
    transformer_evaluatedName(c.A, transformer_LS1);
    toErrorStream([&] { printFormatted(errorStream, transformer_LS1, c.S); });
    return false;
}

bool transformer_builtinDebug(const BuiltinCall &c, int &) {
    printer_write(errorStream, "\n--- DEBUG " + std::string(identName(trees[c.S].name)) + " ---\n");
    error("", "[debug] predefined function not implemented in standalone applications", 20, 951);
    return false;
}

bool transformer_builtinBreakpoint(const BuiltinCall &, int &) {
    printer_write(errorStream, std::string("\n--- BREAKPOINT [Hit return to continue] "));
    readStdinLine();
    return false;
}

// ---------------------------------------------------------------- parsing

bool transformer_builtinParse(const BuiltinCall &c, int &result) {
    transformer_checkSufficientParseSpace();
    transformer_evaluatedName(c.A, transformer_LS1);
    scanner_tokenize(transformer_LS1, false);
    return parseOrReport(c, "[parse]", identName(trees[c.A].name), result);
}

bool transformer_builtinReparse(const BuiltinCall &c, int &result) {
    transformer_checkSufficientParseSpace();
    extractLeaves(c.A);
    return parseOrReport(c, "[reparse]", "parameter", result);
}

bool transformer_builtinRead(const BuiltinCall &c, int &result) {
    transformer_checkSufficientParseSpace();
    std::string F = shortText(c.A);
    scanner_tokenize(F, true);
    return parseOrReport(c, "[read] of file '" + F + "'", "file '" + F + "'", result);
}

// get and getp: a line from standard input, asked again while it does not
// parse and the user answers y.
bool transformer_builtinGet(const BuiltinCall &c, int &result, bool prompt) {
    transformer_checkSufficientParseSpace();
    if (prompt) {
        if (isQuotedKind(trees[c.A].kind)) transformer_evaluatedName(c.A, transformer_LS1);
        else snprintf(transformer_LS1, transformer_maxText + 1, "%s", identName(trees[c.A].name));
        printer_write(errorStream, transformer_LS1, strlen(transformer_LS1));
    }
    for (;;) {
        scanner_tokenize(readStdinLine(), false);
        int tree = tryParse(c.S, "");
        if (tree != 0) {
            result = tree;
            return true;
        }
        std::string prompt = externalType(identName(goalTypeOf(c.S)));
        prompt.insert(prompt.begin(), '[');
        prompt += "] input expected - try again (y/n)? ";
        printer_write(errorStream, prompt);
        if (readStdinLine() != "y") parseFailed(c.S, "input");
    }
}

bool transformer_builtinFget(const BuiltinCall &c, int &result) {
    transformer_checkSufficientParseSpace();
    int stream = tableStream(c, false);
    scanner_tokenize(readLine(runtime_file(stream)), false);
    return parseOrReport(c, "", "file '" + shortText(c.A) + "'", result);
}

// ---------------------------------------------------------------- lines

bool transformer_builtinGets(const BuiltinCall &c, int &result) {
    transformer_checkSufficientParseSpace();
    return lineResult(c, readStdinLine(), result);
}

bool transformer_builtinFgets(const BuiltinCall &c, int &result) {
    int stream = tableStream(c, false);
    return lineResult(c, readLine(runtime_file(stream)), result);
}

// ---------------------------------------------------------------- files

bool transformer_builtinWrite(const BuiltinCall &c, int &) {
    std::string F = shortText(c.A);
    int stream = runtime_openStream(openWrite, F);
    if (stream == 0) cannotOpen("output file ", F, "");
    printLeaves(c.S, stream, true);
    runtime_closeStream(stream);
    return true;
}

bool transformer_builtinFput(const BuiltinCall &c, int &) {
    int stream = tableStream(c, true);
    printTree(stream, c.S, true);
    runtime_flushAll();
    return false;
}

bool transformer_builtinFputp(const BuiltinCall &c, int &) {
    int stream = tableStream(c, true);
    transformer_evaluatedName(c.B, transformer_LS1);
    printFormatted(stream, transformer_LS1, c.S);
    runtime_flushAll();
    return false;
}

bool transformer_builtinFopen(const BuiltinCall &c, int &) {
    std::string F = shortText(c.A), M = shortText(c.B);
    uint32_t key = trees[c.A].name;
    if (findFile(key) != 0) cannotOpen("file ", F, " (already open)");
    int i = freeFileEntry();
    if (i == 0) cannotOpen("file ", F, " (too many open files)");
    int mode = openMode(M);
    if (mode == 0) transformer_builtinError("Unknown open mode '" + M + "' (must be one of get, put, append)");
    int stream = runtime_openStream(mode, F);
    if (stream == 0) cannotOpen("file ", F, "");
    transformer_fgetputFiles[i] = {key, stream};
    return false;
}

bool transformer_builtinFclose(const BuiltinCall &c, int &) {
    if (int i = findFile(trees[c.A].name)) {
        runtime_closeStream(transformer_fgetputFiles[i].stream);
        transformer_fgetputFiles[i] = {0, 0};
    }
    return false;
}

// ---------------------------------------------------------------- commands and settings

bool transformer_builtinSystem(const BuiltinCall &c, int &) {
    transformer_evaluatedName(c.A, transformer_LS1);
    fflush(nullptr);  // our pending output comes before the command's
    return std::system(transformer_LS1) == 0;
}

// pipe: S's text (and a newline) goes to the command's standard input
// through a private scratch file; the first line of its output is the result.
bool transformer_builtinPipe(const BuiltinCall &c, int &result) {
    transformer_evaluatedName(c.A, transformer_LS1);
    transformer_evaluatedName(c.S, transformer_LS2);
    std::string input = std::string(transformer_LS2) + "\n", line;
    bool captured = false;
    int status = transformer_runPipe(transformer_LS1, input, maxLine, line, captured);
    int k = trees[c.S].kind;
    snprintf(transformer_LS1, maxLine + 1, "%s", line.c_str());
    if (captured) transformer_unevaluateString(k, transformer_LS1);  // no output: the text stays empty
    result = transformer_freshScopeNode(c.S);
    transformer_setNewText(result, transformer_LS1, k, false);
    return status == 0 && captured;
}

bool transformer_builtinPragma(const BuiltinCall &c, int &) {
    transformer_evaluatedName(c.A, transformer_LS1);
    processOptionsString(transformer_LS1);
    return false;
}

bool transformer_builtinQuit(const BuiltinCall &c, int &) {
    double code = std::trunc(transformer_numberOf(c.A));
    if (code != code) code = 0;  // NaN
    code = std::clamp(code, -2147483647.0, 2147483647.0);
    zol_abort(static_cast<int>(code));
}
