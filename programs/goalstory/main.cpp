// Entry of the goalstory tool: the engine running the embedded goalstory program image.
#include "engine/driver/driver.h"
#include "engine/image/loadstore.h"

extern const unsigned char goalstory_image[];
extern const size_t goalstory_image_size;

int main(int argc, char **argv) {
    ZOL_CZOL = goalstory_image;
    ZOL_CZOL_size = goalstory_image_size;
    return zol_main(argc, argv);
}
