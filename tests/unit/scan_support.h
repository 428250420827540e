// Test support for the scanner and image tests: a fresh engine with a tool's
// built program image loaded, scans of texts and files, and the token table.
#pragma once
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include "engine_fixture.h"
#include "engine/driver/driver.h"
#include "engine/base/limits.h"
#include "engine/base/runtime.h"
#include "engine/image/loadstore.h"
#include "engine/ident/ident.h"
#include "engine/scanner/input.h"
#include "engine/scanner/tokenizer.h"

namespace scantest {

inline std::string imagePath(const std::string &tool) { return std::string(ZOL_BINARY_DIR) + "/images/" + tool + ".img"; }

// The bytes of a tool's built image, read once and kept for the whole run
// (the loaded tables point into them).
inline const std::vector<unsigned char> &imageBytes(const std::string &tool) {
    static std::map<std::string, std::vector<unsigned char>> cache;
    auto it = cache.find(tool);
    if (it == cache.end()) {
        std::ifstream in(imagePath(tool), std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        it = cache.emplace(tool, std::move(bytes)).first;
    }
    return it->second;
}

// The engine started afresh as a tool starts it before loading (size 64).
inline void freshEngine() { zoltest::freshEngine(); }

// Loads the bytes into the fresh engine's tables as the driver does; options
// already set stand for the command line's. The bytes must stay alive.
inline void restore(const std::vector<unsigned char> &bytes) {
    ZOL_CZOL = bytes.data();
    ZOL_CZOL_size = bytes.size();
    options[quiet] = options[OptionFlag::loadImage] = true;
    LoadStore_Restore();
}

inline void loadTool(const std::string &tool) {
    freshEngine();
    restore(imageBytes(tool));
}

struct Token {
    std::string text, raw;
    int kind, line;
    bool operator==(const Token &o) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Token &t) {
    return os << "{\"" << t.text << "\", kind " << t.kind << ", line " << t.line << "}";
}

// The token table of the latest scan, end token included.
inline std::vector<Token> tokens() {
    std::vector<Token> v;
    for (int h = 1; h <= lastTokenHandle; h++)
        v.push_back({identName(inputTokens[h]), identName(inputTokenRaw[h]), inputTokenKind[h],
                     inputTokenLineNum[h] % maxLines});
    return v;
}

// Scans a text handed over in memory.
inline std::vector<Token> scanText(const std::string &text) {
    scanner_tokenize(text, false);
    return tokens();
}

// A scratch directory of this test process: tests run as parallel processes.
inline std::string scratchDir() {
    static std::string dir = [] {
        std::string d = ::testing::TempDir() + "zol_scan_" + std::to_string(getpid()) + "/";
        mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir;
}

inline std::string writeTemp(const std::string &name, const std::string &content) {
    std::string path = scratchDir() + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Scans a file with the given content. Gives the abort code (0 when the scan
// ended normally); after an abort the input is closed as the run's end would.
inline int scanFile(const std::string &content, const std::string &name = "scan_input.txt") {
    std::string path = writeTemp(name, content);
    try {
        scanner_tokenize(path, true);
    } catch (ZolAbort &a) {
        scanner_closeFile();
        return a.code == 0 ? -1 : a.code;
    }
    return 0;
}

}  // namespace scantest
