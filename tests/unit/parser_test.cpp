// Parser and printer, in process, on the small test program images: the leaf
// kinds, the shape of left-recursive parses (grouping and the exchanged type
// names), the empty-recursion cut and its warning, lookaheads that consume
// nothing and keep nothing, the tree helpers that backtracking relies on, and
// the printer settings that no command line reaches (tab stops with
// tabStaysOnLine off, attributes shown). What the printed output of a whole
// run shows is covered by the parse_ and print_ end-to-end cases.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "engine/trees/predefined.h"
#include "engine/parser/parser.h"
#include "engine/ident/ident.h"
#include "engine/scanner/tokenizer.h"
#include "engine/trees/trees.h"
#include "engine/base/limits.h"
#include "engine/unparser/printer.h"
#include "tests/unit/engine_fixture.h"
#include "engine/transformer/rules.h"

namespace {

// ---------------------------------------------------------------- support

// A test image loaded into a fresh engine; the bytes stay alive for the run.
void load(const std::string &name) {
    static std::map<std::string, std::vector<unsigned char>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(name, zoltest::readFile(zoltest::testImage(name))).first;
    ASSERT_FALSE(it->second.empty()) << "no image " << zoltest::testImage(name);
    zoltest::loadImage(it->second);
}

// The grammar tree of a defined type (token types and markers included).
int type(const char *name) {
    int id = ident_lookup(name);
    int pos = id ? lookupSymbol(id) : -1;
    EXPECT_GT(pos, 0) << "no type " << name;
    return pos > 0 ? symbolTable[pos] : 0;
}

void scan(const std::string &text) { scanner_tokenize(text, false); }

// The parse of the whole text as the given type, or 0.
int parseAs(const std::string &text, const char *goal) {
    scan(text);
    parser_initializeParse("[test]", false);
    int cell = 0;
    parser_parse(type(goal), cell);
    return cell;
}

std::string text(uint32_t id) { return identName(id); }

// A parse tree in one line: order name(kids), choose name#count[kid],
// markers and leaves by their text.
std::string shape(int t) {
    const TreeNode &n = trees[t];
    switch (n.kind) {
    case kindOrder: {
        std::string s = text(n.name) + "(";
        for (int i = 0; i < n.count; i++) {
            if (i) s += ' ';
            s += shape(kids[n.firstKid + i]);
        }
        return s + ")";
    }
    case kindChoose:
        return text(n.name) + "#" + std::to_string(n.count) + "[" + shape(kids[n.firstKid]) + "]";
    case kindRepeat:
    case kindList: {  // a chain: its elements in braces
        std::string s = text(n.name) + "{";
        for (int c = t; trees[c].kind == n.kind && trees[kids[trees[c].firstKid]].kind != kindEmpty;
             c = kids[trees[c].firstKid + 1])
        {
            if (c != t) s += ' ';
            s += shape(kids[trees[c].firstKid]);
        }
        return s + "}";
    }
    default:
        return text(n.rawName);
    }
}

// What printLeaves writes on standard output.
std::string printed(int tree) {
    testing::internal::CaptureStdout();
    printLeaves(tree, -1, true);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------- leaf kinds

struct LeafCase {
    const char *input;
    const char *type;
    int kind;  // kind of the parse leaf; -1: the type does not accept the token
};

TEST(ParserLeaves, EachLeafTypeAcceptsItsTokensOnly) {
    load("parse_kinds");
    const LeafCase cases[] = {
        // identifiers by letter case; digits and "_" count with either case
        // for the first character but with neither for "all characters"
        {"ABC", "upperid", kindUpperid},
        {"ABC", "upperlowerid", kindUpperlowerid},
        {"ABC", "lowerid", -1},
        {"ABC", "lowerupperid", -1},
        {"abc", "lowerid", kindLowerid},
        {"abc", "lowerupperid", kindLowerupperid},
        {"abc", "upperid", -1},
        {"abc", "upperlowerid", -1},
        {"Abc", "upperlowerid", kindUpperlowerid},
        {"Abc", "upperid", -1},
        {"Abc", "lowerid", -1},
        {"Abc", "lowerupperid", -1},
        {"aBC", "lowerupperid", kindLowerupperid},
        {"aBC", "lowerid", -1},
        {"A1", "upperid", -1},
        {"A1", "upperlowerid", kindUpperlowerid},
        {"_x", "upperlowerid", kindUpperlowerid},
        {"_x", "lowerupperid", kindLowerupperid},
        {"_x", "lowerid", -1},
        {"12", "upperlowerid", -1},  // only id tokens, whatever their first character
        {"begin", "lowerid", -1},    // a keyword is not an id
        // numbers by their exponent and decimal point; all are numbers
        {"1.5e3", "floatnumber", kindFloatnumber},
        {"1e3", "floatnumber", kindFloatnumber},
        {"1.5e3", "decimalnumber", -1},
        {"1.5", "decimalnumber", kindDecimalnumber},
        {"1.5", "floatnumber", -1},
        {"1.5", "integernumber", -1},
        {"15", "integernumber", kindIntegernumber},
        {"15", "decimalnumber", -1},
        {"1.5e3", "number", kindNumber},
        {"15", "number", kindNumber},
        {"abc", "integernumber", -1},
        // token takes the token's own kind: anything but a keyword or the end
        {"abc", "token", kindId},
        {"15", "token", kindNumber},
        {"\"s\"", "token", kindStringlit},
        {"(", "token", kindLiteral},
        {"// note\n", "token", kindComment},
        {"begin", "token", -1},
        {"", "token", -1},
        // key takes keywords only and yields a literal leaf
        {"begin", "key", kindLiteral},
        {"abc", "key", -1},
        {"// note\n", "comment", kindComment},
        {"abc", "comment", -1},
    };
    for (const LeafCase &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " on '" + c.input + "'");
        int cell = parseAs(c.input, c.type);
        if (c.kind < 0) {
            EXPECT_EQ(cell, 0);
            continue;
        }
        ASSERT_NE(cell, 0);
        EXPECT_EQ(trees[cell].kind, c.kind);
        EXPECT_EQ(text(trees[cell].name), text(inputTokens[1]));
        EXPECT_EQ(text(trees[cell].rawName), text(inputTokenRaw[1]));
    }
}

TEST(ParserLeaves, IdentifierLeavesAreSharedAcrossParses) {
    load("parse_kinds");
    int first = parseAs("abc", "id");
    int second = parseAs("abc", "id");
    ASSERT_NE(first, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, identTree[ident_lookup("abc")]);
    // the case-specific kinds make a fresh leaf every time
    EXPECT_NE(parseAs("abc", "lowerid"), parseAs("abc", "lowerid"));
}

// ---------------------------------------------------------------- left recursion

// Each extension wraps the parse so far as its first kid, and the extension
// and the continuation it chose exchange their type names.
TEST(ParserLeftRecursion, OperandsGroupToTheLeft) {
    load("parse_leftrec");
    const struct {
        const char *input, *expr;
    } cases[] = {
        {"lr a", "expr#1[__expr_2__(__expr_1__#1[a])]"},
        {"lr a - b",
         "expr#2[__expr_4__(expr#3[__expr_2__(__expr_1__#1[a])] __expr_7__#1[__expr_6__(- __expr_1__#1[b] NL)])]"},
        {"lr a - b * 2",
         "expr#2[__expr_5__("
         "expr#3[__expr_4__(expr#3[__expr_2__(__expr_1__#1[a])] __expr_7__#1[__expr_6__(- __expr_1__#1[b] NL)])] "
         "__expr_7__#2[__expr_6__(* __expr_1__#2[2] NL)])]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        int cell = parseAs(c.input, "program");
        ASSERT_NE(cell, 0);
        // program#1[__program_1__(lr EXPR)]
        int seq = kids[trees[cell].firstKid];
        EXPECT_EQ(shape(kids[trees[seq].firstKid + 1]), c.expr);
    }
}

TEST(ParserLeftRecursion, NoParseWhenTheLastContinuationIsIncomplete) {
    load("parse_leftrec");
    EXPECT_EQ(parseAs("lr a - b -", "program"), 0);
    EXPECT_EQ(failTokenHandle, lastTokenHandle);
}

// ---------------------------------------------------------------- empty recursion

// sum: sum "+" id | id. Nine nested sums fit under the cut, so nine operands
// parse and ten do not; the warning is given once, in verbose mode only.
TEST(ParserEmptyRecursion, CutAfterEightRecursionsWithOneWarning) {
    const std::string warning =
        "ZOL0123W define 'sum' - (Warning) Empty recursion could not be resolved with lookahead 'a' after 8 "
        "recursions (using pruning heuristic to recover)\n";
    const std::string nine = "er a + b + c + d + e + f + g + h + i";
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        load("parse_leftrec");
        options[OptionFlag::verbose] = verbose;
        testing::internal::CaptureStderr();
        int cell = parseAs(nine, "program");
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(cell, 0);
        EXPECT_EQ(printed(cell), nine + "\n");
        if (verbose) {
            EXPECT_EQ(err, "[parse_leftrec.Zol] : " + warning);
        } else {
            EXPECT_EQ(err, "");
        }
    }
    load("parse_leftrec");
    EXPECT_EQ(parseAs(nine + " + j", "program"), 0);
    EXPECT_EQ(failTokenHandle, 19);  // the "+" after the ninth operand
}

// ---------------------------------------------------------------- ambiguous input

// Every cell above the counts free and the allocation circular, as after
// garbage recovery: a parse then runs without its memo.
void circularAllocation() {
    for (int i = treeCount + 1; i <= maxTrees; i++) trees[i].firstKid = AVAILABLE;
    for (int i = kidCount + 1; i <= maxKids; i++) kids[i] = AVAILABLE;
    allocationStrategy = 1;
}

// The parse of a whole input, or the token where the search ended without one.
std::string outcome(const std::string &input, bool circular) {
    load("parse_ambiguous");
    if (circular) circularAllocation();
    int cell = parseAs(input, "program");
    allocationStrategy = 0;
    return cell != 0 ? shape(kids[trees[cell].firstKid]) : "fails at " + std::to_string(failTokenHandle);
}

std::string times(int n, const std::string &part) {
    std::string s;
    for (int i = 0; i < n; i++) s += part;
    return s;
}

// Retries that end where earlier parses of the same node ended, and
// searches that fail after trying every split of every "a t": the first
// parse that takes all input and the furthest token reached are the same
// with the memo and without it.
TEST(ParserAmbiguity, FirstParseAndFurthestTokenWithAndWithoutMemo) {
    const struct {
        std::string input, expect;
    } cases[] = {
        // The last "a t" splits; the chain before it is kept.
        {"r a t a t end", "__program_1__(r repeat_0_elem{elem#1[__elem_1__(a t)] elem#2[__elem_2__(a)]} t end)"},
        {"s a t a t a t end",
         "__program_2__(s elem#1[__elem_1__(a t)] elem#1[__elem_1__(a t)] elem#2[__elem_2__(a)] t end)"},
        {"l a t - a t end",
         "__program_3__(l expr#2[__expr_2__(expr#3[__expr_1__(elem#1[__elem_1__(a t)])] - "
         "elem#2[__elem_2__(a)])] t end)"},
        {"c a t , a t end", "__program_4__(c list_0_elem{elem#1[__elem_1__(a t)] elem#2[__elem_2__(a)]} t end)"},
        // No parse: each search goes through every split before it gives up.
        {std::string("r") + times(12, " a t") + " x", "fails at 26"},
        {std::string("r") + times(12, " a t") + " t x", "fails at 27"},
        {std::string("r") + times(200, " a t") + " t x", "fails at 403"},
        {"s a t a t a t a t end", "fails at 8"},
        {std::string("l a t") + times(10, " - a t") + " x", "fails at 34"},
        {std::string("c a t") + times(10, " , a t") + " x", "fails at 34"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(outcome(c.input, false), c.expect);
        EXPECT_EQ(outcome(c.input, true), c.expect);
    }
}

// Inputs long enough for the budgeted search to give up first. Without a
// parse, the search that skips repeated results decides the failure where
// it reaches no further than the budgeted search reached; with a parse, or
// reaching further, it leaves the decision to the searches after it. Either
// way the first parse and the furthest token are those of the search
// without the memo, and some failures are decided by the skipping search.
TEST(ParserAmbiguity, SkippingSearchDecidesFailuresAsWithoutMemo) {
    int decided = 0;
    for (int n : {150, 240}) {
        const std::string inputs[] = {
            "r" + times(n, " a t") + " t x",
            "r" + times(n, " a t") + " x",
            "r" + times(n, " a t") + " end",
            "r" + times(n, " a t") + " t end",
            "l a t" + times(n / 2, " - a t") + " x",
            "c a t" + times(n / 2, " , a t") + " x",
            "n ( (" + times(n / 2, " a t") + " ) )" + " t x",
        };
        for (const auto &input : inputs) {
            SCOPED_TRACE(input);
            std::string skipping = outcome(input, false);
            if (parser_endingSearch == 3) decided++;
            EXPECT_EQ(skipping, outcome(input, true));
        }
    }
    EXPECT_GT(decided, 0);
}

// Ten brackets deep, a retry through them stacks ten entries of "nest"
// without a token between them, and a fresh "nest" parsed there is cut:
// the search without the memo gives up its marks once it cuts, so it finds
// the same first parse and furthest token.
TEST(ParserAmbiguity, CutsInsideRetriesWithAndWithoutMemo) {
    const std::string open = times(10, " ("), close = times(10, " )");
    const std::string inputs[] = {
        "n" + open + " a t a t" + close + " t end",
        "n" + open + " a t a t" + close + " a t end",
        "n" + open + " a t a t" + close + " t x",
        "n" + open + " a t" + close + " a t a t x",
        "n" + times(9, " (") + " a t" + times(9, " )") + " a t a t x",
        "n" + open + " a t a t" + times(9, " )") + " t end",
    };
    for (const auto &input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(outcome(input, true), outcome(input, false));
    }
}

// Brackets six to twelve deep put eight or more entries of "nest" on the
// stack, with a token accepted between most of them, and retries through
// them stack more: the search without the memo, whose marks stop once a name
// stands eight times on the stack, ends as the one with it does (which may
// go on through the budgeted marks search), with and without a parse.
TEST(ParserAmbiguity, DeepNestingWithAndWithoutMemo) {
    const std::string tails[] = {" t end", " a t end", " t x", " a t a t x", " ) t end"};
    for (int depth : {6, 8, 9, 12}) {
        for (const auto &inner : {std::string(" a t a t a t"), std::string(" a t ( a t a t ) a t")}) {
            for (const auto &tail : tails) {
                std::string input = "n";
                input += times(depth, " (") + inner + times(depth, " )") + tail;
                SCOPED_TRACE(input);
                EXPECT_EQ(outcome(input, true), outcome(input, false));
            }
        }
    }
}

// How a parse of input ended: started in the marks search, or without the
// memo (as after garbage recovery); with the search that ended it.
struct Ended {
    std::string outcome, err;
    int search;
};
Ended endedSearch(const std::string &input, bool marks, bool verbose) {
    load("parse_ambiguous");
    options[OptionFlag::verbose] = verbose;
    if (!marks) circularAllocation();
    parser_startWithMarks = marks;
    testing::internal::CaptureStderr();
    int cell = parseAs(input, "program");
    std::string err = testing::internal::GetCapturedStderr();
    parser_startWithMarks = false;
    allocationStrategy = 0;
    options[OptionFlag::verbose] = false;
    return Ended{cell != 0 ? shape(kids[trees[cell].firstKid]) : "fails at " + std::to_string(failTokenHandle), err,
                 parser_endingSearch};
}

// The marks search run on its own, beside the search without the memo: on
// brackets nine and twelve deep, "nest" stands more than eight times on the
// stack, and past eight entries a mark serves only where what it stands for,
// made again, cannot bring a check to a cut. The first parse, the furthest
// token and the verbose warnings are the same; where no check cuts, the
// marks search is the one that ends the parse.
TEST(ParserAmbiguity, MarksSearchPastEightEntriesAsWithoutMemo) {
    const std::string tails[] = {" t end", " a t end", " t x", " a t a t x", " ) t end"};
    int endedByMarks = 0;
    for (int depth : {9, 12}) {
        for (const auto &inner : {std::string(" a t a t a t"), std::string(" a t ( a t a t ) a t")}) {
            for (const auto &tail : tails) {
                std::string input = "n" + times(depth, " (") + inner + times(depth, " )") + tail;
                for (bool verbose : {false, true}) {
                    SCOPED_TRACE(input + (verbose ? " (verbose)" : ""));
                    Ended withMarks = endedSearch(input, true, verbose), without = endedSearch(input, false, verbose);
                    EXPECT_EQ(withMarks.outcome, without.outcome);
                    EXPECT_EQ(withMarks.err, without.err);
                    if (withMarks.search == 1) endedByMarks++;
                }
            }
        }
    }
    EXPECT_GT(endedByMarks, 0);
}

// Repeats of items nested in brackets ("m"), and brackets nested eight to
// twelve deep ("n"): retries through them stack entries of one name, so the
// marks search goes on past eight entries of a name, where a failed fresh
// parse is skipped only under what its checks can read of the stack, and a
// rest of a chain found exhausted only over the same stack below the chain
// and where no check within it could reach a cut. Inputs made at random from
// a fixed seed end as in the search without the memo: first parse or
// furthest token, and the verbose warnings.
TEST(ParserAmbiguity, NestedRepeatsMarksSearchAsWithoutMemo) {
    auto run = [](const std::string &input, bool marks, bool verbose) {
        Ended e = endedSearch(input, marks, verbose);
        // Where the search without the memo runs out of space first, the
        // other may end with the same report without the out-of-space line.
        std::string kept;
        for (size_t at = 0; at < e.err.size();) {
            size_t end = e.err.find('\n', at);
            end = end == std::string::npos ? e.err.size() : end + 1;
            std::string line = e.err.substr(at, end - at);
            if (line.find("Out of kid space") == std::string::npos && line.find("Out of tree space") == std::string::npos)
                kept += line;
            at = end;
        }
        return std::make_pair(e.outcome + "\n" + kept, e.search);
    };
    const char *parts[] = {" (", " )", " a", " t", " a t"};
    const char *tails[] = {" t end", " a t end", " t x", " ) t end", " x"};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    int endedByMarks = 0, parsed = 0;
    for (int i = 0; i < 120; i++) {
        std::string input = i % 3 == 1 ? "n" : "m";
        int open = i % 2 == 0 ? 8 + static_cast<int>(next(5)) : static_cast<int>(next(12));
        for (int k = 0; k < open; k++) input += i % 2 == 0 || k % 3 != 2 ? " (" : " a (";
        for (int k = 0, n = 6 + static_cast<int>(next(12)); k < n; k++) {
            uint32_t p = next(open > 0 ? 5 : 4);
            if (p == 1 && open == 0) p = 0;
            if (p == 0) open++;
            if (p == 1) open--;
            input += parts[p];
        }
        while (open-- > 0 && next(4) != 0) input += " )";
        input += tails[next(5)];
        SCOPED_TRACE(input);
        for (bool verbose : {false, true}) {
            auto withMarks = run(input, true, verbose), without = run(input, false, verbose);
            EXPECT_EQ(withMarks.first, without.first);
            if (withMarks.second == 1) endedByMarks++;
            if (withMarks.first.rfind("fails", 0) != 0) parsed++;
        }
    }
    EXPECT_GT(endedByMarks, 0);
    EXPECT_GT(parsed, 0);
}

// ---------------------------------------------------------------- lookahead

TEST(ParserLookahead, ConsumesNothingAndKeepsOnlyItsMarker) {
    load("parse_backtrack");
    const struct {
        const char *input, *type;
        bool matches;
    } cases[] = {
        {"x end", "not__lit__end", true},
        {"end x", "not__lit__end", false},
        {"", "not__lit__end", true},
        {"1 x", "see__number", true},
        {"x 1", "see__number", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " on '" + c.input + "'");
        scan(c.input);
        parser_initializeParse("[test]", false);
        int G = type(c.type);
        int trees0 = treeCount, kids0 = kidCount, top0 = parser_matchTop;
        int cell = 0;
        parser_real_parse(G, cell);
        EXPECT_EQ(tokenHandle, 1);
        EXPECT_EQ(parser_matchTop, top0);
        if (!c.matches) {
            EXPECT_EQ(cell, 0);
            EXPECT_EQ(treeCount, trees0);
            EXPECT_EQ(kidCount, kids0);
            continue;
        }
        ASSERT_NE(cell, 0);
        // one choose node over the grammar's own marker, nothing else kept
        EXPECT_EQ(treeCount, trees0 + 1);
        EXPECT_EQ(kidCount, kids0 + 1);
        EXPECT_EQ(trees[cell].kind, kindChoose);
        EXPECT_EQ(trees[cell].count, 2);
        EXPECT_EQ(kids[trees[cell].firstKid], kidTP(G, 1));
        // a lookahead has no second parse
        parser_real_parse(G, cell);
        EXPECT_EQ(cell, 0);
        EXPECT_EQ(tokenHandle, 1);
    }
}

// ---------------------------------------------------------------- tree helpers

TEST(ParserTreeHelpers, BackupOfAListGivesBackItsCommas) {
    load("parse_kinds");
    const struct {
        const char *input, *type;
        int covered;
    } cases[] = {
        {"a, b, c", "list_1_id", 5},
        {"a", "list_1_id", 1},
        {"", "list_0_id", 0},
        {"a, b, c x", "list_1_id", 5},
        {"a, b, 1", "list_1_id", 3},  // the comma before 1 was given back
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        scan(c.input);
        parser_initializeParse("[test]", false);
        int cell = 0;
        parser_real_parse(type(c.type), cell);
        ASSERT_NE(cell, 0);
        EXPECT_EQ(tokenHandle, 1 + c.covered);
        EXPECT_EQ(parser_is_empty(cell), c.covered == 0);
        parser_backup_tree(cell);
        EXPECT_EQ(tokenHandle, 1);
    }
}

// Chains as the transformer may build them: a repeat of markers covers no
// token; a list is empty only when it ends right after its first node.
TEST(ParserTreeHelpers, EmptinessOfChains) {
    load("parse_kinds");
    auto chain = [](int kind, int element, int rest) {
        int n = newTree();
        trees[n].kind = static_cast<uint8_t>(kind);
        trees[n].count = 2;
        trees[n].firstKid = newKids(2);
        kids[trees[n].firstKid] = element;
        kids[trees[n].firstKid + 1] = rest;
        return n;
    };
    int nl = type("NL");
    int leaf = parseAs("abc", "id");
    int repeatEnd = chain(kindRepeat, emptyTP, emptyTP);
    EXPECT_TRUE(parser_is_empty(chain(kindRepeat, nl, chain(kindRepeat, nl, repeatEnd))));
    EXPECT_FALSE(parser_is_empty(chain(kindRepeat, nl, chain(kindRepeat, leaf, repeatEnd))));
    int listEnd = chain(kindList, emptyTP, emptyTP);
    EXPECT_TRUE(parser_is_empty(listEnd));
    EXPECT_TRUE(parser_is_empty(chain(kindList, nl, emptyTP)));
    EXPECT_FALSE(parser_is_empty(chain(kindList, nl, listEnd)));
}

// ---------------------------------------------------------------- printer settings

TEST(PrinterSettings, TabStopsWithTabStaysOnLineOff) {
    load("print_markers");
    options[tabStaysOnLine] = false;
    int cell = parseAs("tab a b\naaaaaaaaaaaaaaaaaaaaaaaaa c\naaaaaaaaaaaaaaaaaaa d\n", "program");
    ASSERT_NE(cell, 0);
    // a column already reached or passed starts a new line padded to it
    EXPECT_EQ(printed(cell),
              "tab\n"
              "a                  b\n"
              "aaaaaaaaaaaaaaaaaaaaaaaaa\n"
              "                   c\n"
              "aaaaaaaaaaaaaaaaaaa\n"
              "                   d\n");
}

TEST(PrinterSettings, AttributesShownWhenAsked) {
    load("print_markers");
    options[printAttributes] = true;
    int cell = parseAs("attr a 5 x 6 y b", "program");
    ASSERT_NE(cell, 0);
    EXPECT_EQ(printed(cell), "attr a 5 x 6 y b\n");
}

TEST(PrinterSettings, EmptyTreePrintsNothing) {
    load("print_markers");
    int cell = parseAs("", "program");
    ASSERT_NE(cell, 0);
    EXPECT_EQ(printed(cell), "");
}

}  // namespace
