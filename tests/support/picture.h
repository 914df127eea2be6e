// PNG pictures the tests read back: 8-bit RGB, rows from the top.
#pragma once

#include <string>
#include <vector>

namespace qtest {

struct Picture {
    int w = 0, h = 0; // 0 x 0 when the file could not be read
    std::vector<unsigned char> rgb;

    const unsigned char *at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
    bool operator<(const Picture &o) const { return rgb < o.rgb; }
};

Picture load_png(const std::string &path);

} // namespace qtest
