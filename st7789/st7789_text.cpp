// Opaque bitmap text: every pixel of a character cell is sent, ink in the
// foreground colour and the rest in the background colour.
#include "st7789.h"

#include "st7789_pixel.h"

namespace {

constexpr uint8_t FIRST_GLYPH = 32; // space
constexpr uint8_t LAST_GLYPH = 126; // tilde

// A glyph row is one 16-bit word, its bit 15 the cell's column 0.
constexpr uint16_t column_bit(uint32_t column) { return uint16_t(0x8000u >> column); }

// Columns first to last of a row; none when last is before first.
uint16_t columns(int first, int last)
{
    uint16_t row = 0;
    for (int c = first; c <= last; ++c)
        row = uint16_t(row | column_bit(uint32_t(c)));
    return row;
}

// The narrowest cell that has room for a hollow box.
constexpr uint8_t BOX_MIN_WIDTH = 4;

// Row i of the cell drawn for a code without a glyph: a hollow box over the
// full height, one column in from each side so that neighbours stay apart. A
// stray control byte or a byte from 128 up shows instead of vanishing.
uint16_t substitute_row(const FontDef &font, uint32_t i)
{
    if (font.width < BOX_MIN_WIDTH) // a solid cell
        return columns(0, font.width - 1);
    const int right = font.width - 2; // the box's right side
    if (i == 0 || i + 1 == font.height)
        return columns(1, right);
    return uint16_t(column_bit(1) | column_bit(uint32_t(right)));
}

} // namespace

void ST7789_PutChar(uint16_t x, uint16_t y, char ch, FontDef font, uint16_t color, uint16_t bgcolor)
{
    // No bounds test: the window goes out as computed and the whole cell follows.
    ST7789_SetWindow(x, y, uint16_t(x + font.width - 1), uint16_t(y + font.height - 1));

    const uint8_t code = uint8_t(ch); // char is signed on both builds
    const bool has_glyph = code >= FIRST_GLYPH && code <= LAST_GLYPH;
    const uint16_t *glyph = has_glyph ? font.data + (code - FIRST_GLYPH) * font.height : nullptr;
    for (uint32_t i = 0; i < font.height; ++i) {
        const uint16_t row = has_glyph ? glyph[i] : substitute_row(font, i);
        for (uint32_t j = 0; j < font.width; ++j)
            st7789_send_pixel(row & column_bit(j) ? color : bgcolor);
    }
}

void ST7789_PutString(uint16_t x, uint16_t y, const char *str, FontDef font, uint16_t color,
                      uint16_t bgcolor)
{
    for (; *str != '\0'; ++str) {
        // Strict fit: a cell ending on column 239 already goes to the next line.
        if (uint32_t{x} + font.width >= ST7789_WIDTH) {
            // Only a new line is checked against the bottom, and it must end
            // above row 319.
            const uint32_t next_y = uint32_t{y} + font.height;
            if (next_y + font.height >= ST7789_HEIGHT)
                return;
            y = uint16_t(next_y);
            x = 0;
            if (*str == ' ')
                continue; // one space swallowed by the line break
        }
        ST7789_PutChar(x, y, *str, font, color, bgcolor);
        x = uint16_t(x + font.width);
    }
}
