// Entry of the story tool: the engine running the embedded story program image.
#include "engine/driver/driver.h"
#include "engine/image/loadstore.h"

extern const unsigned char story_image[];
extern const size_t story_image_size;

int main(int argc, char **argv) {
    ZOL_CZOL = story_image;
    ZOL_CZOL_size = story_image_size;
    return zol_main(argc, argv);
}
