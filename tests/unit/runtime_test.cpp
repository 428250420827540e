// Run-time support: 1-based text operations, integer and real conversions, and
// the numbered stream table (names from the command line, first free stream).
#include <gtest/gtest.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "engine/base/runtime.h"

namespace {

// ---------------------------------------------------------------- text operations

TEST(RuntimeText, IndexOfAPattern) {
    // Positions count from 1, which leaves 0 free to mean not found: in "xxab" the text "ab"
    // starts at 3.
    struct {
        const char *s, *p;
        int expected;
    } cases[] = {
        {"xxab", "ab", 3},
        {"abab", "ab", 1},   // the first occurrence
        {"anything", "", 1}, // the empty text is found at once
        {"", "", 1},
        {"", "ab", 0},
        {"xa", "ab", 0},     // a partial match at the end is no match
        {"ab", "abc", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(runtime_index(c.s, c.p), c.expected) << c.s << " / " << c.p;
}

TEST(RuntimeText, Substrings) {
    struct {
        const char *s;
        int b, e;
        const char *expected;
    } ranges[] = {
        {"hello", 2, 4, "ell"},
        {"hello", 1, 5, "hello"},
        {"hello", 3, 3, "l"},
        {"hello", 4, 3, ""},  // e < b
        {"", 1, 0, ""},
    };
    for (const auto &c : ranges)
        EXPECT_EQ(runtime_substr(c.s, c.b, c.e), c.expected) << c.s << " " << c.b << ".." << c.e;

    // k is the number of characters left off the end, so the last position is the length minus k.
    // For "hello" from 2 less 1 that is 5 - 1 = 4, giving 2..4; for "ab" less 3 it is -1, and the
    // result is empty.
    struct {
        const char *s;
        int b, k;
        const char *expected;
    } toEnd[] = {
        {"hello", 2, 1, "ell"},
        {"hello", 1, 0, "hello"},
        {"hello", 5, 0, "o"},
        {"hello", 3, 3, ""},  // the range 3..2 is empty
        {"ab", 1, 3, ""},     // end before the start of the text
    };
    for (const auto &c : toEnd)
        EXPECT_EQ(runtime_substrToEndLess(c.s, c.b, c.k), c.expected) << c.s << " from " << c.b << " less " << c.k;
}

// Digits above 9 are capital letters, up to Z for 35 in base 36, and a minus sign stands before
// the digits in base 16 too.
TEST(RuntimeText, IntegerToText) {
    struct {
        long long value;
        int base;
        const char *expected;
    } cases[] = {
        {-42, 10, "-42"}, {255, 16, "FF"},  {0, 10, "0"},   {0, 16, "0"},       {10, 10, "10"},
        {5, 2, "101"},    {35, 36, "Z"},    {-255, 16, "-FF"}, {4096, 8, "10000"},
        {LLONG_MIN, 10, "-9223372036854775808"},  // the negation must not overflow
    };
    for (const auto &c : cases) EXPECT_EQ(runtime_intToText(c.value, c.base), c.expected) << c.value << " base " << c.base;
}

// After leading blanks, the longest start of the text that forms a number counts and the rest is
// ignored. Without such a start the result is 0, as for "e5", which has no digit before its
// exponent.
TEST(RuntimeText, TextToReal) {
    struct {
        const char *text;
        double expected;
    } cases[] = {
        {"3.5", 3.5}, {"  2e3", 2000.0}, {"1.5xyz", 1.5}, {"-0.25", -0.25}, {".5", 0.5}, {"7", 7.0},
        {"abc", 0.0}, {"", 0.0},         {"-", 0.0},      {"e5", 0.0},
    };
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(runtime_textToReal(c.text), c.expected) << '"' << c.text << '"';
}

// ---------------------------------------------------------------- streams

class Streams : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zolstreamsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // Streams are closed before their files go. rmdir succeeds only on an empty directory, so a
    // test must name each file it creates through path(). The runtime_file check skips streams a
    // test already closed, and the second entry of a number that was reused.
    void TearDown() override {
        for (int n : opened)
            if (runtime_file(n)) runtime_closeStream(n);
        runtime_finalize();
        for (const std::string &f : files) unlink(f.c_str());
        rmdir(dir.c_str());
    }

    void initialize(std::vector<std::string> words) {
        words.insert(words.begin(), "tool");
        std::vector<char *> argv;
        // The pointers lead into the strings of words, so "tool" has to be inserted before they
        // are taken; a later insertion could move the strings.
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        runtime_initialize(static_cast<int>(words.size()), argv.data());
    }
    std::string path(const std::string &name) {
        files.push_back(dir + "/" + name);
        return files.back();
    }
    int open(int mode, const std::string &file) {
        int n = runtime_openStream(mode, file);
        // 0 means failure here but is also the number of stderr, so recording it would make
        // TearDown close stderr.
        if (n > 0) opened.push_back(n);
        return n;
    }
    static std::string contents(const std::string &file) {
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string dir;
    std::vector<std::string> files;
    std::vector<int> opened;
};

TEST_F(Streams, StandardStreamsAndCommandLineNames) {
    initialize({"prog.in", "-o", "out.txt"});
    EXPECT_EQ(runtime_streamName(-2), "stdin");
    EXPECT_EQ(runtime_streamName(-1), "stdout");
    EXPECT_EQ(runtime_streamName(0), "stderr");
    EXPECT_EQ(runtime_file(-1), stdout);
    EXPECT_EQ(runtime_file(0), stderr);
    EXPECT_EQ(runtime_streamName(1), "prog.in");
    EXPECT_EQ(runtime_streamName(2), "out.txt");
    EXPECT_EQ(runtime_wordCount(), 3);
    EXPECT_EQ(runtime_word(2), "-o");
    EXPECT_EQ(runtime_word(4), "");
    // Two words do not begin with "-": streams 1 and 2 carry them, 3 and 4 are skipped too.
    EXPECT_EQ(runtime_firstFree(), 5);
    EXPECT_EQ(open(4, path("a.txt")), 5);
}

TEST_F(Streams, OpeningSearchesFromTheFirstFreeStreamUpTo21) {
    initialize({"x.in"});
    // One name gives 4 where two names gave 5 in the test above: the first free stream is the
    // number of names plus 3.
    ASSERT_EQ(runtime_firstFree(), 4);
    for (int expected = 4; expected <= 21; expected++)
        ASSERT_EQ(open(4, path(std::to_string(expected) + ".txt")), expected);
    EXPECT_EQ(open(4, path("one-too-many")), 0) << "stream 22 is never handed out";
    runtime_closeStream(10);
    EXPECT_EQ(runtime_streamName(10), "");
    // files[6] is 10.txt, since index 0 holds 4.txt; the loop created it, so this open has a file
    // to find.
    EXPECT_EQ(open(2, files[6]), 10) << "a closed stream is free again";
}

TEST_F(Streams, FailedOrUnknownOpensGiveZeroAndLeaveTheStreamFree) {
    initialize({"x.in"});
    EXPECT_EQ(open(2, dir + "/missing/file"), 0);
    EXPECT_EQ(open(3, path("badmode")), 0);
    EXPECT_EQ(open(1, path("badmode2")), 0);
    // The open gets 4, the first free stream, only if none of the three failures kept it.
    EXPECT_EQ(open(4, path("good")), 4);
}

TEST_F(Streams, AppendKeepsAndWriteTruncates) {
    initialize({"x.in"});
    std::string f = path("log.txt");
    // Each step starts from the file the last one left, so their order matters: mode 37 adds to
    // "one", then mode 4 replaces "onetwo" and mode 16 replaces "three".
    struct {
        int mode;
        const char *text, *after;
    } steps[] = {{4, "one", "one"}, {37, "two", "onetwo"}, {4, "three", "three"}, {16, "four", "four"}};
    for (const auto &s : steps) {
        int n = open(s.mode, f);
        ASSERT_GT(n, 0) << "mode " << s.mode;
        fputs(s.text, runtime_file(n));
        // Closing writes out what fputs left in the buffer; contents() reads through a separate
        // stream and could otherwise miss it.
        runtime_closeStream(n);
        EXPECT_EQ(contents(f), s.after) << "mode " << s.mode;
    }
    int n = open(8, f);
    ASSERT_GT(n, 0);
    char buf[16] = {};
    // Reading at most 15 bytes into the zeroed buffer leaves a NUL after the text, which the
    // string comparison needs.
    EXPECT_EQ(fread(buf, 1, sizeof buf - 1, runtime_file(n)), 4u);
    EXPECT_STREQ(buf, "four");
}

}  // namespace
