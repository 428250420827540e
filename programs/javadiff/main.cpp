// Entry of the javadiff tool: the engine running the embedded javadiff program image.
#include "engine/driver/driver.h"
#include "engine/image/loadstore.h"

extern const unsigned char javadiff_image[];
extern const size_t javadiff_image_size;

int main(int argc, char **argv) {
    ZOL_CZOL = javadiff_image;
    ZOL_CZOL_size = javadiff_image_size;
    return zol_main(argc, argv);
}
