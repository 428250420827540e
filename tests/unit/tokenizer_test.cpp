// The tokenizer and its input window, run on the tools' program images:
// compounds, keywords, comments, newline tokens, traces, refills and long lines.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "scan_support.h"

namespace {

using scantest::loadTool;
using scantest::scanFile;
using scantest::scanText;
using scantest::Token;
using scantest::tokens;

// These are the kind numbers the scans are expected to report. Kinds that a tool's own program
// defines are written as bare numbers in the cases, because the same number differs from tool to
// tool: 30 is a name under xmldiff but `bool` under exprdiff.
constexpr int LIT = 11, STR = 12, ID = 15, NUM = 20, COM = 24, KEY = 25, NLT = 27, END = 10;

using TextKind = std::pair<std::string, int>;

// Drops the raw text and the line number, for tests where only the splitting and the kinds matter.
std::vector<TextKind> textsAndKinds(const std::vector<Token> &ts) {
    std::vector<TextKind> v;
    for (const Token &t : ts) v.push_back({t.text, t.kind});
    return v;
}

// Splits at blanks only, which is enough for the lines that `lineOfLength` makes. It gives the
// expected tokens without using the tokenizer under test.
std::vector<std::string> splitWords(const std::string &line) {
    std::vector<std::string> v;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') i++;
        size_t j = i;
        while (j < line.size() && line[j] != ' ') j++;
        // After trailing blanks `i` is already at the end and `j` equals it, so this check keeps
        // an empty word out of the list.
        if (j > i) v.push_back(line.substr(i, j - i));
        i = j;
    }
    return v;
}

// ---------------------------------------------------------------- token kinds

struct KindCase {
    const char *tool, *input;
    std::vector<TextKind> expected;  // the end token included
};

// In the first case `<<=` has to be tried before `<<`, and `<<` before `<`. Trying the shorter
// ones first would break `<<=` into several tokens.
TEST(Tokenizer, CompoundsComeBeforePatternsLongestFirst) {
    const KindCase cases[] = {
        {"javadiff", "a<<=b<<c<=d<e",
         {{"a", ID}, {"<<=", LIT}, {"b", ID}, {"<<", LIT}, {"c", ID}, {"<=", LIT}, {"d", ID}, {"<", LIT}, {"e", ID}, {"empty", END}}},
        // "..." is tried before the pattern for a leading full stop, and fails on ".5"
        {"javadiff", "x...5 .5", {{"x", ID}, {"...", LIT}, {"5", NUM}, {".5", NUM}, {"empty", END}}},
        // the dname pattern would take "--"; the compound "-->" wins
        {"xmldiff", "a -->b", {{"a", 30}, {"-->", LIT}, {"b", 30}, {"empty", END}}},
        // no compounds in story: "++" is the program's MAKES pattern
        {"story", "++ --", {{"++", 33}, {"--", 34}, {"\n", NLT}, {"empty", END}}},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + ": " + c.input);
        // Compounds, keywords and patterns belong to the loaded program, so the tool is loaded
        // before each scan.
        loadTool(c.tool);
        // The story case expects a newline token although its input has no newline: a text is
        // scanned as a complete line, and story is a tool that delivers line ends as tokens.
        EXPECT_EQ(textsAndKinds(scanText(c.input)), c.expected);
    }
}

TEST(Tokenizer, KeywordsAndFirstPatternWins) {
    const KindCase cases[] = {
        // one-byte and pattern tokens that are keywords get kind key
        {"goalstory", "( a to )", {{"(", KEY}, {"a", KEY}, {"to", ID}, {")", KEY}, {"\n", NLT}, {"empty", END}}},
        // a compound keeps kind literal even when it is a keyword
        {"exprdiff", "<<<<<< if x", {{"<<<<<<", LIT}, {"if", KEY}, {"x", ID}, {"empty", END}}},
        // bool is tried before id for "t"; the first pattern that matches wins, not the longest
        {"exprdiff", "trueish false", {{"true", 30}, {"ish", ID}, {"false", 30}, {"empty", END}}},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + ": " + c.input);
        loadTool(c.tool);
        EXPECT_EQ(textsAndKinds(scanText(c.input)), c.expected);
    }
    // Confirms that the literal kind above was not due to the word being no keyword at all. The
    // lookup uses the identifiers of the tool now loaded, so the exprdiff cases must stay last in
    // the table.
    EXPECT_TRUE(keyP(static_cast<uint32_t>(ident_lookup("<<<<<<"))));  // exprdiff is loaded last
}

