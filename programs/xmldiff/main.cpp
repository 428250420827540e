// Entry of the xmldiff tool: the engine running the embedded xmldiff program image.
#include "engine/driver/driver.h"
#include "engine/image/loadstore.h"

extern const unsigned char xmldiff_image[];
extern const size_t xmldiff_image_size;

int main(int argc, char **argv) {
    ZOL_CZOL = xmldiff_image;
    ZOL_CZOL_size = xmldiff_image_size;
    return zol_main(argc, argv);
}
