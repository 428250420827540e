// The main driver: start-up in a fixed order, the embedded image, then scan,
// parse, transform and print the one input file; decides the exit status.
#include "driver.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "../base/charclass.h"
#include "../base/limits.h"
#include "../base/runtime.h"
#include "../ident/ident.h"
#include "../image/loadstore.h"
#include "../parser/parseerrors.h"
#include "../parser/parser.h"
#include "../ident/ident.h"
#include "../scanner/input.h"
#include "../scanner/patterns.h"
#include "../scanner/tokenizer.h"
#include "../transformer/rules.h"
#include "../transformer/transform.h"
#include "../trees/predefined.h"
#include "../trees/trees.h"
#include "../unparser/printer.h"

namespace {

// Takes one run from command line to exit status. zol_main sets up the run-time and calls
// driver_run under a try, so a ZolAbort thrown at any stage ends there and becomes the returned
// code. driver_run first resets the shared globals, then reads the options, then sizes and builds
// the modules, and that order must hold because each step uses what the one before it set. The
// input then passes as a tree number from parser to transformer to printer, while progress and
// statistics go to the error stream.
std::string zolCompiledFileName;  // the program image's name
// Counts at the end of the previous stage, so that usedLine can be given differences: going from
// 500 to 740 trees reports 240.
int oldTreeCount = 0, oldKidCount = 0;
int defaultOutputLineLength = zol_outputwidth, defaultZolSize = zol_defaultsize;

// Uses stderr because the transformed text may go to stdout, and the two must not mix.
void progress(const std::string &line) { fprintf(stderr, "%s\n", line.c_str()); }

void usedLine(int trees_, int kids_) {
    progress("  ... used " + std::to_string(trees_) + " trees and " + std::to_string(kids_) + " kids.");
}

void resourceLine(const char *label, long long inUse, long long capacity) {
    fprintf(stderr, "%s%lld/%lld\n", label, inUse, capacity);
}

// Stays 0 until scanning ends, when driver_run copies lastTokenHandle here for the summary.
int inputSizeTokens = 0;

void resourceSummary() {
    fprintf(stderr, "\n===== ZOL Resource Usage Summary =====\n");
    resourceLine("Defines             ", symbolTableSize, maxSymbols);
    resourceLine("Rules/functions     ", ruleCount, maxRules);
    resourceLine("Keywords            ", nKeys, maxKeys);
    resourceLine("Compound tokens     ", nCompounds, maxCompounds);
    resourceLine("Comment tokens      ", nComments, maxComments);
    resourceLine("Token patterns      ", nPatterns, maxPatterns);
    resourceLine("Ident/string tokens ", identTableSize, maxIdents);
    resourceLine("Ident/string chars  ", identTextSize, maxIdentChars);
    resourceLine("Input size (tokens) ", inputSizeTokens, maxTokens);
    resourceLine("Input files         ", nFiles, maxFiles);
    resourceLine("Trees               ", treeCount, maxTrees);
    resourceLine("Kids                ", kidCount, maxKids);
    fprintf(stderr, "=== ===\n\n");
}

}  // namespace

// The parse tree display is not part of the standalone tools.
static void printParse(int, int, int) {
    // Severity 20 makes error throw, so a run that asks for a parse tree or XML output stops here
    // with status 1.
    error("", "[debug] predefined function not implemented in standalone applications", 20, 951);
}

// Overwrites options, sizes and file names with defaults, so it has to run before getOptions; a
// later call would wipe out the command line's choices.
void driver_startup() {
    phase = 0;
    defaultOutputLineLength = zol_outputwidth;
    defaultZolSize = zol_defaultsize;
    stackSize = zol_stacksize();
    zolSourceFileName.clear();
    objectSourceFileName.clear();
    setStackBase();
    charclass_build();
    stringlitEscapeChar = charlitEscapeChar = 92;
    // Clears every flag first; the two that default to on must be set after this loop.
    for (bool &o : options) o = false;
    options[tabStaysOnLine] = options[multilineInput] = true;
    zolCompiledFileName.clear();
    objectOutputFileName.clear();
    maxOutputLineLength = defaultOutputLineLength;
    indentIncrement = 4;
    zolSize = transformSize = defaultZolSize;
    nprogArgs = 0;
    exitcode = 0;
}

// Steps 10 to 20: limits and tables, then the modules in their fixed order.
static void initializeModules() {
    // Limits come first because later steps allocate by them: ident() sizes its tables from
    // maxIdents and maxIdentChars.
    limits_setup();
    trees_initialize();
    ident();
    predefined_install();
    printer_initialize();
    predefined_createUninitializedTree();
    scanner();
    parser();
    transformer();
    oldTreeCount = oldKidCount = 0;
    LoadStore();
}

