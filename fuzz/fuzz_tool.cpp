// libFuzzer entry for one tool (ZOL_FUZZ_TOOL names it, ZOL_FUZZ_IMAGE its
// embedded program image): each input is one whole run of the tool, in
// process, on a file holding the input: scan, parse, transform and print (to
// /dev/null). Run-time finalisation releases every table, and the next run
// starts the engine afresh, as the image builder and the unit tests do (its
// tables come back zeroed).
//
// The engine's own fault handler would end the process with its status and
// hide the sanitizer's report, so the handlers present before the run (the
// fuzzer's and the sanitizers') are put back as soon as the run-time
// initialisation has installed the engine's.
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "engine/driver/driver.h"
#include "engine/base/limits.h"
#include "engine/base/runtime.h"
#include "engine/image/loadstore.h"

#define ZOL_CAT2(a, b) a##b
#define ZOL_CAT(a, b) ZOL_CAT2(a, b)
#define ZOL_STR2(a) #a
#define ZOL_STR(a) ZOL_STR2(a)

extern const unsigned char ZOL_FUZZ_IMAGE[];
extern const size_t ZOL_CAT(ZOL_FUZZ_IMAGE, _size);

namespace {

const int faultSignals[5] = {SIGINT, SIGILL, SIGFPE, SIGBUS, SIGSEGV};
struct sigaction saved[5];

void saveHandlers() {
    for (int i = 0; i < 5; i++) sigaction(faultSignals[i], nullptr, &saved[i]);
}

void putBackHandlers() {
    for (int i = 0; i < 5; i++) sigaction(faultSignals[i], &saved[i], nullptr);
}

std::string inputPath() {
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/zolfuzz-" ZOL_STR(ZOL_FUZZ_TOOL) "-" + std::to_string(getpid()) +
           ".in";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = inputPath();
    // The tables of one run are kept for the next: a fresh allocation of the
    // largest ones (and its sanitizer bookkeeping) would cost more than the run.
    static const bool keeping = (limits_keepTables(true), true);
    (void)keeping;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();

    // The tree and kid spaces at size 4 (200000 trees) keep each run's tables
    // small; identifier and token tables follow the image as always.
    std::vector<std::string> words = {ZOL_STR(ZOL_FUZZ_TOOL), "-s", "4", "-o", "/dev/null", path};
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    ZOL_CZOL = ZOL_FUZZ_IMAGE;
    ZOL_CZOL_size = ZOL_CAT(ZOL_FUZZ_IMAGE, _size);
    saveHandlers();
    runtime_initialize(static_cast<int>(words.size()), argv.data());
    putBackHandlers();
    try {
        driver_run();
    } catch (ZolAbort &) {
        // a reported error, a parse failure or a requested status: all normal
    }
    runtime_finalize();
    putBackHandlers();
    return 0;
}
