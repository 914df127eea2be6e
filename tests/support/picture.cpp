/*
 * Builds the stb_image decoder into this translation unit and wraps it in a loader that hands back
 * its own copy of the pixels.
 */
#include "picture.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace qtest {

Picture load_png(const std::string &path)
{
    Picture p;
    int n = 0;
    // The final 3 makes stb_image convert to RGB whatever the file holds; n receives the file's
    // own channel count, unused here.
    if (unsigned char *data = stbi_load(path.c_str(), &p.w, &p.h, &n, 3)) {
        p.rgb.assign(data, data + size_t(p.w) * p.h * 3);
        stbi_image_free(data);
    } else {
        p.w = p.h = 0;
    }
    return p;
}

} // namespace qtest
