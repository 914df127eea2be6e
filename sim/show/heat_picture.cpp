/*
 * Paints write counts as colours, with a legend strip under the map. heat_colour() gives zero its
 * own black and sends other counts through position(), a logarithmic place on the scale, and
 * ramp(), which blends fixed colours. The legend's bar uses ramp() and its ticks use position(),
 * so a tick stands under the colour its count has in the map.
 */
#include "show/heat_picture.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
constexpr int legend_height = 60;
constexpr int bar_x0 = 24, bar_x1 = 232, bar_y = glass_height + 22, bar_h = 10;
constexpr uint8_t background[3] = {40, 40, 40};
constexpr uint8_t ink[3] = {230, 230, 230};

// Colour at position p (0..1) of the scale.
void ramp(double p, uint8_t out[3])
{
    static constexpr double stops[][3] = {
        {70, 0, 110}, {200, 0, 30}, {255, 120, 0}, {255, 230, 0}, {255, 255, 255}};
    constexpr int n = sizeof stops / sizeof stops[0];
    const double at = std::clamp(p, 0.0, 1.0) * (n - 1);
    // Held to the last pair of stops, so p = 1 gives i = 3 and f = 1 and stops[i + 1] still
    // exists. For p = 0.6, at is 2.4, and green goes 0.4 of the way from 120 to 230, to 164.
    const int i = std::min(int(at), n - 2);
    const double f = at - i;
    for (int k = 0; k < 3; ++k)
        out[k] = uint8_t(std::lround(stops[i][k] + f * (stops[i + 1][k] - stops[i][k])));
}

// Where a count sits on the scale: 1 at the left end, `most` at the right.
double position(uint32_t count, uint32_t most)
{
    // The count must be at least 1, as zero has no logarithm; heat_colour() deals with zero first.
    // A most of 1 would divide by log 1 = 0, so it goes to the right end. A count of 10 with a
    // most of 1000 sits at 1/3.
    return most <= 1 ? 1.0 : std::log(double(count)) / std::log(double(most));
}

void fill(Image &img, int x0, int y0, int x1, int y1, const uint8_t colour[3])
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            std::copy(colour, colour + 3, img.at(x, y));
}
} // namespace

void heat_colour(uint32_t count, uint32_t most, uint8_t out[3])
{
    if (count == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    ramp(position(count, most), out);
}

Image heat_image(const std::vector<uint32_t> &counts, const std::string &span,
                 const CaptionFont &font)
{
    const uint32_t most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    Image img;
    img.resize(glass_width, glass_height + legend_height);
    fill(img, 0, glass_height, glass_width, img.height, background);
    for (int gy = 0; gy < glass_height; ++gy) {
        for (int gx = 0; gx < glass_width; ++gx)
            heat_colour(counts[glass_memory_index(gx, gy)], most, img.at(gx, gy));
    }

    draw_text(img, 4, glass_height + 6, "writes per pixel, " + span, font, 1, ink);
    // Never written, then the scale from 1 to the most.
    const uint8_t black[3] = {0, 0, 0};
    fill(img, 6, bar_y, 6 + bar_h, bar_y + bar_h, black);
    draw_text(img, 8, bar_y + bar_h + 4, "0", font, 1, ink);
    for (int x = bar_x0; x < bar_x1; ++x) {
        uint8_t c[3];
        // Divided by the width less one, 207, so the last column, 231, reaches exactly 1.
        ramp(double(x - bar_x0) / (bar_x1 - 1 - bar_x0), c);
        fill(img, x, bar_y, x + 1, bar_y + bar_h, c);
    }
    if (most == 0)
        return img;
    // Ticks at 1, the powers of ten between, and the most.
    std::vector<uint32_t> ticks = {1};
    // The fixed bound ends the loop with t at 1000000000, before another factor of ten would
    // overflow 32 bits.
    for (uint32_t t = 10; t < most && t <= 100000000; t *= 10)
        ticks.push_back(t);
    if (most > 1)
        ticks.push_back(most);
    // A tick's x on the bar, and the left end of its label `w` wide.
    auto tick_and_label_x = [&](uint32_t tick, int w) {
        // With a most of 1000, the tick for 10 lands at 24 + 69 = 93.
        const int x = bar_x0 + int(std::lround(position(tick, most) * (bar_x1 - 1 - bar_x0)));
        return std::pair{x, std::clamp(x - w / 2, 0, glass_width - w)};
    };
    // Labels never overlap; the most is always labelled.
    const int last_from =
        tick_and_label_x(most, int(std::to_string(most).size()) * font.width).second;
    int free_from = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
        const std::string label = std::to_string(ticks[i]);
        const int w = int(label.size()) * font.width;
        const auto [x, label_left] = tick_and_label_x(ticks[i], w);
        fill(img, x, bar_y + bar_h, x + 1, bar_y + bar_h + 3, ink);
        const bool last = i + 1 == ticks.size();
        // The last label's place is reserved in advance, and a label that would come within one
        // character of it or of the previous label is left out. Its tick mark has already been
        // drawn.
        if (!last && (label_left < free_from || label_left + w + font.width > last_from))
            continue;
        draw_text(img, label_left, bar_y + bar_h + 4, label, font, 1, ink);
        free_from = label_left + w + font.width;
    }
    return img;
}

} // namespace sim
