// Tokenizer benchmark: loads the javadiff image into the engine and tokenizes
// one input file several times; reports MB/s and tokens/s of the scan alone.
#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>
#include "engine/driver/driver.h"
#include "engine/image/loadstore.h"
#include "engine/scanner/tokenizer.h"

// Times the tokenizer by itself: the engine is set up and its image restored once, outside the
// timed part, and then the same file is scanned again and again in that one process. The fastest
// scan supplies the printed rates, and an engine abort ends the run with status 1.
extern const unsigned char javadiff_image[];
extern const size_t javadiff_image_size;

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: tokenize_bench FILE [repetitions]\n");
        return 2;
    }
    int reps = argc > 2 ? atoi(argv[2]) : 5;
    struct rlimit rl {};
    getrlimit(RLIMIT_STACK, &rl);
    // Raising the soft limit as far as the hard limit needs no privilege.
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_STACK, &rl);
    std::ifstream in(argv[1], std::ios::binary);
    // These bytes serve only for the size in the report; the scan is given the file name.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        driver_initializeForBuild();
        ZOL_CZOL = javadiff_image;
        ZOL_CZOL_size = javadiff_image_size;
        options[quiet] = options[loadImage] = true;
        LoadStore_Restore();
        double best = 1e30;
        for (int r = 0; r < reps; r++) {
            auto t0 = std::chrono::steady_clock::now();
            scanner_tokenize(argv[1], true);
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // The minimum is kept because other work on the machine can only lengthen a scan.
            if (s < best) best = s;
        }
        // A megabyte here is 1e6 bytes: 2,000,000 bytes in 0.05 s print as 40.0 MB/s.
        printf("tokenize %s: %zu bytes, %d tokens, best of %d: %.4f s, %.1f MB/s, %.2f Mtokens/s\n", argv[1],
               bytes.size(), lastTokenHandle, reps, best, bytes.size() / best / 1e6, lastTokenHandle / best / 1e6);
    } catch (ZolAbort &a) {
        fprintf(stderr, "tokenize_bench: aborted with code %d\n", a.code);
        return 1;
    }
    return 0;
}
