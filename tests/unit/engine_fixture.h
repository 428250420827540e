// Test support: a freshly started engine in the test process, optionally with
// a program image loaded, and paths of the built images.
#pragma once
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <utility>
#include <iterator>
#include <string>
#include <vector>
#include "engine/driver/driver.h"
#include "engine/base/runtime.h"
#include "engine/image/loadstore.h"

namespace zoltest {

// Start the engine from scratch, as a tool does before it loads its image
// (size 64, all tables new), with the run-time streams set up. A large stack
// keeps start-up free of notes.
inline void freshEngine() {
    struct rlimit rl {};
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_STACK, &rl);
    }
    ZOL_CZOL = nullptr;
    ZOL_CZOL_size = 0;
    static char name[] = "unit_tests";
    static char *argv[] = {name, nullptr};
    runtime_initialize(1, argv);
    messages_restoreSignals();  // the test framework keeps the signals
    driver_initializeForBuild();
}

// Runs f; gives the abort code it ended with (0 when none) and what it wrote
// on standard error.
inline std::pair<int, std::string> attempt(const std::function<void()> &f) {
    testing::internal::CaptureStderr();
    int code = 0;
    try {
        f();
    } catch (const ZolAbort &a) {
        code = a.code;
    }
    return {code, testing::internal::GetCapturedStderr()};
}

inline std::string toolImage(const std::string &tool) { return std::string(ZOL_BINARY_DIR) + "/images/" + tool + ".img"; }
inline std::string testImage(const std::string &name) { return std::string(ZOL_BINARY_DIR) + "/test-images/" + name + ".img"; }

inline std::vector<unsigned char> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh engine with the given image loaded into its tables. The bytes must
// outlive the engine's use of them.
inline void loadImage(const std::vector<unsigned char> &bytes) {
    freshEngine();
    ZOL_CZOL = bytes.data();
    ZOL_CZOL_size = bytes.size();
    options[OptionFlag::quiet] = options[OptionFlag::loadImage] = true;
    LoadStore_Restore();
}

}  // namespace zoltest
