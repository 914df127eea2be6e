// The glyph tables and the saber test card as data: their format and the
// properties a person checking a panel by eye relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "st7789.h"

namespace {

// The printable ASCII codes 32 to 126, 95 glyphs. glyph() subtracts FIRST without a bounds check,
// so callers must stay inside this range.
constexpr int FIRST = 32, LAST = 126, GLYPHS = LAST - FIRST + 1;

struct FontCase {
    const char *name;
    const FontDef *font;
    uint8_t width, height;
};

// Each TEST_P below runs once per row, so a font added here gets the same checks. The sizes are
// repeated by hand to have something independent to compare the FontDef with.
const FontCase fonts[] = {
    {"Font_7x10", &Font_7x10, 7, 10},
    {"Font_11x18", &Font_11x18, 11, 18},
    {"Font_16x26", &Font_16x26, 16, 26},
};

class FontTable : public testing::TestWithParam<FontCase> {
  protected:
    const FontDef &font() const { return *GetParam().font; }
    // One 16-bit word per row, glyphs back to back in code order: in the 7x10 font 'A' (65) starts
    // at word (65 - 32) * 10 = 330.
    const uint16_t *glyph(int code) const { return font().data + (code - FIRST) * font().height; }

    // Rows that carry ink in any of the characters, as [first, last].
    std::pair<int, int> ink_rows(const char *chars) const
    {
        // The start values lie outside the cell, so the first inked row replaces both. Characters
        // without ink leave {height, -1}.
        int first = font().height, last = -1;
        for (const char *c = chars; *c; ++c)
            for (int r = 0; r < font().height; ++r)
                if (glyph(uint8_t(*c))[r] != 0) {
                    first = std::min(first, r);
                    last = std::max(last, r);
                }
        return {first, last};
    }
    int bottom_row(char c) const { return ink_rows(std::string(1, c).c_str()).second; }
};

TEST_P(FontTable, CellSizeAndUnusedLowBitsClear)
{
    // These stop the test on a mismatch because the loop below takes its bound and its shift from
    // the same fields.
    ASSERT_EQ(font().width, GetParam().width);
    ASSERT_EQ(font().height, GetParam().height);
    // Column 0 is bit 15, so a row uses the top width bits and the rest must be zero. Width 7
    // leaves the mask 0x01FF, width 11 leaves 0x001F, and width 16 leaves 0, where no bit is
    // spare.
    const uint16_t unused = uint16_t(0xFFFF >> font().width);
    for (int i = 0; i < GLYPHS * font().height; ++i)
        EXPECT_EQ(font().data[i] & unused, 0) << "word " << i;
}

TEST_P(FontTable, SpaceIsBlankAndEveryOtherGlyphHasInk)
{
    for (int r = 0; r < font().height; ++r)
        EXPECT_EQ(glyph(' ')[r], 0) << "row " << r;
    for (int code = FIRST + 1; code <= LAST; ++code) {
        const uint16_t *g = glyph(code);
        EXPECT_TRUE(std::any_of(g, g + font().height, [](uint16_t w) { return w != 0; }))
            << "code " << code << " '" << char(code) << "'";
    }
}

TEST_P(FontTable, LettersShareBaselineAndCapsFillTheCell)
{
    // The baseline is the lowest inked row of the whole set. The loop below then takes each
    // character alone, so one that stops short of the others, or dips below them, makes the test
    // fail.
    const auto [cap_top, baseline] = ink_rows("ABEHKMNTXZ0123456789");
    EXPECT_EQ(ink_rows("ACGHIMOSWZ").first, cap_top); // flat and round tops alike
    for (const char *c = "ABCDEFHIKLMNORSTUVWXYZacemnorsuvwxz0123456789"; *c; ++c)
        EXPECT_EQ(bottom_row(*c), baseline) << "'" << *c << "'";
    for (const char *c = "gjpqy"; *c; ++c)
        EXPECT_GT(bottom_row(*c), baseline) << "'" << *c << "' has a descender";
    EXPECT_LT(baseline, font().height - 1) << "room left for descenders";
    // Capital height over cell height must be at least 3/4, kept in integers; the + 1 counts both
    // end rows. With rows 0 to 7 of the 7x10 cell this is 4 * 8 = 32 against 3 * 10 = 30, and one
    // row less would fail.
    EXPECT_GE(4 * (baseline - cap_top + 1), 3 * font().height) << "capitals fill the cell";
}

INSTANTIATE_TEST_SUITE_P(AllFonts, FontTable, testing::ValuesIn(fonts),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(Font7x10, CapitalAIsTheReferenceGlyph)
{
    // Bit 15 is the left column: 0x1000 is the tip in column 3, the middle of seven, and 0x7C00 is
    // the crossbar over columns 1 to 5.
    const uint16_t a[] = {0x1000, 0x2800, 0x2800, 0x2800, 0x2800,
                          0x7C00, 0x4400, 0x4400, 0x0000, 0x0000};
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(Font_7x10.data[('A' - FIRST) * 10 + r], a[r]) << "row " << r;
}

// --- saber ---------------------------------------------------------------------

constexpr int SIDE = ST7789_SABER_SIDE;

// Pixels are stored high byte first.
uint16_t card(int x, int y)
{
    const uint8_t *p = &saber[(y * SIDE + x) * 2];
    return uint16_t(p[0] << 8 | p[1]);
}

// Reads the raw bytes instead of going through card(), so the byte order that card() assumes is
// itself pinned down here.
TEST(Saber, StoresPixelsHighByteFirst)
{
    // Bottom of the red bar, clear of the corner marker.
    EXPECT_EQ(saber[(32 * SIDE + 88) * 2], 0xF8);
    EXPECT_EQ(saber[(32 * SIDE + 88) * 2 + 1], 0x00);
}

TEST(Saber, OuterRingIsBlackAndWhiteDashesOnEveryEdge)
{
    // Whatever the background, part of every edge shows.
    for (int edge = 0; edge < 4; ++edge) {
        std::set<uint16_t> seen;
        for (int i = 0; i < SIDE; ++i) {
            // Edges 0 and 1 are the top and bottom rows, 2 and 3 the left and right columns; i
            // runs along the edge.
            const int x = edge < 2 ? i : (edge == 2 ? 0 : SIDE - 1);
            const int y = edge < 2 ? (edge == 0 ? 0 : SIDE - 1) : i;
            const uint16_t c = card(x, y);
            EXPECT_TRUE(c == ST7789_BLACK || c == ST7789_WHITE) << x << "," << y;
            seen.insert(c);
        }
        // With only black and white allowed above, two distinct values mean that both occur, so a
        // solid edge fails.
        EXPECT_EQ(seen.size(), 2u) << "edge " << edge;
    }
}

TEST(Saber, ColourBarsHoldThePureColours)
{
    const uint16_t bars[] = {ST7789_WHITE,   ST7789_YELLOW, ST7789_CYAN, ST7789_GREEN,
                             ST7789_MAGENTA, ST7789_RED,    ST7789_BLUE, ST7789_BLACK};
    // Bars are 16 pixels wide, and the first and last column of each is skipped: bar 5 is read
    // from x 81 to 94. For bar 0 this also avoids the outer ring at x 0.
    for (int i = 0; i < 8; ++i)
        for (int x = 16 * i + 1; x < 16 * i + 15; ++x)
            EXPECT_EQ(card(x, 32), bars[i]) << "bar " << i << ", x " << x;
}

TEST(Saber, RampsClimbFromBlackInTheirOwnChannels)
{
    struct Ramp {
        int row;
        uint16_t full; // the channels the ramp may use, at their top level
    };
    const Ramp ramps[] = {
        {48, ST7789_RED}, {64, ST7789_GREEN}, {80, ST7789_BLUE}, {96, ST7789_WHITE}};
    for (const Ramp &ramp : ramps) {
        EXPECT_EQ(card(1, ramp.row), ST7789_BLACK) << "row " << ramp.row;
        EXPECT_EQ(card(SIDE - 2, ramp.row), ramp.full) << "row " << ramp.row;
        // Starts at 2 so that the left neighbour is never the outer ring at x 0.
        for (int x = 2; x < SIDE - 1; ++x) {
            const uint16_t c = card(x, ramp.row), before = card(x - 1, ramp.row);
            // Splits RGB565 into its 5, 6 and 5 bit channels. Comparing whole words would miss a
            // drop: 0x0800 is greater than 0x07E0 although green falls from 63 to 0.
            const int r = c >> 11, g = c >> 5 & 0x3F, b = c & 0x1F;
            EXPECT_EQ(c & ~ramp.full, 0) << "row " << ramp.row << ", x " << x;
            EXPECT_TRUE(r >= before >> 11 && g >= (before >> 5 & 0x3F) && b >= (before & 0x1F))
                << "row " << ramp.row << ", x " << x;
            // White allows every bit, so the mask test above says nothing on this ramp. Green has
            // one bit more than red and blue, hence the shift: 62 and 63 both match a red of 31.
            if (ramp.full == ST7789_WHITE) {
                EXPECT_TRUE(r == b && g >> 1 == r) << "grey stays neutral at x " << x;
            }
        }
    }
}

// The black pixels of the corner marker, moved to start at (0, 0).
using Shape = std::set<std::pair<int, int>>;
// Needs a non-empty shape, since it reads the first element. Coordinates may be negative: {(-3,
// 5), (-2, 4)} becomes {(0, 1), (1, 0)}.
Shape normalised(const Shape &s)
{
    int mx = s.begin()->first, my = s.begin()->second;
    for (const auto &[x, y] : s) {
        mx = std::min(mx, x);
        my = std::min(my, y);
    }
    Shape out;
    for (const auto &[x, y] : s)
        out.insert({x - mx, y - my});
    return out;
}

TEST(Saber, CornerMarkerChangesUnderEveryMirrorAndTurn)
{
    Shape marker; // on the white bar at the top left
    for (int y = 1; y < 40; ++y)
        for (int x = 1; x < 16; ++x)
            if (card(x, y) == ST7789_BLACK)
                marker.insert({x, y});
    ASSERT_FALSE(marker.empty());

    // The seven ways a panel can misplace the picture: mirrors, turns and
    // the row/column exchange, as (x, y) -> (a x + b y, c x + d y).
    struct Transform {
        int a, b, c, d;
    };
    // The eight symmetries of a square without the identity: two mirrors, the half turn, the
    // row/column exchange, two quarter turns and the exchange across the other diagonal.
    const Transform wrong[] = {{-1, 0, 0, 1}, {1, 0, 0, -1}, {-1, 0, 0, -1}, {0, 1, 1, 0},
                               {0, -1, 1, 0}, {0, 1, -1, 0}, {0, -1, -1, 0}};
    const Shape upright = normalised(marker);
    for (const Transform &t : wrong) {
        Shape moved;
        for (const auto &[x, y] : marker)
            moved.insert({t.a * x + t.b * y, t.c * x + t.d * y});
        // Shifting both to the origin leaves only the form to compare. Equality would mean that
        // the marker looks the same in that wrong orientation.
        EXPECT_NE(normalised(moved), upright) << t.a << " " << t.b << " " << t.c << " " << t.d;
    }
}

} // namespace
