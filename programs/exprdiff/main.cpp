// Entry of the exprdiff tool: the engine running the embedded exprdiff program image.
#include "engine/driver/driver.h"
#include "engine/image/loadstore.h"

extern const unsigned char exprdiff_image[];
extern const size_t exprdiff_image_size;

int main(int argc, char **argv) {
    ZOL_CZOL = exprdiff_image;
    ZOL_CZOL_size = exprdiff_image_size;
    return zol_main(argc, argv);
}