TEST(Tokenizer, EmptyInputGivesOnlyTheEndToken) {
    loadTool("story");
    // `scanFile` returns the exit code of the scan. It is asserted first because the token table
    // means nothing for these checks if the scan failed.
    ASSERT_EQ(scanFile(""), 0);
    EXPECT_EQ(tokens(), (std::vector<Token>{{"empty", "empty", END, 1}}));
    // a first byte 254 from the input reads as the end marker
    ASSERT_EQ(scanFile("\xFE" "abc\ndef\n"), 0);
    EXPECT_EQ(tokens(), (std::vector<Token>{{"empty", "empty", END, 1}}));
}

TEST(Tokenizer, TextIsDeliveredAsOneInput) {
    loadTool("exprdiff");
    EXPECT_EQ(scanText("a\nb c"), (std::vector<Token>{{"a", "a", ID, 1}, {"b", "b", ID, 2}, {"c", "c", ID, 2},
                                                      {"empty", "empty", END, 3}}));
    EXPECT_STREQ(fileNames[1].text, "(no file)");
}

// ---------------------------------------------------------------- comments

TEST(Tokenizer, JavadiffKeepsCommentsLineByLine) {
    loadTool("javadiff");
    ASSERT_EQ(scanFile("x /* one\n"
                       "     two\n"
                       "\tthree */ y\n"
                       "// tail\n"
                       "z\n"),
              0);
    // The blanks or tabs before a later comment line become three blanks: five before `two` and
    // one tab before `three` give the same prefix. Each comment line is a token of its own and
    // keeps its newline, except the last, which stops at the closing bracket.
    EXPECT_EQ(tokens(), (std::vector<Token>{
                            {"x", "x", ID, 1},
                            {"/* one\n", "/* one\n", COM, 1},
                            {"   two\n", "   two\n", COM, 2},
                            {"   three */", "   three */", COM, 3},
                            {"y", "y", ID, 3},
                            {"// tail", "// tail", COM, 5},  // with the next line's number
                            {"z", "z", ID, 5},
                            {"empty", "empty", END, 6},
                        }));
}

// A later comment line keeps its three-blank prefix only while the whole
// text stays within 255 characters.
TEST(Tokenizer, CommentPrefixOnlyWithin255Characters) {
    loadTool("javadiff");
    // With three blanks and the newline, 251 letters make 3 + 251 + 1 = 255 characters, which just
    // fits. 252 letters would make 256.
    std::string fits(251, 'f'), over(252, 'o');
    ASSERT_EQ(scanFile("/*\n  " + fits + "\n  " + over + "\n*/\n"), 0);
    std::vector<Token> ts = tokens();
    ASSERT_EQ(ts.size(), 5u);
    EXPECT_EQ(ts[1].text, "   " + fits + "\n");  // 255 characters
    // The two blanks of the input are gone here as well, so a line that is too long for the prefix
    // starts directly with its text.
    EXPECT_EQ(ts[2].text, over + "\n");
    EXPECT_EQ(ts[3].text, "   */");
}

