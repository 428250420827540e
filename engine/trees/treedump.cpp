// A one-line text form of a tree's structure, for diagnostics and tests.
#include "treedump.h"
#include "trees.h"
#include "../trees/predefined.h"
#include "../ident/ident.h"

namespace {

// Renders a tree as one line of text by recursive descent, gathering everything in a single
// string. The node's kind picks the format: variables and expressions print as name@number, an
// expression adding its rule calls in brackets; other kinds above kindEmpty print as quoted raw
// text; structure nodes print their kids in parentheses. The words for structure kinds come from a
// table indexed by kind, so its order must follow their numbering up to kindEmpty. No tree is
// changed.
const char *kindText(int kind) {
    static const char *const structure[] = {"order", "choose", "repeat", "list", "leftchoose", "generaterepeat",
                                            "generatelist", "lookahead", "push", "pop", "empty"};
    if (kind <= kindEmpty) return structure[kind];
    if (kind == kindFirstTime) return "bind";
    if (kind == kindSubsequentUse) return "use";
    if (kind == kindExpression) return "expr";
    if (kind == kindLastExpression) return "lastexpr";
    if (kind == kindRuleCall) return "call";
    const char *n = identName(static_cast<uint32_t>(kindName[kind]));
    return *n == '*' ? n + 1 : n;
}

void dump(int t, std::string &out, int depth) {
    if (t <= 0) {
        out += "0";
        return;
    }
    // Bounds the stack used on very deep trees.
    if (depth > 200) {
        out += "...";
        return;
    }
    const TreeNode &n = trees[t];
    if (n.kind >= kindFirstTime && n.kind <= kindLastExpression) {
        out += std::string(identName(n.name)) + "@" + std::to_string(n.count) + ":" + kindText(n.kind);
        if ((n.kind == kindExpression || n.kind == kindLastExpression) && n.firstKid > 0) {
            // The calls, and the arguments of each, end at a zero kid cell; the count of these
            // nodes is printed as a number instead.
            for (int c = n.firstKid; kids[c] > 0; c++) {
                const TreeNode &call = trees[kids[c]];
                out += " [rule" + std::to_string(call.name);
                for (int a = 0; call.firstKid > 0 && kids[call.firstKid + a] > 0; a++) {
                    out += " ";
                    dump(kids[call.firstKid + a], out, depth + 1);
                }
                out += "]";
            }
        }
        return;
    }
    if (n.kind > kindEmpty) {
        out += "'" + std::string(identName(n.rawName)) + "':" + kindText(n.kind);
        return;
    }
    out += std::string(identName(n.name)) + ":" + kindText(n.kind);
    if (n.kind == kindChoose) out += "#" + std::to_string(n.count);
    // The count of a choose node is its alternative's number, so just one kid is printed.
    int count = n.kind == kindChoose ? 1 : n.count;
    if (n.kind == kindEmpty || count <= 0 || n.firstKid <= 0) return;
    out += "(";
    for (int i = 0; i < count; i++) {
        if (i) out += ", ";
        dump(kids[n.firstKid + i], out, depth + 1);
    }
    out += ")";
}

}  // namespace

std::string tree_dump(int t) {
    std::string out;
    dump(t, out, 0);
    return out;
}
