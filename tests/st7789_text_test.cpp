// Bitmap text at the bus and in frame memory: where each character cell goes,
// what it holds, and the line wrap at the right and bottom edges.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "st7789.h"
#include "support/board_fixture.h"

namespace {

using qtest::BoardTest;
using qtest::Transfer;

constexpr int W = ST7789_WIDTH, H = ST7789_HEIGHT;
constexpr uint16_t BACKGROUND = 0x39E7; // frame memory before the text
constexpr uint16_t FG = 0xF800, BG = 0x001F;
constexpr int GLYPHS = 126 - 32 + 1;

using qtest::be16;

// One character cell on the bus: its window and its pixels in the order sent.
struct Cell {
    uint16_t x0, y0, x1, y1;
    std::vector<uint16_t> pixels;
};

// The pixels of a glyph from the font's table, row by row, left to right.
std::vector<uint16_t> glyph_pixels(const FontDef &font, char ch, uint16_t fg, uint16_t bg)
{
    std::vector<uint16_t> out;
    const uint16_t *rows = font.data + (uint8_t(ch) - 32) * font.height;
    for (int r = 0; r < font.height; ++r)
        for (int c = 0; c < font.width; ++c)
            out.push_back(rows[r] & (0x8000 >> c) ? fg : bg);
    return out;
}

class TextTest : public BoardTest {
  protected:
    void SetUp() override
    {
        initialised();
        panel().fill_memory(BACKGROUND);
    }

    // Every transfer as windows, each followed by 2-byte pixel transfers;
    // anything else on the bus fails the test.
    std::vector<Cell> cells()
    {
        std::vector<Cell> out;
        for (const qtest::WindowWrite &w : qtest::window_writes(transfers())) {
            out.push_back({w.x0, w.y0, w.x1, w.y1, {}});
            for (const Transfer &px : w.data) {
                if (px.bytes.size() != 2) {
                    ADD_FAILURE() << px << " is not one pixel";
                    return out;
                }
                out.back().pixels.push_back(be16(px.bytes, 0));
            }
        }
        return out;
    }