// javadiff delivers its comments as tokens, while exprdiff and xmldiff leave no trace of theirs in
// the expected lists. The expected tokens therefore show exactly where a dropped comment began and
// ended.
TEST(Tokenizer, CommentBrackets) {
    const KindCase cases[] = {
        // the closing "*/" may not overlap the opening "/*"
        {"javadiff", "/*/ x */ y", {{"/*/ x */", COM}, {"y", ID}, {"empty", END}}},
        // an opening bracket inside a string literal belongs to the string
        {"javadiff", "s = \"/* no */\";", {{"s", ID}, {"=", LIT}, {"\"/* no */\"", STR}, {";", LIT}, {"empty", END}}},
        // exprdiff drops its comments
        {"exprdiff", "a (* b *) c", {{"a", ID}, {"c", ID}, {"empty", END}}},
        // "<?" runs to "xml", then "?>" to the end of the line
        {"xmldiff", "<?xml?> junk\n<a>", {{"<", LIT}, {"a", 30}, {">", LIT}, {"empty", END}}},
        {"xmldiff", "<?xml version=\"1\"?>", {{"version", 30}, {"=", LIT}, {"\"1\"", STR}, {"empty", END}}},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + ": " + c.input);
        loadTool(c.tool);
        EXPECT_EQ(textsAndKinds(scanText(c.input)), c.expected);
    }
}

TEST(Tokenizer, DroppedCommentStillCountsLines) {
    loadTool("xmldiff");
    ASSERT_EQ(scanFile("<!-- one\ntwo\n -->x\n"), 0);
    EXPECT_EQ(tokens(), (std::vector<Token>{{"x", "x", 30, 3}, {"empty", "empty", END, 4}}));
}

TEST(Tokenizer, UnterminatedCommentEndsTheRun) {
    loadTool("javadiff");
    ::testing::internal::CaptureStderr();
    // The file gets a name of its own because the message quotes the path, and the whole message
    // is compared below.
    int code = scanFile("class A {\n /* open\n\n", "open_comment.java");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "[comment.Zol] : ZOL0164E at end of " + scantest::scratchDir() +
                       "open_comment.java - Syntax error - comment ends at end of file\n");
}

// ---------------------------------------------------------------- newlines

TEST(Tokenizer, NewlineTokens) {
    loadTool("story");
    ASSERT_EQ(scanFile("As x y\r\n\tI\n"), 0);
    EXPECT_EQ(tokens(), (std::vector<Token>{
                            {"As", "As", KEY, 1},
                            {"x", "x", ID, 1},
                            {"y", "y", ID, 1},
                            {"\r", "\r", LIT, 1},  // no pattern begins with a carriage return
                            {"\n", "\n", NLT, 2},  // counted as it is consumed
                            {"I", "I", ID, 2},
                            {"\n", "\n", NLT, 3},
                            {"empty", "empty", END, 3},
                        }));
    // the setting is taken anew by every scan
    options[newlineTokens] = false;
    // The tool is not loaded again, so this scan differs from the one above only by the option and
    // the input. With newline tokens off, the carriage return gives no token either.
    ASSERT_EQ(scanFile("x\r\ny\n"), 0);
    EXPECT_EQ(textsAndKinds(tokens()), (std::vector<TextKind>{{"x", ID}, {"y", ID}, {"empty", END}}));
}

// ---------------------------------------------------------------- quotes, traces, case

TEST(Tokenizer, LoneQuotesAreLiteralsWarnedOnlyWhenVerbose) {
    // One list serves both rounds: the option may change what is reported, never how the text is
    // split.
    const std::vector<TextKind> expected = {{"x", ID},  {"'", LIT},   {"y", ID},
                                            {"\"", LIT}, {"z", ID}, {"\n", NLT}, {"empty", END}};
    const std::string warning = "[Zol/story.Zol] : ZOL0168W - (Warning) Unmatched opening quote accepted as literal token\n";
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        loadTool("story");
        // Set after `loadTool`, so that the value given here is the one in force during the scan.
        options[OptionFlag::verbose] = verbose;
        ::testing::internal::CaptureStderr();
        std::vector<Token> ts = scanText("x ' y \" z");
        // The input has two unmatched quotes, one single and one double, and each gives its own
        // warning, hence the text twice.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), verbose ? warning + warning : "");
        EXPECT_EQ(textsAndKinds(ts), expected);
    }
}

