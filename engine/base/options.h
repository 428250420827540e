// Command line and options: the option flags, option words, program arguments.
#pragma once
#include <cstddef>
#include <string>

// Option flag indices (37 flags, 0..36).
enum OptionFlag {
    showInputParse = 0, traceApply = 1, printAttributes = 2, traceRules = 4,
    showOutputParse = 5, verbose = 7, quiet = 8, skipRun = 9, loadImage = 10,
    rawOutput = 13, programTokenRules = 14, keepComments = 16, widthGiven = 17,
    showResourceUsage = 18, traceTokens = 19, sizeGiven = 20,
    keyExcludesEnvironment = 21, indentGiven = 23, upperCaseInput = 29,
    lowerCaseInput = 30, charInput = 31, tabStaysOnLine = 32, xmlOutput = 33,
    newlineTokens = 34, ignoreCase = 35, multilineInput = 36,
    NOPTIONS = 37
};

extern bool options[NOPTIONS];
// Names of the flags by index ("" for the unused ones); used by the image builder.
extern const char *const optionNames[NOPTIONS];

// Engine settings compiled into every tool.
constexpr int zol_outputwidth = 128;
constexpr int zol_defaultsize = 64;
extern const char *const zolBanner;

extern std::string zolSourceFileName;    // the program's source file name
extern std::string objectSourceFileName;
extern std::string objectOutputFileName;
extern int maxOutputLineLength;
extern int zolSize, transformSize;

constexpr int maxProgArgs = 32;
extern std::string progArgs[maxProgArgs + 1];  // 1-based, each stored quoted
extern int nprogArgs;

extern const char *const usageLine;

void getOptions();
void processOption(const std::string &o, const std::string &a, int &p, bool v);
void processOptionsString(const std::string &t);
void help();
[[noreturn]] void useerror();

// The embedded program image; each tool's entry points these at its byte
// array. Its header carries the size it was compiled at.
extern const unsigned char *ZOL_CZOL;
extern size_t ZOL_CZOL_size;
// The embedded image's size setting (the default without an image).
void czolgetzolsize(int &out);