    size_t findings() { return board().report().violations() + board().report().advisories(); }
};

// --- placement and wrap ----------------------------------------------------------

struct Placed {
    char ch;
    uint16_t x, y;
};
struct StringCase {
    const char *name;
    uint16_t x, y;
    const char *str;
    const FontDef *font;
    std::vector<Placed> cells;
};
void PrintTo(const StringCase &c, std::ostream *os) { *os << c.name; }

class Strings : public TextTest, public testing::WithParamInterface<StringCase> {};

TEST_P(Strings, CellsGoWhereTheWrapRulePutsThem)
{
    const StringCase &c = GetParam();
    const FontDef &f = *c.font;
    ST7789_PutString(c.x, c.y, c.str, f, FG, BG);
    const std::vector<Cell> sent = cells();
    ASSERT_EQ(sent.size(), c.cells.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const Placed &p = c.cells[i];
        SCOPED_TRACE(testing::Message() << "cell " << i << " '" << p.ch << "'");
        EXPECT_EQ(std::vector<int>({sent[i].x0, sent[i].y0, sent[i].x1, sent[i].y1}),
                  std::vector<int>({p.x, p.y, p.x + f.width - 1, p.y + f.height - 1}));
        EXPECT_EQ(sent[i].pixels, glyph_pixels(f, p.ch, FG, BG));
    }
    EXPECT_EQ(findings(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Strings,
    testing::Values(
        StringCase{"speed_test_spaces_drawn_blank",
                   10,
                   20,
                   "Speed Test",
                   &Font_11x18,
                   {{'S', 10, 20},
                    {'p', 21, 20},
                    {'e', 32, 20},
                    {'e', 43, 20},
                    {'d', 54, 20},
                    {' ', 65, 20},
                    {'T', 76, 20},
                    {'e', 87, 20},
                    {'s', 98, 20},
                    {'t', 109, 20}}},
        StringCase{"space_at_the_break_is_swallowed",
                   220,
                   0,
                   "ab cd",
                   &Font_7x10,
                   {{'a', 220, 0}, {'b', 227, 0}, {'c', 0, 10}, {'d', 7, 10}}},
        StringCase{"only_one_space_swallowed",
                   226,
                   0,
                   "a  b",
                   &Font_7x10,
                   {{'a', 226, 0}, {' ', 0, 10}, {'b', 7, 10}}},
        // 233 + 7 = 240: a cell ending on column 239 already breaks.
        StringCase{"break_before_the_first_character",
                   233,
                   0,
                   "xy",
                   &Font_7x10,
                   {{'x', 0, 10}, {'y', 7, 10}}},
        StringCase{"last_cell_that_fits", 232, 0, "xy", &Font_7x10, {{'x', 232, 0}, {'y', 0, 10}}},
        // The new line would be rows 310 to 319: it must end above row 319.
        StringCase{
            "stops_at_a_line_that_reaches_row_319", 232, 300, "xyz", &Font_7x10, {{'x', 232, 300}}},
        StringCase{"last_line_that_fits",
                   232,
                   299,
                   "xyz",
                   &Font_7x10,
                   {{'x', 232, 299}, {'y', 0, 309}, {'z', 7, 309}}},
        StringCase{"wide_font_wraps_by_its_own_size",
                   208,
                   40,
                   "MN",
                   &Font_16x26,
                   {{'M', 208, 40}, {'N', 0, 66}}},
        StringCase{"empty_string", 10, 10, "", &Font_7x10, {}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(TextTest, EmptyStringSendsNothing)
{
    ST7789_PutString(10, 10, "", Font_16x26, FG, BG);
    EXPECT_TRUE(board().records().accesses().empty()) << "not even a pin write";
}

// --- one character ---------------------------------------------------------------

TEST_F(TextTest, CapitalAInTheSmallFontPixelByPixel)
{
    ST7789_PutChar(5, 7, 'A', Font_7x10, FG, BG);

    // The glyph as designed, independent of the table.
    const uint16_t rows[10] = {0x1000, 0x2800, 0x2800, 0x2800, 0x2800,
                               0x7C00, 0x4400, 0x4400, 0x0000, 0x0000};
    auto colour = [&](int r, int c) { return rows[r] & (0x8000 >> c) ? FG : BG; };
    std::vector<Transfer> expected = {qtest::cmd(0x2A), qtest::data({0, 5, 0, 11}),
                                      qtest::cmd(0x2B), qtest::data({0, 7, 0, 16}),
                                      qtest::cmd(0x2C)};
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 7; ++c)
            expected.push_back(qtest::data({uint8_t(colour(r, c) >> 8), uint8_t(colour(r, c))}));
    EXPECT_EQ(transfers(), expected);

    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in_cell = x >= 5 && x < 12 && y >= 7 && y < 17;
            ASSERT_EQ(panel().pixel(x, y), in_cell ? colour(y - 7, x - 5) : BACKGROUND)
                << x << "," << y;
        }
    EXPECT_EQ(findings(), 0u);
}

// --- codes without a glyph -------------------------------------------------------

// A copy of a font's glyph table between two pages that may not be read, flush
// against the one before it or the one after it: a lookup outside the table
// faults instead of reading a neighbour's bytes.
class GuardedFont {
  public:
    GuardedFont(const FontDef &font, bool flush_after)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t bytes = size_t(GLYPHS) * font.height * 2;
        // Far enough for any byte value either side, signed or not.
        guard_ = (256 * 26 * 2 + page - 1) / page * page;
        table_ = (bytes + page - 1) / page * page;
        size_ = guard_ + table_ + guard_;
        void *m = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return;
        base_ = static_cast<uint8_t *>(m);
        uint8_t *t = base_ + guard_;
        if (mprotect(t, table_, PROT_READ | PROT_WRITE) != 0)
            return;
        uint8_t *start = flush_after ? t + table_ - bytes : t;
        std::memcpy(start, font.data, bytes);
        mprotect(t, table_, PROT_READ);
        font_ = {font.width, font.height, reinterpret_cast<const uint16_t *>(start)};
    }
    ~GuardedFont()
    {
        if (base_)
            munmap(base_, size_);
    }
    GuardedFont(const GuardedFont &) = delete;
    GuardedFont &operator=(const GuardedFont &) = delete;

    bool ok() const { return font_.data != nullptr; }
    const FontDef &font() const { return font_; }

  private:
    uint8_t *base_ = nullptr;
    size_t guard_ = 0, table_ = 0, size_ = 0;
    FontDef font_{0, 0, nullptr};
};

struct SubstituteCase {
    const char *name;
    const FontDef *font;
    bool flush_after;
};
void PrintTo(const SubstituteCase &c, std::ostream *os) { *os << c.name; }

class Substitutes : public TextTest, public testing::WithParamInterface<SubstituteCase> {};

TEST_P(Substitutes, BytesWithoutAGlyphDrawAVisibleCellFromInsideTheTable)
{
    const GuardedFont guarded(*GetParam().font, GetParam().flush_after);
    ASSERT_TRUE(guarded.ok());
    const FontDef &f = guarded.font();
    // Control bytes, DEL and bytes from 128 up (negative as char); a
    // newline is one more cell, not a line break.
    const char str[] = {'\n', char(0x01), char(0x1F), char(0x7F), char(0x80), char(0xFF), 'A', 0};
    ST7789_PutString(0, 0, str, f, FG, BG);
    ST7789_PutChar(100, 100, char(0x9B), f, FG, BG);

    const std::vector<Cell> sent = cells();
    ASSERT_EQ(sent.size(), 8u);
    const std::vector<uint16_t> &box = sent[0].pixels;
    ASSERT_EQ(box.size(), size_t(f.width) * f.height);
    for (size_t i = 0; i < sent.size(); ++i) {
        const uint16_t x = i == 7 ? 100 : uint16_t(i * f.width), y = i == 7 ? 100 : 0;
        EXPECT_EQ(std::vector<int>({sent[i].x0, sent[i].y0, sent[i].x1, sent[i].y1}),
                  std::vector<int>({x, y, x + f.width - 1, y + f.height - 1}))
            << "cell " << i;
        if (i != 6) {
            EXPECT_EQ(sent[i].pixels, box) << "cell " << i << ": one substitute for every code";
        }
    }
    EXPECT_EQ(sent[6].pixels, glyph_pixels(f, 'A', FG, BG)) << "printable text carries on";

    // It shows, and keeps its first and last columns clear so that
    // neighbouring boxes stay apart.
    size_t ink = 0;
    for (int r = 0; r < f.height; ++r)
        for (int c = 0; c < f.width; ++c) {
            ink += box[size_t(r * f.width + c)] == FG;
            if (c == 0 || c == f.width - 1) {
                EXPECT_EQ(box[size_t(r * f.width + c)], BG) << "row " << r << ", column " << c;
            }
        }
    EXPECT_GT(ink, 0u);
    for (int ch = 32; ch <= 126; ++ch)
        EXPECT_NE(box, glyph_pixels(f, char(ch), FG, BG)) << "looks like '" << char(ch) << "'";
    EXPECT_EQ(findings(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, Substitutes,
    testing::Values(SubstituteCase{"font_7x10_guard_after", &Font_7x10, true},
                    SubstituteCase{"font_7x10_guard_before", &Font_7x10, false},
                    SubstituteCase{"font_11x18_guard_after", &Font_11x18, true},
                    SubstituteCase{"font_11x18_guard_before", &Font_11x18, false},
                    SubstituteCase{"font_16x26_guard_after", &Font_16x26, true},
                    SubstituteCase{"font_16x26_guard_before", &Font_16x26, false}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
