// Command line and options: getOptions over real argument vectors (input file,
// engine options, program arguments, usage aborts) and processOptionsString.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/driver/driver.h"
#include "engine/base/runtime.h"
#include "engine/image/loadstore.h"

namespace {

// A stand-in image whose header records the compiled size 7, so that the size
// the image imposes is told apart from the default 64 and from -s values.
const unsigned char sevenImage[8] = {0, 0, 0, 0, 7, 0, 0, 0};
// Must equal the size byte in the header above. It differs from 64 and from the sizes the rows
// pass with -s, so a wrong source for the size shows up.
constexpr int imageSize = 7;

// A program argument as the engine stores it: the word in double quotes.
std::string q(const std::string &w) {
    std::string quoted(1, '"');
    quoted += w;
    quoted += '"';
    return quoted;
}

// Tests that loop over cases call SetUp again for each row, on top of the call the framework
// makes. Startup therefore runs twice before the first row, and where rows finalize themselves,
// TearDown finalizes once more after the last. Both engine calls have to bear being repeated.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        driver_startup();
        ZOL_CZOL = sevenImage;
        ZOL_CZOL_size = sizeof sevenImage;
    }
    void TearDown() override {
        runtime_finalize();
        // The image pointers are globals, so they are cleared to keep this small header from
        // reaching other tests.
        ZOL_CZOL = nullptr;
        ZOL_CZOL_size = 0;
    }

    // Runs getOptions on the words (after a program name); gives the abort
    // code, or 0 when getOptions returned.
    static int run(const std::vector<std::string> &words) {
        // Owns the characters that argv points into, so it has to live until getOptions has
        // finished. The pointers are taken only after the last insert, because growing the vector
        // can move the strings.
        std::vector<std::string> store{"tool"};
        store.insert(store.end(), words.begin(), words.end());
        std::vector<char *> argv;
        for (std::string &s : store) argv.push_back(s.data());
        // The array ends with a null pointer like the one main receives, and the count passed on
        // leaves it out.
        argv.push_back(nullptr);
        runtime_initialize(static_cast<int>(store.size()), argv.data());
        try {
            getOptions();
        } catch (const ZolAbort &a) {
            return a.code;
        }
        return 0;
    }

    static std::vector<std::string> args() {
        // Program arguments are stored from index 1, so with two of them slots 1 and 2 are copied
        // and slot 0 is skipped.
        return std::vector<std::string>(progArgs + 1, progArgs + 1 + nprogArgs);
    }
};

struct Accepted {
    const char *why;
    std::vector<std::string> words;
    std::string input, output;
    int width;
    bool widthGiven;
    // The image's 7 unless -s gives another value, which is clamped to the range 1 to 10000.
    int transformSize;
    bool sizeGiven, verbose, quiet, xml;
    std::vector<std::string> progArgs;
};

