// The source format's front end: the rows, locals and counts it derives, and
// one diagnostic "file:line:column: message" for each kind of mistake.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "imagebuild/builder.h"
#include "imagebuild/source.h"

namespace {

// A program around a fragment: a grammar of items and a main rule.
std::string program(const std::string &fragment, const std::string &mainParts = "") {
    return "define program [repeat item] end\n"
           "define item [number] | [id] | ( [repeat item] ) end\n" +
           fragment +
           "function main\n"
           "    replace [program] P [program]\n" +
           mainParts +
           "    by P\n"
           "end\n";
}

// The diagnostics of building a program, in file order.
std::vector<std::string> mistakes(const std::string &text) {
    // Building stops with BuildFailed when there are mistakes. The exception is swallowed because
    // the messages are read from the global `diagnostics`, not from the exception. Another kind of
    // exception is not caught and fails the test.
    try {
        builder_compile(readSourceText("t.zol", text));
    } catch (BuildFailed &) {
    }
    // Callers compare the result element by element, so the order matters. Sorting gives them file
    // order, whatever order the mistakes were recorded in.
    diag_sort();
    std::vector<std::string> out;
    for (const Diagnostic &d : diagnostics) out.push_back(diag_format(d));
    // `diagnostics` outlives this call and one test calls this function many times. Emptying the
    // list once the messages are formatted keeps one program's mistakes out of the next result.
    diagnostics.clear();
    return out;
}

// The lines of the derived description that start with `prefix`.
std::vector<std::string> described(const std::string &text, const std::string &prefix) {
    // There is no handler here, unlike in `mistakes`: these texts are meant to be correct, so a
    // BuildFailed escapes and fails the calling test.
    std::istringstream in(describeProgram(readSourceText("t.zol", text)));
    std::vector<std::string> out;
    // `rfind` with position 0 can match at the very start only, so this is a test for a prefix.
    // The lines kept stay whole, prefix included, and in the order of the description.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// The cases use one line and column scheme, both counted from 1. In `define pair [item] [itme]
// end` the second bracket is column 20, and the message points at the name behind it, column 21.
// In `    construct Q [program] P _` the underscore is column 29.
TEST(SourceFormat, MistakesOneDiagnosticEach) {
    // `text` is a whole program and `expected` the one line it must produce. The last two cases do
    // not go through `program()`, since that always supplies a main rule and a type [program], the
    // very things they lack. Their messages concern the whole file and so carry no line or column.
    struct Case {
        std::string text, expected;
    } cases[] = {
        // unknown types, in the grammar and in a rule
        {program("define pair [item] [itme] end\n"), "t.zol:3:21: unknown type [itme]"},
        {program("", "    construct Q [repeat iten] _\n"), "t.zol:5:25: unknown type [iten]"},
        {program("define x [opt] end\n"), "t.zol:3:11: [opt] needs the type it applies to, as in [opt T]"},
        // unknown rules and argument counts
        {program("", "    construct Q [program] P [sortt]\n"), "t.zol:5:30: unknown rule [sortt]"},
        {program("function f A [item]\n    replace [program] P [program]\n    by P\nend\n",
                 "    construct Q [program] P [f]\n"),
         "t.zol:9:30: [f] takes 1 argument, not 0"},
        {program("", "    construct Q [program] P [+ P P]\n"), "t.zol:5:30: [+] takes 1 argument, not 2"},
        // variables
        {program("", "    construct Q [program] R\n    construct R [program] P\n"),
         "t.zol:5:27: variable R is used before it is bound (on line 6)"},
        {program("", "    construct P [program] P\n"), "t.zol:5:15: variable P is bound twice in rule main (first on line 4)"},
        {program("", "    deconstruct * Q X [number]\n"), "t.zol:5:19: deconstruct of Q, which is not bound here"},
        {program("", "    where P\n"), "t.zol:5:11: a condition is a bound variable followed by rule calls, as in: where X [= Y]"},
        {program("", "    where P [= P] P\n"), "t.zol:5:11: a condition is a bound variable followed by rule calls, as in: where X [= Y]"},
        {program("", "    construct Q [program] P _\n"), "t.zol:5:29: '_' stands only at the start of a replacement"},
        {program("", "    import Counter\n"), "t.zol:5:12: unknown global Counter; declare it with: global Counter [TYPE]"},
        // texts that do not parse as their type, with the token window
        {program("", "    construct Q [repeat item] 1 ( 2 ) )\n"),
         "t.zol:5:39: rule main: the text does not parse as [repeat item], at or near: 1 ( 2 ) >>> ) <<<"},
        {program("", "    construct Q [item] ( 1\n"),
         "t.zol:5:27: rule main: the text does not parse as [item], at end of: ( 1"},
        // ill-formed rows and defines
        {program("define pair [item] | | [item] end\n"), "t.zol:3:22: define pair has an empty alternative; write [empty] for one that matches nothing"},
        {program("define pair end\n"), "t.zol:3:8: define pair has nothing to define"},
        {program("define sum [sum] + [item] end\n"), "t.zol:3:12: a type with one alternative cannot begin with itself"},
        {program("define sum [sum] + [item] | [sum] - [item] end\n"), "t.zol:3:8: every alternative of sum begins with sum itself"},
        {program("define item [id] end\n"), "t.zol:3:8: type item is defined twice (first on line 2); a redefine changes a definition"},
        {program("redefine thing ... | [id] end\n"), "t.zol:3:10: redefine of thing, which has no define before it"},
        {program("define pair [item] ... end\n"), "t.zol:3:20: '...' belongs in a redefine"},
        {program("redefine item [id] ... | ... end\n"),
         "t.zol:3:1: '...' stands for the old definition once: as an alternative of its own, or as an item of a single sequence"},
        {program("define opt__item [item] | [id] end\n"), "t.zol:3:8: 'opt__item' is the name of a generated type; write its construct instead"},
        {program("define __pair_1__ [id] end\ndefine pair [opt __pair_1__] end\ndefine opt____pair_1__ [id] end\n"),
         "t.zol:5:8: 'opt____pair_1__' is the name of a generated type; write its construct instead"},
        {program("define id [number] end\n"), "t.zol:3:8: 'id' is a predefined type"},
        {program("define pair [item] [item]\n"), "t.zol:3:1: define without its 'end'"},
        {program("define pair [item [item] end\n"), "t.zol:3:13: '[' without its ']'"},
        // statements, tokens and rules
        {program("tokens x y\n"), "t.zol:3:1: unknown statement 'tokens'"},
        {program("token dot (ab\n"), "t.zol:3:11: token dot: missing ')'"},
        {program("token comment //\n"), "t.zol:3:7: 'comment' is a predefined type and cannot name a token kind"},
        {program("options fast\n"), "t.zol:3:9: unknown option 'fast'"},
        {program("function f\n    replace [program] P [program]\nend\n"), "t.zol:3:1: function f replaces without a by"},
        {program("function f\n    construct Q [program] _\nend\n"), "t.zol:3:1: function f has no replace or match"},
        {program("function f\n    replace [program] P [program]\n    by P\n"), "t.zol:3:1: function f without its 'end'"},
        {program("function quote\n    replace [program] P [program]\n    by P\nend\n"), "t.zol:3:10: 'quote' is a built-in function"},
        {"define program [id] end\n", "t.zol: the program has no rule main"},
        {"define item [id] end\nfunction main\n    replace [item] I [item]\n    by I\nend\n", "t.zol: the grammar has no type [program]"},
    };
    for (const Case &c : cases) {
        // The cases share one EXPECT, so its line number alone would not tell which of them
        // failed; the trace adds the program's text to the failure.
        SCOPED_TRACE(c.text);
        // The comparison is with a list of exactly one message. A mistake that sets off a second,
        // follow-on message fails here just like one that is missed.
        EXPECT_EQ(mistakes(c.text), std::vector<std::string>{c.expected});
    }
}

// Mistakes found before the texts are parsed are all reported; the texts are
// parsed only once there are none.
TEST(SourceFormat, SeveralMistakesAreEachReportedOnce) {
    std::string text = program("define pair [itme] | [item] end\n",
                               "    construct Q [program] P [nosuch]\n    construct R [number] 1 +\n");
    EXPECT_EQ(mistakes(text), (std::vector<std::string>{"t.zol:3:14: unknown type [itme]",
                                                        "t.zol:6:30: unknown rule [nosuch]"}));
}

// Helper types take the engine's names and shapes, once each, in the order
// the file first mentions them; alternatives of several items get rows of
// their own, and left recursion its four rows at the end.
TEST(SourceFormat, GrammarRows) {
    // The text mentions [opt label] both in `stmt` and in the redefine of `term`, yet one row
    // opt__label is expected. The redefine adds its alternative behind the old ones, so `term` is
    // described as a single choose of three. `expr` is the type that begins with itself.
    std::string text =
        "define program [repeat stmt+] end\n"
        "define stmt [opt label] [expr] [list expr] ; | [attr number] [not \";\"] [see id] end\n"
        "define label [id] : end\n"
        "define expr [expr] + [term] | [term] end\n"
        "define term [number] | ( [expr] ) end\n"
        "redefine term ... | [opt label] end\n"
        "function main\n    replace [program] P [program]\n    by P\nend\n";
    // An alternative of one item is named directly, as [number] in `term`; one of several gets a
    // numbered row, as __term_1__ for the bracketed expression. For `expr`, __expr_1__ holds what
    // follows the leading [expr], here "+" [term], and is listed with the other alternative rows.
    // The four closing rows then split the type: __expr_2__ and __expr_3__ for the start that is
    // not recursive, __expr_4__ and __expr_5__ for [expr] followed by a tail. The row `expr`
    // itself joins __expr_3__ and __expr_5__ by leftchoose.
    EXPECT_EQ(described(text, "define "),
              (std::vector<std::string>{
                  "define program order [repeat_1_stmt]",
                  "define stmt choose [__stmt_1__] [__stmt_2__]",
                  "define repeat_0_stmt generaterepeat [stmt]",
                  "define repeat_1_stmt repeat [stmt] [repeat_0_stmt]",
                  "define __stmt_1__ order [opt__label] [expr] [list_0_expr] \";\"",
                  "define label order [id] \":\"",
                  "define opt__label choose [label] [empty]",
                  "define expr leftchoose [__expr_3__] [__expr_5__]",
                  "define list_0_expr generatelist [expr]",
                  "define list_1_expr list [expr] [list_0_expr]",
                  "define __stmt_2__ order [attr__number] [not__lit__;] [see__id]",
                  "define attr__number choose [attr_1_number] [empty]",
                  "define attr_1_number order [ZOL_ATTR_] [number]",
                  "define lit__; order \";\"",
                  "define not__lit__; lookahead [lit__;] [ZOL_NOT_]",
                  "define see__id lookahead [id] [ZOL_SEE_]",
                  "define __expr_1__ order \"+\" [term]",
                  "define term choose [number] [__term_1__] [opt__label]",
                  "define __term_1__ order \"(\" [expr] \")\"",
                  "define __expr_2__ choose [term]",
                  "define __expr_3__ order [__expr_2__]",
                  "define __expr_4__ choose [__expr_1__]",
                  "define __expr_5__ order [expr] [__expr_4__]",
              }));
}

// Locals are numbered formals first, then by first mention; `_` adds an
// anonymous local with its construct of the empty value just before its part.
TEST(SourceFormat, RuleLocalsPartsAndCounts) {
    // The rule `wrap` binds variables in each way the numbering must handle: formals, a
    // deconstruct, an import, the replace pattern and a construct. Main calls it with `each`, and
    // builds both of its own constructs on `_`.
    std::string text = program(
        "global Count [number]\n"
        "function wrap A [item] S [repeat item]\n"
        "    deconstruct A  ( Inner [repeat item] )\n"
        "    import Count\n"
        "    replace [repeat item] R [repeat item]\n"
        "    construct T [stringlit] _ [quote A]\n"
        "    where not T [= \"\"]\n"
        "    export Count Count [+ 1]\n"
        "    by R [. Inner] [. S]\n"
        "end\n",
        "    construct Items [repeat item] _ [^ P]\n    construct Q [repeat item] _ [wrap each Items Items]\n");
    // The prefix of two blanks picks the indented lines of both rules, so they follow one another
    // without a heading. In `wrap`, prepatternlocals is 4 because A, S, Inner and Count are bound
    // before the replace; main has 0, as its replace comes first. Count gets its type from the
    // global's declaration, since the import names none. In main the last number of a local equals
    // its later mentions: Items is 2 for its two uses in the `wrap` call, and Q is 0 because
    // nothing reads it.
    EXPECT_EQ(described(text, "  "),
              (std::vector<std::string>{
                  // wrap
                  "  flags isCalled",
                  "  prepatternlocals 4",
                  "  formal 1 A item 3",
                  "  formal 2 S repeat_0_item 2",
                  "  local 3 Inner repeat_0_item 3",
                  "  local 4 Count number 4",
                  "  local 5 R repeat_0_item 1",
                  "  local 6 _anonymous_6 stringlit 2",
                  "  local 7 T stringlit 1",
                  "  before deconstruct A: ( Inner [repeat_0_item] )",
                  "  before import Count global 5",
                  "  replace repeat_0_item: R [repeat_0_item]",
                  "  after construct _anonymous_6: \"\"",
                  "  after construct T: _anonymous_6 [quote A]",
                  "  after where not: T [= \"\"]",
                  "  after export Count global 5: Count [+ 1]",
                  "  by: R [. Inner] [. S]",
                  // main
                  "  prepatternlocals 0",
                  "  local 1 P program 2",
                  "  local 2 _anonymous_2 repeat_0_item 1",
                  "  local 3 Items repeat_0_item 2",
                  "  local 4 _anonymous_4 repeat_0_item 1",
                  "  local 5 Q repeat_0_item 0",
                  "  replace program: P [program]",
                  "  after construct _anonymous_2:",
                  "  after construct Items: _anonymous_2 [^ P]",
                  "  after construct _anonymous_4:",
                  "  after construct Q: _anonymous_4 [wrap each Items Items]",
                  "  by: P",
              }));
}

}  // namespace
