// Command line and options: dispatch on the second character of an option
// word; everything the engine does not know becomes a program argument.
#include "options.h"
#include <cstdio>
#include <cstring>
#include "messages.h"
#include "runtime.h"

// Turns the command line into global settings: flags, sizes, file names and the program's own
// arguments. Command-line words and option strings both end in the same option dispatcher, which
// reports through a position counter whether it used up the following word. Words it does not
// recognise are handed on to the program. The image's size setting is read after the words,
// because it overrides part of what they set.
bool options[NOPTIONS];
// The position in this list is the flag's index, so it must follow OptionFlag entry by entry, gaps
// included; a list that is too short would end in null pointers instead of names.
const char *const optionNames[NOPTIONS] = {
    "showInputParse", "traceApply", "printAttributes", "", "traceRules", "showOutputParse", "",
    "verbose", "quiet", "skipRun", "loadImage", "", "", "rawOutput", "programTokenRules", "",
    "keepComments", "widthGiven", "showResourceUsage", "traceTokens", "sizeGiven",
    "keyExcludesEnvironment", "", "indentGiven", "", "", "", "", "", "upperCaseInput",
    "lowerCaseInput", "charInput", "tabStaysOnLine", "xmlOutput", "newlineTokens", "ignoreCase",
    "multilineInput"};

const unsigned char *ZOL_CZOL = nullptr;
size_t ZOL_CZOL_size = 0;
const char *const zolBanner = "ZOL v10.5h-64 (5.11.10)";
std::string zolSourceFileName;
std::string objectSourceFileName;
std::string objectOutputFileName;
int maxOutputLineLength = zol_outputwidth;
int zolSize = zol_defaultsize, transformSize = zol_defaultsize;
std::string progArgs[maxProgArgs + 1];
int nprogArgs = 0;

const char *const usageLine =
    "Command arguments: [-s N] [-w N] [-xml] [-o outputfile] [progoptions] inputfile";

namespace {

// Texts hold at most 255 characters; longer words are cut.
std::string cut255(const std::string &s) { return s.size() > 255 ? s.substr(0, 255) : s; }

// Arguments beyond maxProgArgs are dropped silently. The count is raised before storing, so entry
// 0 stays unused.
void addProgArg(const std::string &w) {
    if (nprogArgs >= maxProgArgs) return;
    std::string quoted(1, '"');
    quoted += cut255(w);
    quoted += '"';
    progArgs[++nprogArgs] = cut255(quoted);
}

// Reads digits up to the first other character: "12ab" gives 12, while "" and "-5" give 0.
int leadingNumber(const std::string &a) {
    long long n = 0;
    for (char c : a) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        // Capping at every digit keeps the next multiplication within long long and the result
        // within int, however long the word is.
        if (n > 1000000000) n = 1000000000;
    }
    return static_cast<int>(n);
}

}  // namespace

void help() { fprintf(stderr, "%s\n", usageLine); }

void useerror() {
    help();
    zol_abort(abortFatal);
}

// Only the second character decides in most cases, so "-verbose" acts as "-v". Advancing p tells
// the caller that a was taken as this option's value.
void processOption(const std::string &o, const std::string &a, int &p, bool v) {
    if (o.size() < 2 || o[0] != '-') return;
    char c = o[1];
    if (c == 'h' || o == "--help") {
        help();
        zol_abort(abortFatal);
    } else if (c == 'V') {
        fprintf(stderr, "%s\n", zolBanner);
        zol_abort(abortFatal);
    } else if (c == 'v') {
        // verbose and quiet are set as opposites, so the later of -v and -q wins.
        options[verbose] = v;
        options[quiet] = !v;
    } else if (c == 'q') {
        options[quiet] = v;
        options[verbose] = !v;
    } else if (c == 'o') {
        p++;
        if (!a.empty()) objectOutputFileName = cut255(a);
    } else if (c == 'w') {
        p++;
        if (!a.empty()) {
            int n = leadingNumber(a);
            maxOutputLineLength = n < 20 ? 20 : n;
            options[widthGiven] = v;
        }
    } else if (c == 's' && (o.size() == 2 || o[2] == 'i')) {
        p++;
        if (!a.empty()) {
            int n = leadingNumber(a);
            // The size is held within 1 to 10000; a value without leading digits counts as 1.
            int size = n > 0 ? (n > 10000 ? 10000 : n) : 1;
            zolSize = transformSize = size;
            options[sizeGiven] = v;
        }
    } else if (c == 'x') {
        options[xmlOutput] = v;
    } else {
        addProgArg(o);
    }
}

