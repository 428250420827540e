// The image builder's own checks on a program description: each mistake gives
// one diagnostic "file:line: message" at the line that holds it, or
// "file: message" when it belongs to no line.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "engine_fixture.h"
#include "imagebuild/builder.h"
#include "imagebuild/description.h"
#include "scan_support.h"

namespace {

// A complete description, one line each; cases change, insert or drop lines.
const std::vector<std::string> base = {
    "source \"t.Zol\"",                           // 1
    "token 15 id [$\\u][$\\i]*",                  // 2
    "token 20 number \\d+",                       // 3
    "token 12 stringlit \"[(\\\\\\c)#\"]*\"",     // 4
    "token 13 charlit '[(\\\\\\c)#']*'",          // 5
    "token 26 space [ \\x09]+",                   // 6
    "token 27 newline \\x0a",                     // 7
    "token 10 ignore \"$%&*/ UNDEFINED /*&%$\"",  // 8
    "options quiet loadImage",                    // 9
    "define program order [repeat_0_id]",         // 10
    "define repeat_0_id generaterepeat [id]",     // 11
    "rule 61 function main",                      // 12
    "  prepatternlocals 0",                       // 13
    "  local 1 P program 1",                      // 14
    "  replace program: P [program]",             // 15
    "  by: P",                                    // 16
    "end",                                        // 17
};

std::vector<std::string> with(int line, const std::string &text) {
    std::vector<std::string> v = base;
    v[static_cast<size_t>(line - 1)] = text;
    return v;
}

// The lines with `count` copies of item(k), k = 1.., inserted before line `before`.
std::vector<std::string> inserting(int before, int count, const std::function<std::string(int)> &item) {
    // Works on a copy, so base stays the same for the next case.
    std::vector<std::string> v = base;
    std::vector<std::string> items;
    for (int k = 1; k <= count; k++) items.push_back(item(k));
    v.insert(v.begin() + (before - 1), items.begin(), items.end());
    return v;
}

// Builds the lines as a description file and gives the recorded diagnostics as text, in their
// order; the result is empty when the build reports nothing.
std::vector<std::string> mistakes(const std::vector<std::string> &lines) {
    std::string text;
    // One newline for each entry keeps the position in the vector plus 1 equal to the line number
    // in the file.
    for (const std::string &l : lines) text += l + "\n";
    std::string path = scantest::writeTemp("t.prog", text);
    zoltest::freshEngine();  // for its large stack
    try {
        // Reading and compiling share the try, so a BuildFailed from either ends here. The
        // exception itself is dropped, because the messages are taken from diagnostics below.
        builder_compile(readDescription(path));
    } catch (BuildFailed &) {
    }
    std::vector<std::string> out;
    for (const Diagnostic &d : diagnostics) {
        // A copy is renamed to the short file name, as the description was read from the path
        // writeTemp gave and the expected texts must not depend on it.
        Diagnostic shown = d;
        shown.file = "t.prog";
        out.push_back(diag_format(shown));
    }
    // The list is shared by the builds of this process; left filled, it would add this case's
    // messages to the next one's.
    diagnostics.clear();
    return out;
}

// The table below rests on this: if the untouched base gave a diagnostic, a case's message could
// come from the base and not from its one change.
TEST(BuilderErrors, TheBaseDescriptionBuilds) { EXPECT_EQ(mistakes(base), std::vector<std::string>{}); }

TEST(BuilderErrors, EachAtItsLine) {
    auto key = [](int k) { return "key \"k" + std::to_string(k) + "\""; };
    struct Case {
        std::vector<std::string> lines;
        std::string expected;
    } cases[] = {
        // settings and token definitions
        {with(9, "options quiet fast"), "t.prog:9: unknown option 'fast'"},
        {inserting(2, 1, [](int) { return "compound \"\""; }), "t.prog:2: bad compound token"},
        {inserting(2, 129, [](int k) { return "compound \"c" + std::to_string(k) + "\""; }),
         "t.prog:130: too many compound tokens"},
        {inserting(2, 17, [](int k) { return "comment \"#" + std::to_string(k) + "\" eol"; }),
         "t.prog:18: too many comment conventions"},
        // a keyword given twice counts once: the 769th distinct one is over
        {inserting(2, 770, [&](int k) { return key(k == 2 ? 1 : k); }), "t.prog:771: too many keywords"},
        // patterns 8 to 65 on lines 9 to 66
        {inserting(9, 58, [](int k) { return "token 30 x" + std::to_string(k) + " x"; }),
         "t.prog:66: too many token patterns"},
        {with(3, "token 20 num \\d+"), "t.prog:3: token pattern 2 must be number"},
        {with(3, "token 20 number (ab"), "t.prog:3: token number: missing ')'"},
        // grammar rows
        {inserting(12, 1, [](int) { return "define program order [id]"; }), "t.prog:12: type 'program' defined twice"},
        {inserting(12, 1, [](int) { return "define id order [number]"; }), "t.prog:12: type 'id' defined twice"},
        {with(10, "define program sequence [repeat_0_id]"), "t.prog:10: unknown grammar kind 'sequence'"},
        {with(10, "define program order [repeat_0_idd]"), "t.prog:10: undefined type [repeat_0_idd]"},
        {with(11, "define repeat_0_id generaterepeat [id] [id]"),
         "t.prog:11: type 'repeat_0_id': a generaterepeat or generatelist row has one kid: the element"},
        {with(10, "define programme order [repeat_0_id]"), "t.prog: the grammar has no type 'program'"},
        // globals and rules
        {inserting(12, 1, [](int) { return "global 6 Count number"; }), "t.prog:12: globals must be numbered from 5 in order"},
        {with(12, "rule 62 function main"), "t.prog:12: rules must be numbered from 61 in order"},
        {with(12, "rule 61 procedure main"), "t.prog:12: unknown rule kind 'procedure'"},
        {with(13, "  flags hurried"), "t.prog:12: unknown flag 'hurried'"},
        {inserting(15, 1, [](int) { return "  formal 2 A id 1"; }), "t.prog:12: formals must come first"},
        {inserting(15, 256, [](int k) { return "  local " + std::to_string(k + 1) + " L" + std::to_string(k) + " id 0"; }),
         "t.prog:12: too many locals"},
        {with(15, "  local 2 Q id 0"), "t.prog:12: rule main has no pattern"},
        {with(15, "  match program: P [program]"), "t.prog:12: a match rule has no replacement"},
        {with(16, "  by: P ]"), "t.prog:16: rule main: the text does not parse as [program], at or near: P >>> ] <<<"},
        {with(12, "rule 61 function mainly"), "t.prog: the program has no rule 'main'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // Comparing whole lists demands exactly one diagnostic, so a second message following from
        // the same mistake fails the case too.
        EXPECT_EQ(mistakes(c.lines), std::vector<std::string>{c.expected});
    }
}

}  // namespace
