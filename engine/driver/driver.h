// The main driver: the run sequence and the globals it owns. This is the
// engine's chief header: it brings in the option flags and messages.
#pragma once
#include <string>
#include "messages.h"
#include "options.h"

extern int phase;  // 0 start-up, 1 loading the image, 2 processing the input
extern std::string zolCompiledFileName, zolSourceFileName;
extern int oldTreeCount, oldKidCount;
extern int exitcode;
extern std::string directoryChar;
extern int defaultOutputLineLength, defaultZolSize;
extern int ruleCount, mainRule;
extern int symbolTableSize;
extern int symbolTable[];  // [1..symbolTableSize], tree indices of defined types
extern int objectGrammarTreeTP;
extern const char *const zolBanner;

// Engine settings compiled into every tool.
extern const char *const zol_dirchar;
constexpr int zol_outputwidth = 128;
constexpr int zol_defaultsize = 64;

// Start-up steps 1 to 19 of the run sequence: everything before the image.
void driver_startup();
// The whole run sequence; returns normally only on success.
void driver_run();
// Start-up as a tool does it, without a command line: for the image builder.
void driver_initializeForBuild();
// The entry: run-time initialisation, the run sequence, the exit status.
int zol_main(int argc, char **argv);

int lookupSymbol(int identifier);  // 1-based position in symbolTable, -1 if none

void printParse(int tree, int stream, int depth);