void czolgetzolsize(int &out) {
    out = zol_defaultsize;  // no image: the builder runs at the default size
    // The size is the four bytes at offset 4, in the machine's own byte order; memcpy avoids an
    // unaligned read.
    if (ZOL_CZOL && ZOL_CZOL_size >= 8) memcpy(&out, ZOL_CZOL + 4, 4);
    // A damaged image must not size the tables absurdly; its header check reports it.
    if (out < 1 || out > 10000) out = zol_defaultsize;
}

void getOptions() {
    int n = runtime_wordCount();
    if (n == 0) useerror();
    options[quiet] = true;
    nprogArgs = 0;
    int i = 1;
    while (i <= n) {
        std::string w = runtime_word(i);
        if (w.size() > 1 && w[0] == '-') {
            // i is passed by reference, so an option that takes a value moves it on: for "-w 100
            // f", i goes from 1 to 2 here and to 3 below, where f is read.
            processOption(w, i < n ? runtime_word(i + 1) : std::string(), i, true);
        } else if (w == "-") {
            // After a lone "-" the remaining words go to the program unexamined, even those that
            // start with a dash.
            for (int j = i + 1; j <= n; j++) addProgArg(runtime_word(j));
            break;
        } else if (objectSourceFileName.empty() && !w.empty()) {
            objectSourceFileName = cut255(w);
        } else {
            addProgArg(w);
        }
        i++;
    }
    if (objectSourceFileName.empty()) useerror();
    options[loadImage] = true;
    // The image's size replaces any zolSize from -s, so that option lasts only in transformSize:
    // with "-s 200" and an image of size 64, zolSize is 64 and transformSize 200.
    czolgetzolsize(zolSize);
    if (!options[sizeGiven]) transformSize = zolSize;
}

void processOptionsString(const std::string &t) {
    size_t n = t.size();
    size_t i = 0;  // 0-based here
    while (i < n) {
        if (t[i] != '-') {
            i++;
            continue;
        }
        size_t blank = t.find(' ', i);
        std::string word, arg;
        size_t L = 0;
        if (blank == std::string::npos) {
            word = t.substr(i);
            if (!word.empty() && word.back() == '\n') word.pop_back();
        } else {
            word = t.substr(i, blank - i);
            size_t next = t.find(' ', blank + 1);
            arg = next == std::string::npos ? t.substr(blank + 1) : t.substr(blank + 1, next - blank - 1);
            if (next == std::string::npos && !arg.empty() && arg.back() == '\n') arg.pop_back();
            // The length is taken before the quotes are stripped, since the scan must step over
            // them too.
            L = arg.size();
            if (!arg.empty() && (arg[0] == '\'' || arg[0] == '"')) {
                arg = arg.size() >= 2 ? arg.substr(1, arg.size() - 2) : std::string();
            }
        }
        // A local counter stands in for the word position; a value above 1 afterwards means the
        // argument was used.
        int p = 1;
        processOption(word, arg, p, true);
        i += word.size();
        // For "-w 100 -q", i moves from 0 to 2 and then by 3 + 1 to 6, the blank before "-q". An
        // unused argument is not skipped and is scanned again as a word of its own.
        if (!arg.empty() && p > 1) i += L + 1;
        if (word.empty()) i++;
    }
}
