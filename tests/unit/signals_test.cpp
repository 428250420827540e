// The signal handler in a child process: a real signal raised inside the
// regions whose handlers report it. The end-to-end check with signals sent to
// running tools is tests/checks/fault_signals.sh.
#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>
#include "engine_fixture.h"
#include "engine/driver/driver.h"
#include "engine/ident/ident.h"
#include "engine/transformer/rules.h"
#include "engine/trees/trees.h"

namespace {

// An engine in phase 2 of a run of prog.Zol on in.txt, with the rule
// "readit" running and the signal handler installed.
void runningReadit() {
    zoltest::freshEngine();
    messages_installSignals();
    phase = 2;
    objectSourceFileName = "in.txt";
    zolSourceFileName = "prog.Zol";
    transformer_applyingRuleName = static_cast<uint32_t>(ident_install("readit", kindId));
}

// A fault while a built-in's parse runs inside the transformation: the
// parser's report, then the transformer's naming the running rule.
TEST(SignalsDeathTest, FaultInABuiltinParseReachesTheTransformHandler) {
    EXPECT_EXIT(
        {
            runningReadit();
            messages_enterTransform();
            messages_enterParse("[read] of file 'x.txt'");
            raise(SIGSEGV);
        },
        testing::ExitedWithCode(SIGSEGV),
        "^Segmentation violation\n"
        "\\[in.txt, prog.Zol\\] : ZOL0130E \\[read\\] of file 'x.txt' - Fatal ZOL error in parse \\(signal\\)\n"
        "\\[in.txt, prog.Zol\\] : ZOL0512E rule/function 'readit' - Fatal ZOL error \\(signal\\)\n$");
}

// Leaving the parse region leaves only the transformer's report; leaving a
// nested parse gives back the outer one's line.
TEST(SignalsDeathTest, RegionsNestAndUnwind) {
    EXPECT_EXIT(
        {
            runningReadit();
            MessagesRegion t = messages_enterTransform();
            MessagesRegion p = messages_enterParse("[parse]");
            messages_leaveParse(p);
            (void)t;
            raise(SIGFPE);
        },
        testing::ExitedWithCode(SIGFPE),
        "^Floating point exception\n\\[in.txt, prog.Zol\\] : ZOL0512E rule/function 'readit' - Fatal ZOL error \\(signal\\)\n$");
    EXPECT_EXIT(
        {
            runningReadit();
            MessagesRegion outer = messages_enterParse("input file 'in.txt'");
            MessagesRegion inner = messages_enterParse("[parse]");
            messages_leaveParse(inner);
            (void)outer;
            raise(SIGBUS);
        },
        testing::ExitedWithCode(SIGBUS),
        "^Bus error\n\\[in.txt, prog.Zol\\] : ZOL0130E input file 'in.txt' - Fatal ZOL error in parse \\(signal\\)\n$");
}

// An interrupt inside a region is left pending for the region's handler: the
// handler writes its text and returns.
TEST(SignalsDeathTest, InterruptInARegionIsDeferred) {
    EXPECT_EXIT(
        {
            runningReadit();
            messages_enterTransform();
            raise(SIGINT);
            _exit(messages_pendingSignal == SIGINT ? 42 : 1);
        },
        testing::ExitedWithCode(42), "^Program terminated\n$");
}

}  // namespace