// The trace is XML written to the standard error stream. The first case has all the characters
// that need escaping: `<`, the double quote, `&` and the apostrophe. A newline is written as it
// is, which breaks the element over two lines. The end token leaves no trace line.
TEST(Tokenizer, TraceLinesPerInstalledToken) {
    struct Case {
        const char *tool, *input, *trace;
    } cases[] = {
        {"javadiff", "a<b \"q&'\" // c",
         "<id text=\"a\"/>\n"
         "<literal text=\"&lt;\"/>\n"
         "<id text=\"b\"/>\n"
         "<stringlit text=\"&quot;q&amp;&apos;&quot;\"/>\n"
         "<comment text=\"// c\"/>\n"},
        {"story", ":: so >", "<SCOPE text=\"::\"/>\n<key text=\"so\"/>\n<key text=\"&gt;\"/>\n<newline text=\"\n\"/>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        loadTool(c.tool);
        options[traceTokens] = true;
        ::testing::internal::CaptureStderr();
        scanText(c.input);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.trace);
    }
}

// The two options differ in what happens to the raw text. ignoreCase folds `text` to lower case
// and leaves `raw` as it was typed, so Foo and FOO become one word that can still be told apart.
// upperCaseInput changes `raw` too. Quoted literals are left alone by both.
TEST(Tokenizer, LetterCaseOptions) {
    loadTool("exprdiff");
    options[ignoreCase] = true;
    std::vector<Token> ts = scanText("Foo FOO \"Ab\"");
    ASSERT_EQ(ts.size(), 4u);
    EXPECT_EQ(ts[0].text, "foo");
    EXPECT_EQ(ts[1].text, "foo");
    EXPECT_EQ(ts[0].raw, "Foo");
    EXPECT_EQ(ts[1].raw, "FOO");
    EXPECT_EQ(ts[2].text, "\"Ab\"");  // literals keep their case
    EXPECT_EQ(ts[2].raw, "\"Ab\"");

    loadTool("exprdiff");
    options[upperCaseInput] = true;
    ts = scanText("Foo 'c'");
    EXPECT_EQ(ts[0].text, "FOO");
    EXPECT_EQ(ts[0].raw, "FOO");
    EXPECT_EQ(ts[1].text, "'c'");
}

// ---------------------------------------------------------------- the window

// A line of the given length: words of "x" with the last two bytes "yy", so a
// word crosses the 255-byte chunk boundary when the line is longer than 255.
std::string lineOfLength(size_t n) {
    // `n` must be at least 2, since the last two bytes are set through `n - 2`. For an even length
    // the last word is `yy`; for an odd one an x stands right before it and makes it `xyy`. At
    // length 256 the `yy` takes bytes 254 and 255, the last of the first chunk and the first of
    // the second.
    std::string line(n, ' ');
    for (size_t i = 0; i < n; i += 2) line[i] = 'x';
    line[n - 2] = line[n - 1] = 'y';
    return line;
}

TEST(Tokenizer, LongLinesAreReadWhole) {
    // 254 and 255 still fit into one chunk, 256 is one byte more, 511 is one byte more than two
    // chunks, and 32768 is the longest line allowed.
    for (size_t n : {254u, 255u, 256u, 511u, 32768u}) {
        SCOPED_TRACE("line of " + std::to_string(n));
        loadTool("exprdiff");
        std::string line = lineOfLength(n);
        ASSERT_EQ(scanFile(line + "\nEND\n"), 0);
        std::vector<Token> expected;
        for (const std::string &w : splitWords(line)) expected.push_back({w, w, ID, 1});
        expected.push_back({"END", "END", ID, 2});
        expected.push_back({"empty", "empty", END, 3});
        EXPECT_EQ(tokens(), expected);
    }
}

TEST(Tokenizer, LineOverTheLimitEndsTheRun) {
    loadTool("exprdiff");
    ::testing::internal::CaptureStderr();
    // One character over the limit, where the test above accepts 32768. The short line before it
    // shows that the limit applies to a single line and is not tied to the first.
    int code = scanFile("a\n" + lineOfLength(32769) + "\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[id.Zol] : ZOL0144E - (ZOL implementation limit) Input line too long (> 32768 characters)\n");
    EXPECT_EQ(code, 1);
}

