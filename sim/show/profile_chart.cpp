/*
 * Draws a titled chart of horizontal bars in a picture sized from the font and the number of bars
 * shown. The layout is settled first, then the axis is chosen from the largest share among those
 * bars, and then each row gets its label, its bar scaled to that axis and its percentage.
 */
#include "show/profile_chart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// Clipped to the picture, since Image::at() checks no bounds.
void fill(Image &img, int x0, int y0, int w, int h, const uint8_t rgb[3])
{
    for (int y = std::max(0, y0); y < std::min(img.height, y0 + h); ++y) {
        for (int x = std::max(0, x0); x < std::min(img.width, x0 + w); ++x) {
            uint8_t *p = img.at(x, y);
            p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2];
        }
    }
}

std::string shortened(const std::string &s, size_t chars)
{
    // chars must be at least 3, or the subtraction wraps round. A limit of 44 keeps 41 characters
    // and three dots.
    return s.size() <= chars ? s : s.substr(0, chars - 3) + "...";
}

} // namespace

Image profile_chart(const std::string &title, const std::vector<ChartBar> &bars,
                    const CaptionFont &font, size_t most)
{
    constexpr size_t label_chars = 44;
    constexpr int bar_w = 400, margin = 8, gap = 4;
    const int row = font.height + gap;
    const size_t n = std::min(bars.size(), most);
    const int label_w = int(label_chars) * font.width;
    Image img;
    // The two extra rows hold the title and the axis labels; the eight characters at the right
    // leave room for the percentage after a full bar.
    img.resize(margin * 3 + label_w + bar_w + 8 * font.width,
               margin * 2 + row * int(n + 2) + font.height);
    const uint8_t background[3] = {250, 250, 250}, ink[3] = {20, 20, 20}, bar[3] = {40, 110, 190},
                  scale[3] = {200, 200, 200};
    fill(img, 0, 0, img.width, img.height, background);
    draw_text(img, margin, margin, title, font, 1, ink);
    const int x_bar = margin * 2 + label_w;
    const int top = margin + row * 2 - gap;
    // The axis ends at the first of these at or above the top bar's share,
    // with a line at every tenth of it.
    double most_share = 0;
    for (size_t i = 0; i < n; ++i)
        most_share = std::max(most_share, bars[i].share);
    // A largest share of 0.13 picks 0.2: the axis ends at 20%, its lines are 2% apart and that bar
    // is 0.65 * 400 = 260 pixels long.
    double axis = 1;
    for (const double a : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0}) {
        if (a >= most_share) {
            axis = a;
            break;
        }
    }
    for (int p = 0; p <= 10; ++p)
        fill(img, x_bar + bar_w * p / 10, top - 2, 1, row * int(n) + 2, scale);
    char end[16];
    std::snprintf(end, sizeof end, "%g%%", 100 * axis);
    draw_text(img, x_bar, top - row, "0%", font, 1, ink);
    draw_text(img, x_bar + bar_w - font.width * int(std::strlen(end)) / 2, top - row, end, font, 1,
              ink);
    for (size_t i = 0; i < n; ++i) {
        const int y = top + row * int(i);
        // C++ names without their parameters.
        std::string label = bars[i].label;
        if (const auto paren = label.find('('); paren != std::string::npos)
            label.resize(paren);
        draw_text(img, margin, y, shortened(label, label_chars), font, 1, ink);
        const int w = int(std::clamp(bars[i].share / axis, 0.0, 1.0) * bar_w + 0.5);
        // At least one pixel wide, so a share that rounds to nothing still shows a bar.
        fill(img, x_bar, y, std::max(w, 1), font.height, bar);
        char share[16];
        std::snprintf(share, sizeof share, "%.1f%%", 100.0 * bars[i].share);
        draw_text(img, x_bar + std::max(w, 1) + 4, y, share, font, 1, ink);
    }
    return img;
}

} // namespace sim
