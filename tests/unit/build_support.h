// Test support: small program images compiled in the test process from a
// program's source text, for tests of what the builder writes and the loader reads.
#pragma once
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "engine_fixture.h"
#include "imagebuild/builder.h"
#include "imagebuild/source.h"

namespace zoltest {

// The image of the program text, compiled once per text and kept for the whole
// run (loaded tables point into it). Empty, with the diagnostics reported as a
// test failure, when the text does not build.
inline const std::vector<unsigned char> &builtImage(const std::string &text) {
    static std::map<std::string, std::vector<unsigned char>> cache;
    auto it = cache.find(text);
    if (it != cache.end()) return it->second;
    std::vector<unsigned char> bytes;
    freshEngine();  // for its large stack: the build starts the engine as a tool does
    try {
        bytes = builder_compile(readSourceText("test.zol", text));
    } catch (BuildFailed &) {
        for (const Diagnostic &d : diagnostics) ADD_FAILURE() << diag_format(d);
        diagnostics.clear();
    }
    return cache.emplace(text, std::move(bytes)).first->second;
}

}  // namespace zoltest