TEST(Tokenizer, NulByteCutsItsLine) {
    loadTool("exprdiff");
    ASSERT_EQ(scanFile(std::string("ab\0cd ef\nxy\n", 12)), 0);
    EXPECT_EQ(tokens(), (std::vector<Token>{{"ab", "ab", ID, 1}, {"xy", "xy", ID, 2}, {"empty", "empty", END, 3}}));
}

// Inputs of several windows: every token and line number stays right across
// the compactions, also inside a comment that spans them.
TEST(Tokenizer, RefillsKeepTokensAndLines) {
    loadTool("javadiff");
    std::string input;
    std::vector<Token> expected;
    int line = 0;
    // Appends lines to the input and, in step, the tokens they must give. `line` runs on across
    // the calls, so the numbers stay those of the whole input.
    auto plainLines = [&](int count) {
        for (int i = 0; i < count; i++) {
            line++;
            std::string l(static_cast<size_t>(line * 7 % 13), ' ');  // varying indentation
            for (int w = 0; w <= line % 5; w++) {
                std::string word(1, static_cast<char>('a' + w));
                l += word + " ";
                expected.push_back({word, word, ID, line});
            }
            input += l + "\n";
        }
    };
    plainLines(20000);
    line++;
    input += "/* start\n";
    expected.push_back({"/* start\n", "/* start\n", COM, line});
    // These lines alone are 15000 times 15 bytes, 225000 in all, so the comment is longer than
    // 131072 bytes. Each has two blanks in the input and three in the expected token.
    for (int i = 0; i < 15000; i++) {
        line++;
        input += "  comment line\n";
        expected.push_back({"   comment line\n", "   comment line\n", COM, line});
    }
    line++;
    input += "   */\n";
    expected.push_back({"   */", "   */", COM, line});
    plainLines(20000);
    expected.push_back({"empty", "empty", END, line + 1});
    // Guards the test itself: if the generated input became shorter, the scan could pass without
    // the refills this test is about.
    ASSERT_GT(input.size(), 3u * 131072u);
    ASSERT_EQ(scanFile(input), 0);
    std::vector<Token> got = tokens();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        // Stops at the first difference. One lost token shifts all that follow, and comparing the
        // lists as a whole would print tens of thousands of entries.
        if (got[i] != expected[i]) {
            ADD_FAILURE() << "token " << i + 1 << ": " << got[i] << ", expected " << expected[i];
            break;
        }
    }
}

TEST(Tokenizer, UnterminatedCommentSearchesTheWholeInput) {
    loadTool("exprdiff");
    std::string input = "a (*\n";
    // 40000 lines of 27 bytes make more than a million bytes, none of which closes the bracket
    // opened on the first line.
    for (int i = 0; i < 40000; i++) input += "no end of the comment here\n";
    ::testing::internal::CaptureStderr();
    int code = scanFile(input, "long_comment.txt");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    // The start of the message is enough here; its full wording is checked in
    // UnterminatedCommentEndsTheRun.
    EXPECT_NE(err.find("ZOL0164E at end of "), std::string::npos) << err;
}

TEST(Tokenizer, TokenTableLimit) {
    loadTool("exprdiff");
    std::string fits;
    // Counting from 1 gives maxTokens - 1 words, which leaves exactly one place for the end token.
    // Repeating the same word does not save room, as every occurrence takes an entry.
    for (int i = 1; i < maxTokens; i++) fits += "a\n";
    ASSERT_EQ(scanFile(fits), 0);
    EXPECT_EQ(lastTokenHandle, maxTokens);  // maxTokens - 1 tokens and the end token
    EXPECT_EQ(inputTokenKind[lastTokenHandle], END);

    ::testing::internal::CaptureStderr();
    // One more word makes maxTokens words, and the end token would need one place beyond the
    // table. The run must stop with the message instead of writing past the end.
    int code = scanFile(fits + "a");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[id.Zol] : ZOL0141E - (ZOL implementation limit) Input too large (total length > " +
                  std::to_string(maxTokens) + " tokens) (a larger size is required for this input)\n");
    EXPECT_EQ(code, 1);
}

}  // namespace