TEST_F(CommandLine, AcceptedWordsSetTheirGlobals) {
    const int I = imageSize;
    // Without options the width is 128 and quiet is on. In the "-w", "-v" row the word "-v" is
    // taken as the width, has no digits and so gives the minimum of 20, and verbose stays off
    // because the word was used up.
    const Accepted cases[] = {
        {"input only", {"a.in"}, "a.in", "", 128, false, I, false, false, true, false, {}},
        {"width below 20 is raised", {"-w", "10", "a.in"}, "a.in", "", 20, true, I, false, false, true, false, {}},
        {"leading digits only", {"-w", "300x", "a.in"}, "a.in", "", 300, true, I, false, false, true, false, {}},
        {"no digits is width 20", {"-w", "abc", "a.in"}, "a.in", "", 20, true, I, false, false, true, false, {}},
        {"-w swallows the next word even when it is an option",
         {"-w", "-v", "a.in"}, "a.in", "", 20, true, I, false, false, true, false, {}},
        {"-w as the last word does nothing", {"a.in", "-w"}, "a.in", "", 128, false, I, false, false, true, false, {}},
        {"size 0 is 1", {"-s", "0", "a.in"}, "a.in", "", 128, false, 1, true, false, true, false, {}},
        {"size clamped to 10000", {"-s", "99999", "a.in"}, "a.in", "", 128, false, 10000, true, false, true, false, {}},
        {"size without digits is 1", {"-s", "big", "a.in"}, "a.in", "", 128, false, 1, true, false, true, false, {}},
        {"-size is the size option", {"-size", "5", "a.in"}, "a.in", "", 128, false, 5, true, false, true, false, {}},
        {"-sx is a program argument", {"-sx", "a.in"}, "a.in", "", 128, false, I, false, false, true, false, {q("-sx")}},
        {"-s as the last word does nothing", {"a.in", "-s"}, "a.in", "", 128, false, I, false, false, true, false, {}},
        {"-output is the output option", {"-output", "f", "a.in"}, "a.in", "f", 128, false, I, false, false, true, false, {}},
        {"-o consumes an empty word", {"-o", "", "a.in"}, "a.in", "", 128, false, I, false, false, true, false, {}},
        {"words after the input are quoted arguments",
         {"a.in", "b", "c"}, "a.in", "", 128, false, I, false, false, true, false, {q("b"), q("c")}},
        {"a second file name is an argument",
         {"-diff", "a.in", "b.in"}, "a.in", "", 128, false, I, false, false, true, false, {q("-diff"), q("b.in")}},
        {"lone - passes everything after it",
         {"a.in", "-", "-v", "x"}, "a.in", "", 128, false, I, false, false, true, false, {q("-v"), q("x")}},
        {"lone - at the end passes nothing", {"a.in", "-v", "-"}, "a.in", "", 128, false, I, false, true, false, false, {}},
        {"empty word before the input", {"", "a.in"}, "a.in", "", 128, false, I, false, false, true, false, {q("")}},
        {"empty word after the input", {"a.in", ""}, "a.in", "", 128, false, I, false, false, true, false, {q("")}},
        {"any word starting -x is xml", {"-xml", "a.in"}, "a.in", "", 128, false, I, false, false, true, true, {}},
        {"-v clears quiet", {"-v", "a.in"}, "a.in", "", 128, false, I, false, true, false, false, {}},
        {"the last of -v and -q wins", {"-v", "-q", "a.in"}, "a.in", "", 128, false, I, false, false, true, false, {}},
        {"-verbose is -v", {"-verbose", "a.in"}, "a.in", "", 128, false, I, false, true, false, false, {}},
        {"double dash words other than --help are arguments",
         {"--foo", "a.in"}, "a.in", "", 128, false, I, false, false, true, false, {q("--foo")}},
        {"only --help itself is help", {"--helpme", "a.in"}, "a.in", "", 128, false, I, false, false, true, false,
         {q("--helpme")}},
        {"quotes inside a word are not escaped",
         {"a.in", "say \"hi\""}, "a.in", "", 128, false, I, false, false, true, false, {"\"say \"hi\"\""}},
    };
    for (const Accepted &c : cases) {
        SCOPED_TRACE(c.why);
        // Starts the engine afresh for each row. Otherwise a width or program argument from one
        // row would still be set in the next.
        SetUp();
        ASSERT_EQ(run(c.words), 0);
        EXPECT_EQ(objectSourceFileName, c.input);
        EXPECT_EQ(objectOutputFileName, c.output);
        EXPECT_EQ(maxOutputLineLength, c.width);
        // The plain name in the brackets is the engine's option index, while the field of the same
        // name holds the expected value. The same goes for transformSize, where the plain name is
        // the engine's global.
        EXPECT_EQ(options[widthGiven], c.widthGiven);
        EXPECT_EQ(zolSize, imageSize) << "identifier and token tables always follow the image";
        EXPECT_EQ(transformSize, c.transformSize);
        EXPECT_EQ(options[sizeGiven], c.sizeGiven);
        EXPECT_EQ(options[verbose], c.verbose);
        EXPECT_EQ(options[quiet], c.quiet);
        EXPECT_EQ(options[xmlOutput], c.xml);
        EXPECT_TRUE(options[loadImage]);
        EXPECT_EQ(args(), c.progArgs);
        runtime_finalize();
    }
}