void driver_initializeForBuild() {
    limits_releaseTables();  // a second start in one process replaces the tables
    driver_startup();
    // Set after driver_startup, which clears all the options.
    options[quiet] = true;
    zolSize = transformSize = zol_defaultsize;
    initializeModules();
}

void driver_run() {
    driver_startup();
    getOptions();
    initializeModules();
    if (!options[quiet]) progress(zolBanner);
    phase = 1;
    if (options[loadImage]) {
        if (!options[quiet]) progress("Loading " + zolCompiledFileName + " ... ");
        LoadStore_Restore();
        // Passes the full counts, not differences, so the figure includes trees made during
        // start-up.
        if (options[verbose]) usedLine(treeCount, kidCount);
    }
    // A normal return: nothing is scanned, no output file is opened, and zol_main gives status 0.
    if (options[skipRun]) return;

    // From here on error() puts the input file's name in front of its messages.
    phase = 2;
    // Takes the image's trees and kids out of the figure reported for the parse.
    oldTreeCount = treeCount;
    oldKidCount = kidCount;
    if (options[verbose]) progress("Scanning the input file " + objectSourceFileName);
    else if (!options[quiet]) progress("Parsing " + objectSourceFileName + " ...");
    scanner_tokenize(objectSourceFileName, true);
    inputSizeTokens = lastTokenHandle;
    if (options[verbose]) progress("Parsing the input file");
    parser_initializeParse("input file '" + objectSourceFileName + "'", false);
    int inputTree = 0;
    parser_parse(objectGrammarTreeTP, inputTree);
    // Trees are numbered from 1, so 0 can only mean that no parse was found.
    if (inputTree == 0) syntaxError(failTokenHandle);
    if (options[showInputParse]) {
        progress("");
        progress("----- Input Parse Tree -----");
        printParse(inputTree, 0, 0);
    }
    if (options[verbose]) {
        usedLine(treeCount - oldTreeCount, kidCount - oldKidCount);
        oldTreeCount = treeCount;
        oldKidCount = kidCount;
    }
    if (options[verbose]) progress("Applying the transformation rules");
    else if (!options[quiet]) progress("Transforming ...");
    int outputTree = 0;
    transformer_applyMainRule(inputTree, outputTree);
    if (options[showOutputParse]) {
        progress("");
        progress("----- Output Parse Tree -----");
        printParse(outputTree, 0, 0);
    }
    if (options[verbose]) {
        usedLine(treeCount - oldTreeCount, kidCount - oldKidCount);
        oldTreeCount = treeCount;
        oldKidCount = kidCount;
        progress("Generating transformed output");
    }
    // -1 is the standard output. A named file is opened only now, so a run that fails in parsing
    // or transforming leaves it untouched.
    int stream = -1;
    if (!objectOutputFileName.empty()) {
        stream = runtime_openStream(openWrite, objectOutputFileName);
        if (stream == 0) error("", "Unable to open output file '" + objectOutputFileName + "'", 20, 991);
    }
    if (options[xmlOutput]) printParse(outputTree, stream, 0);
    else printLeaves(outputTree, stream, true);
    // Closing reports data that could not be written. The standard output is only flushed, as it
    // stays open until the run ends.
    if (stream != -1) runtime_closeStream(stream);
    else runtime_flushStream(-1);
    // The product is widened before multiplying, since 30,000,000 trees times 100 would overflow
    // an int. The division truncates, so 1,999 of 200,000 shows as 0%.
    if (options[verbose])
        progress("Used a total of " + std::to_string(treeCount) + " trees (" +
                 std::to_string(static_cast<long long>(treeCount) * 100 / maxTrees) + "%) and " +
                 std::to_string(kidCount) + " kids (" +
                 std::to_string(static_cast<long long>(kidCount) * 100 / maxKids) + "%).");
    if (options[showResourceUsage]) resourceSummary();
    // Comes before the exit code test, so lost output is reported even when the program chose a
    // non-zero status.
    runtime_finishOutput();
    // Thrown rather than returned, so that zol_main's handler turns it into the process status.
    if (exitcode != 0) zol_abort(exitcode);
}

int zol_main(int argc, char **argv) {
    runtime_initialize(argc, argv);
    try {
        driver_run();
    } catch (ZolAbort &a) {
        // A run ended early with status 0 (quit 0) still succeeds only when
        // its output was all written.
        int code = a.code;
        // Other codes are returned unchanged, for example 2 after an interrupt; only a claimed
        // success needs its output confirmed.
        if (code == 0) {
            try {
                runtime_finishOutput();
            } catch (ZolAbort &) {
                // The second abort is absorbed here, so runtime_finalize below still runs.
                code = 1;
            }
        }
        runtime_finalize();
        return code;
    }
    runtime_finalize();
    return 0;
}
