// Test runner: the engine with a program image read from a file, so that
// small test programs run like tools. Usage: zoltest IMAGE [tool arguments].
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>
#include "engine/driver/driver.h"
#include "engine/image/loadstore.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: zoltest IMAGE [arguments]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "zoltest: cannot read %s\n", argv[1]);
        return 2;
    }
    static std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ZOL_CZOL = image.data();
    ZOL_CZOL_size = image.size();
    return zol_main(argc - 1, argv + 1);
}