TEST_F(CommandLine, ProgramArgumentsBeyond32AreDroppedButOptionsStillAct) {
    for (bool afterDash : {false, true}) {
        SCOPED_TRACE(afterDash ? "after a lone -" : "plain words");
        SetUp();
        std::vector<std::string> words{"a.in"};
        // The lone dash is not stored itself, so w1 is the first argument in both rounds.
        if (afterDash) words.push_back("-");
        for (int k = 1; k <= 40; k++) words.push_back(std::string(1, 'w').append(std::to_string(k)));
        // Placed after all 40 words, so it takes effect only if scanning goes on once the 32 slots
        // are full. It is left out after a lone dash, where it would be one more program argument,
        // and verbose is then expected to stay off.
        if (!afterDash) words.push_back("-v");
        ASSERT_EQ(run(words), 0);
        EXPECT_EQ(nprogArgs, 32);
        EXPECT_EQ(progArgs[1], q("w1"));
        EXPECT_EQ(progArgs[32], q("w32"));
        EXPECT_EQ(options[verbose], !afterDash);
        runtime_finalize();
    }
}

struct Refused {
    const char *why;
    std::vector<std::string> words;
    // Both kinds of refusal end with code 1, so only the printed line tells them apart.
    bool banner;  // the banner line instead of the usage line
};

TEST_F(CommandLine, UsageAndBannerEndTheRunWithCode1) {
    // Help and version are matched by prefix with one dash, anywhere on the line and even after an
    // input file. With two dashes only the exact word --help counts. In the "-", "a.in" row the
    // file name becomes a program argument, so no input is left.
    const Refused cases[] = {
        {"no words", {}, false},
        {"options but no input", {"-v"}, false},
        {"-o takes the only file name", {"-o", "a.in"}, false},
        {"a lone - first leaves no input", {"-", "a.in"}, false},
        {"only an empty word", {""}, false},
        {"-h", {"-h", "a.in"}, false},
        {"any word starting -h", {"a.in", "-hello"}, false},
        {"--help", {"--help"}, false},
        {"-V", {"-V", "a.in"}, true},
        {"any word starting -V", {"a.in", "-Version"}, true},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        testing::internal::CaptureStderr();
        // run catches the abort itself, so the capture is ended on the next line for every row.
        int code = run(c.words);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1);
        // The whole error stream is compared, so nothing may be printed besides that one line.
        EXPECT_EQ(err, std::string(c.banner ? zolBanner : usageLine) + "\n");
        runtime_finalize();
    }
}

// ---------------------------------------------------------------- option strings

struct OptionString {
    const char *text;
    int width;
    std::string output;
    bool verbose, xml;
    std::vector<std::string> progArgs;
};

// These strings go straight to processOptionsString, without a command line, so options a row does
// not name keep their startup values, such as width 128.
TEST_F(CommandLine, OptionStringsActOnTheRunningEngine) {
    // In the 'ab-' row the word takes 5 characters with its quotes and 3 without. Skipping only 3
    // from the opening quote would land on the dash and start a false option there.
    const OptionString cases[] = {
        {"-w 200 -raw", 200, "", false, false, {q("-raw")}},
        {"-w 200\n", 200, "", false, false, {}},
        {"-v\n", 128, "", true, false, {}},
        {"-w", 128, "", false, false, {}},                      // no argument: no effect
        {"-raw 50", 128, "", false, false, {q("-raw")}},        // 50 is not consumed, and is no option
        {"x-v", 128, "", true, false, {}},                      // a dash inside a word starts an option
        {"-o 'out.txt'", 128, "out.txt", false, false, {}},
        {"-o \"out.txt\" -v", 128, "out.txt", true, false, {}},
        {"-o 'ab-'", 128, "ab-", false, false, {}},             // skips the quoted length, not the stripped one
        {"-w 30 -x -q", 30, "", false, true, {}},
    };
    for (const OptionString &c : cases) {
        SCOPED_TRACE(c.text);
        // Brings back the startup values, since the strings change the engine's globals directly.
        SetUp();
        processOptionsString(c.text);
        EXPECT_EQ(maxOutputLineLength, c.width);
        EXPECT_EQ(objectOutputFileName, c.output);
        EXPECT_EQ(options[verbose], c.verbose);
        EXPECT_EQ(options[xmlOutput], c.xml);
        EXPECT_EQ(args(), c.progArgs);
    }
}

// Options act from left to right as they are read, so the width of 50 is already set when -help
// aborts, and the abort does not undo it.
TEST_F(CommandLine, HelpInAnOptionStringAborts) {
    testing::internal::CaptureStderr();
    int code = 0;
    try {
        processOptionsString("-w 50 -help");
    } catch (const ZolAbort &a) {
        code = a.code;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(usageLine) + "\n");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(maxOutputLineLength, 50);
}

}  // namespace
