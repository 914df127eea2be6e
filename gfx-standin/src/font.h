// The stand-in's own bitmap font: printable ASCII in 5 x 8 cells (caps seven
// rows high, one row of descender), drawn at an integer scale.
#pragma once

#include <cstdint>

#include "draw.h"

namespace standin {

inline constexpr lv_coord_t FONT_ADVANCE = 6; // glyph plus one column of space
inline constexpr lv_coord_t FONT_GLYPH_H = 8;
inline constexpr lv_coord_t FONT_LINE = 10; // glyph plus two rows of space

enum class TextAlign { left, center, right };

// Size of the text's ink box: widest line by all lines ('\n' breaks a line).
lv_coord_t text_width(const char *text, lv_coord_t scale);
lv_coord_t text_height(const char *text, lv_coord_t scale);

// Draws the text with its box's top-left corner at (x, y); each line is
// aligned inside a box `box_w` wide.
void draw_text(Canvas &c, lv_coord_t x, lv_coord_t y, lv_coord_t box_w, const char *text,
               lv_coord_t scale, TextAlign align, lv_color_t color);

} // namespace standin
