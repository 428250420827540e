// Message layout: the bracketed file part by phase, the ZOL code, severity
// letters and qualifiers, empty contexts, and the fatal path of `error`.
#include <gtest/gtest.h>
#include <string>
#include "engine/driver/driver.h"

namespace {

// The bracketed part of a message is built from three engine globals. The fixture only saves and
// restores them, and each row of the test sets all three itself.
class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        savedPhase = phase;
        savedInput = objectSourceFileName;
        savedSource = zolSourceFileName;
    }
    void TearDown() override {
        phase = savedPhase;
        objectSourceFileName = savedInput;
        zolSourceFileName = savedSource;
    }
    int savedPhase = 0;
    std::string savedInput, savedSource;
};

struct Line {
    const char *why;
    int phase;
    const char *input, *source, *context, *message;
    // Severity decides the letter, the qualifier and whether the call returns: 0 gives I, 1 gives
    // W and the others tested give E. 2 and 21 add the implementation limit text, 22 the internal
    // error text, and from 20 upwards the error is fatal.
    int severity, code;
    const char *expected;
    bool fatal;
};

TEST_F(Messages, LayoutBySeverityAndPhase) {
    // The code is printed as the number behind "ZOL0", or behind "ZOL" once it exceeds 999, so 7
    // becomes ZOL07E and 1000 becomes ZOL1000E. In phase 2 an empty input name drops its comma
    // too, while an empty program source leaves "[prog.in, ]".
    const Line cases[] = {
        {"start-up warning has nothing in brackets", 0, "", "", "", "Stack low", 1, 911,
         "[] : ZOL0911W - (Warning) Stack low\n", false},
        {"information", 0, "", "", "", "Reduced", 0, 913, "[] : ZOL0913I - (Information) Reduced\n", false},
        {"loading: only the program source", 1, "prog.in", "main.Zol", "", "Bad image", 10, 401,
         "[main.Zol] : ZOL0401E - Bad image\n", false},
        {"phase 2: input, comma, program source", 2, "prog.in", "main.Zol", "line 12 of prog.in",
         "Syntax error at or near:", 10, 192,
         "[prog.in, main.Zol] : ZOL0192E line 12 of prog.in - Syntax error at or near:\n", false},
        {"phase 2 without an input name", 2, "", "main.Zol", "", "m", 10, 500, "[main.Zol] : ZOL0500E - m\n", false},
        {"phase 2 before the program source is known", 2, "prog.in", "", "", "m", 10, 500,
         "[prog.in, ] : ZOL0500E - m\n", false},
        {"implementation limit, not fatal", 0, "", "", "ctx", "m", 2, 102,
         "[] : ZOL0102E ctx - (ZOL implementation limit) m\n", false},
        {"fatal error has no qualifier", 0, "", "", "", "m", 20, 991, "[] : ZOL0991E - m\n", true},
        {"fatal implementation limit", 0, "", "", "", "m", 21, 101,
         "[] : ZOL0101E - (ZOL implementation limit) m\n", true},
        {"internal error", 0, "", "", "", "m", 22, 971, "[] : ZOL0971E - (ZOL internal error) m\n", true},
        {"other severity below 20", 0, "", "", "", "m", 5, 500, "[] : ZOL0500E - m\n", false},
        {"other severity above 22", 0, "", "", "", "m", 30, 500, "[] : ZOL0500E - m\n", true},
        {"a code above 999 has no zero", 0, "", "", "", "m", 10, 1000, "[] : ZOL1000E - m\n", false},
        {"a short code is not padded", 0, "", "", "", "m", 10, 7, "[] : ZOL07E - m\n", false},
        {"empty message", 0, "", "", "ctx", "", 10, 999, "[] : ZOL0999E ctx - \n", false},
    };
    for (const Line &c : cases) {
        SCOPED_TRACE(c.why);
        phase = c.phase;
        objectSourceFileName = c.input;
        zolSourceFileName = c.source;
        testing::internal::CaptureStderr();
        // Stays 0 when error returns, which is how a row that is not fatal is recognised.
        int code = 0;
        // The abort is caught here so that the capture is always ended below. If it escaped, the
        // remaining rows would not run and stderr would stay redirected.
        try {
            error(c.context, c.message, c.severity, c.code);
        } catch (const ZolAbort &a) {
            code = a.code;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
        EXPECT_EQ(code, c.fatal ? 1 : 0) << "fatal severities abort with code 1, others return";
    }
}

}  // namespace
