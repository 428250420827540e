// Rule parts: construct, deconstruct, where, import, export and assert, run
// in order until one fails.
#include <string>
#include "transform.h"
#include "../base/messages.h"
#include "../base/options.h"
#include "../ident/ident.h"
#include "../trees/trees.h"

namespace {


// Build a replacement into a fresh slot, so that no replacement trace is printed for it.
int32_t build(int replacement, Frame &frame) {
    int32_t slot = 0;
    transformer_makeReplacement(replacement, &slot, frame);
    return slot;
}

}  // namespace

// The condition node's count field holds the index of the local to test, and firstKid leads to its
// calls. They work on t, a copy of the binding, so frame.locals keeps its value. With no calls,
// all gives true and otherwise the result is false.
bool transformer_testCondition(int condition, Frame &frame, bool all) {
    int32_t t = frame.locals[trees[condition].count];
    bool any = false, every = true;
    if (trees[condition].firstKid != 0) transformer_applyRules(trees[condition].firstKid, frame, &t, any, every);
    return all ? every : any;
}

// Parts are numbered from 1, and a count of 0 succeeds. Each part sees the locals bound by those
// before it, so their order matters; a failure leaves earlier bindings in the frame.
void transformer_processParts(uint32_t ruleName, int count, RulePart *parts, Frame &frame, bool &ok) {
    ok = true;
    for (int i = 1; i <= count && ok; i++) {
        RulePart &p = parts[i];
        switch (p.kind) {
        case partConstruct:
            frame.locals[p.localIndex] = build(p.replacement, frame);
            break;
        case partDeconstruct: {
            int S = frame.locals[p.localIndex];
            if (p.star)
                ok = transformer_searchTreeForDeconstructPattern(p.pattern, S, frame, p.skipType, p.skipRepeat);
            else
                ok = transformer_matchTreeToPattern(p.pattern, S, frame);
            if (p.negated) ok = !ok;
            break;
        }
        case partWhere:
            ok = transformer_testCondition(p.replacement, frame, p.all);
            if (p.negated) ok = !ok;
            break;
        case partImport: {
            int B = transformer_callEnvironment[0].locals[p.globalIndex];
            frame.locals[p.localIndex] = B;
            if (B == 0)
                error(transformer_ruleContext(ruleName),
                      "Imported global variable '" + std::string(identName(p.name)) + "' has not been bound", 20, 503);
            // An import without a pattern only binds the local. With one, a mismatch fails the
            // part list like a deconstruct.
            ok = p.pattern == 0 || transformer_matchTreeToPattern(p.pattern, B, frame);
            break;
        }
        case partExport:
            if (p.replacement != 0) {
                // The destructor clears the flag even when build leaves by an exception, so later
                // replacements do not share bindings by mistake.
                struct Sharing {
                    explicit Sharing(bool on) { transformer_shareBindings = on; }
                    ~Sharing() { transformer_shareBindings = false; }
                } sharing(transformer_exportUnread(p.replacement));
                frame.locals[p.localIndex] = build(p.replacement, frame);
            }
            // Without a replacement this publishes the local's present binding; otherwise local
            // and global now name the same new tree.
            transformer_callEnvironment[0].locals[p.globalIndex] = frame.locals[p.localIndex];
            // An exported frame is exempt from discarding, since the global in frame 0 may still
            // refer to trees this attempt allocated.
            frame.exported = true;
            break;
        case partAssert: {
            bool holds = transformer_testCondition(p.replacement, frame, p.all);
            if (p.negated) holds = !holds;
            // Unlike a failed where, a failed assertion is reported as an error and does not clear
            // ok.
            if (!holds)
                error(transformer_ruleContext(ruleName), "Assertion on '" + std::string(identName(p.name)) + "' failed", 20, 504);
            break;
        }
        default:
            error("", "Fatal ZOL error in processParts", 22, 508);
        }
    }
}
