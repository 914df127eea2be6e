// The panel link at the bus: exactly the transfers each operation sends, and
// where its pixels land.
#include <gtest/gtest.h>

#include <vector>

#include "xhal.h"
#include "xhal_reg.h"
#include "st7789.h"
#include "support/board_fixture.h"

namespace {

using qtest::BoardTest;
using qtest::cmd;
using qtest::data;
using qtest::Transfer;

// The tests compare transfers() with their own operation's traffic alone, so they depend on
// initialised() leaving nothing recorded on the bus.
class LinkTest : public BoardTest {
  protected:
    void SetUp() override { initialised(); }
};

TEST_F(LinkTest, SetWindowSendsCoordinatesHighByteFirst)
{
    // All eight argument bytes differ, so a swapped byte or coordinate would show. The arguments
    // run x0, y0, x1, y1, while the bus groups them by axis: 0x2A carries x0 and x1, 0x2B carries
    // y0 and y1.
    ST7789_SetWindow(0x0102, 0x0304, 0x0506, 0x0708);
    EXPECT_EQ(transfers(),
              (std::vector<Transfer>{cmd(0x2A), data({0x01, 0x02, 0x05, 0x06}), cmd(0x2B),
                                     data({0x03, 0x04, 0x07, 0x08}), cmd(0x2C)}));
}

TEST_F(LinkTest, FillColorSendsEveryPixelAsItsOwnTransfer)
{
    ST7789_Fill_Color(0xF800);
    const auto t = transfers();
    // Five transfers set the window and 240 * 320 = 76800 carry pixels. This has to be a fatal
    // check because the next comparison takes the first five elements.
    ASSERT_EQ(t.size(), 5u + 76800u);
    // Window ends are inclusive: 0x00EF is column 239 and 0x013F is row 319.
    EXPECT_EQ(std::vector<Transfer>(t.begin(), t.begin() + 5),
              (std::vector<Transfer>{cmd(0x2A), data({0x00, 0x00, 0x00, 0xEF}), cmd(0x2B),
                                     data({0x00, 0x00, 0x01, 0x3F}), cmd(0x2C)}));
    // ASSERT stops at the first wrong pixel instead of reporting up to 76800 failures.
    for (size_t i = 5; i < t.size(); ++i)
        ASSERT_EQ(t[i], data({0xF8, 0x00})) << "pixel " << i - 5;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x)
            ASSERT_EQ(panel().pixel(x, y), 0xF800) << x << "," << y;
}

struct ImageCase {
    const char *name;
    uint16_t x, y, w, h;
    // False means the call must be refused before it touches any register; true with a zero size
    // still expects the window commands.
    bool accepted;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const ImageCase &c, std::ostream *os) { *os << c.name; }

class DrawImageBounds : public LinkTest, public testing::WithParamInterface<ImageCase> {};

TEST_P(DrawImageBounds, SendsTheWindowAndOneTransferOrNothing)
{
    // Sized for the whole panel, 153600 bytes, which covers the largest accepted case. With every
    // byte equal, the expected payload depends only on its length.
    static std::vector<uint8_t> pixels(240 * 320 * 2, 0x5A);
    const ImageCase &c = GetParam();
    ST7789_DrawImage(c.x, c.y, c.w, c.h, pixels.data());
    const auto t = transfers();
    if (!c.accepted) {
        EXPECT_TRUE(board().records().accesses().empty()) << "not even a pin write";
        return;
    }
    // The inclusive end is cut to 16 bits like the value on the bus: x 10 with width 0 gives 9,
    // and x 0 with width 0 gives 0xFFFF.
    const uint16_t x1 = uint16_t(c.x + c.w - 1), y1 = uint16_t(c.y + c.h - 1);
    std::vector<Transfer> expected = {
        cmd(0x2A), data({uint8_t(c.x >> 8), uint8_t(c.x), uint8_t(x1 >> 8), uint8_t(x1)}),
        cmd(0x2B), data({uint8_t(c.y >> 8), uint8_t(c.y), uint8_t(y1 >> 8), uint8_t(y1)}),
        cmd(0x2C)};
    // An empty rectangle still gets its window and 0x2C, but no data transfer follows. Otherwise
    // all the pixels travel in a single transfer of w * h * 2 bytes.
    if (c.w != 0 && c.h != 0)
        expected.push_back(data(std::vector<uint8_t>(size_t(c.w) * c.h * 2, 0x5A)));
    EXPECT_EQ(t, expected);
}

// The cases sit on both sides of each limit: 239 + 1 = 240 is accepted, 240 + 1 is not. In
// sum_would_wrap, 200 + 65500 = 65700 becomes 164 in 16 bits, so a bounds check done in uint16_t
// would let it through.
INSTANTIATE_TEST_SUITE_P(Rectangles, DrawImageBounds,
                         testing::Values(ImageCase{"whole_panel", 0, 0, 240, 320, true},
                                         ImageCase{"last_pixel", 239, 319, 1, 1, true},
                                         ImageCase{"x_past_edge", 240, 0, 1, 1, false},
                                         ImageCase{"y_past_edge", 0, 320, 1, 1, false},
                                         ImageCase{"too_wide", 0, 0, 241, 1, false},
                                         ImageCase{"too_tall", 0, 0, 1, 321, false},
                                         ImageCase{"sum_would_wrap", 200, 0, 65500, 1, false},
                                         ImageCase{"zero_width", 10, 10, 0, 5, true},
                                         ImageCase{"zero_width_at_0", 0, 10, 0, 5, true}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(LinkTest, ZeroWidthImageRaisesDcAndSendsNoPixel)
{
    ST7789_DrawImage(0, 10, 0, 5, nullptr);
    // The column end wraps to 0xFFFF; D/C goes high for a transfer of no bytes.
    EXPECT_EQ(transfers()[1], data({0x00, 0x00, 0xFF, 0xFF}));
    // Searching backwards finds the last byte stored to the FIFO, which is the 0x2C command since
    // no pixel follows it.
    const auto &a = board().records().accesses();
    auto ramwr_end = std::find_if(a.rbegin(), a.rend(), [](const sim::Access &x) {
        return x.store && x.offset == qtest::ssi_fifo;
    });
    // The range from rbegin() to ramwr_end holds just the accesses made after that last FIFO
    // store, so an earlier rise of D/C for the coordinates cannot satisfy the check.
    const bool dc_high_after = std::any_of(a.rbegin(), ramwr_end, [](const sim::Access &x) {
        return x.store && x.offset == qtest::gpiob + 0x44 && x.value == 0x80;
    });
    EXPECT_TRUE(dc_high_after);
    ST7789_SendCommand(0x00); // the next command closes the empty write
    EXPECT_EQ(board().report().count("panel.empty-window"), 1u);
}

TEST_F(LinkTest, DrawImageLandsWhereTheProgramPutItAndUprightOnTheGlass)
{
    // 3 x 2 pixels, high byte first.
    const uint8_t img[] = {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0xFF, 0xFF, 0x84, 0x10, 0x00, 0x01};
    // The six pixels all differ, so swapped bytes, mirrored columns or exchanged rows would each
    // change the result.
    ST7789_DrawImage(10, 20, 3, 2, img);
    const uint16_t want[2][3] = {{0xF800, 0x07E0, 0x001F}, {0xFFFF, 0x8410, 0x0001}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(panel().pixel(10 + c, 20 + r), want[r][c]);
    // Everything around it is still black.
    EXPECT_EQ(panel().pixel(9, 20), 0);
    // The image covers columns 10 to 12 and rows 20 to 21, so column 13 and row 22 are the first
    // ones outside it.
    EXPECT_EQ(panel().pixel(13, 21), 0);
    EXPECT_EQ(panel().pixel(10, 22), 0);
}

TEST_F(LinkTest, OrientationParameters)
{
    const uint8_t params[] = {0xC0, 0xA0, 0x00, 0x60};
    for (uint8_t r = 0; r < 4; ++r) {
        // Clearing on each pass leaves transfers() holding this orientation's traffic alone.
        board().records().clear();
        ST7789_SetOrientation(r);
        EXPECT_EQ(transfers(), (std::vector<Transfer>{cmd(0x36), data({params[r]})})) << int(r);
        EXPECT_EQ(panel().madctl(), params[r]);
    }
    board().records().clear();
    // 4 is the first value past the table: the command byte still goes out, but no parameter
    // follows it.
    ST7789_SetOrientation(4);
    EXPECT_EQ(transfers(), std::vector<Transfer>{cmd(0x36)});
}

TEST_F(LinkTest, InversionAndTearingLineAreSingleCommands)
{
    struct {
        void (*op)(uint8_t);
        uint8_t flag;
        uint8_t sent;
    } cases[] = {{ST7789_SetInversion, 0, 0x20},
                 {ST7789_SetInversion, 2, 0x21},
                 {ST7789_SetTearingLine, 0, 0x34},
                 {ST7789_SetTearingLine, 1, 0x35}};
    for (const auto &c : cases) {
        board().records().clear();
        c.op(c.flag);
        EXPECT_EQ(transfers(), std::vector<Transfer>{cmd(c.sent)});
    }
    // This relies on the table's order, as its last case is the one that switches the tearing line
    // on.
    EXPECT_TRUE(panel().tearing_on());
}

TEST_F(LinkTest, DelayMsSleepsOnTheVirtualClock)
{
    const uint64_t t0 = board().now();
    ST7789_DelayMs(250);
    EXPECT_EQ(board().now() - t0, 250 * sim::ps_per_ms);
}

// The whole initialisation from power-on, with its waits on the virtual clock.
class InitTest : public BoardTest {
  protected:
    // Unlike LinkTest, this does not call initialised(), because the test has to run and time
    // ST7789_Init() itself.
    void SetUp() override
    {
        map_program_globals();
        // Start-up's steps before the panel: clock ungated, pins outputs, SPI programmed.
        xhal_modify(xhal_clock_gate(), XHAL_CLKGATE_SSI, 0);
        XHAL_GPIO_SetAsGPIO(xhgpiob, ST7789_DC_PIN, 0);
        XHAL_GPIO_SetAsGPIO(xhgpiob, ST7789_RESET_PIN, 0);
        XHAL_SPI_Init(&xhspi);
        // Drops the accesses made by the set-up above, so pin_store_at() finds the first matching
        // store of ST7789_Init() and not one from here.
        board().records().clear();
    }

    // Time of the first store of `value` to the port B register at `reg`.
    uint64_t pin_store_at(uint32_t reg, uint32_t value)
    {
        for (const sim::Access &a : board().records().accesses())
            if (a.store && a.offset == qtest::gpiob + reg && a.value == value)
                return a.t_ps;
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded without stopping and 0 is returned, which upsets the caller's timing checks as
        // well.
        ADD_FAILURE() << "no store of " << value << " at " << reg;
        return 0;
    }
};

TEST_F(InitTest, SequenceTransfersAndWaits)
{
    const uint64_t t0 = board().now();
    ST7789_Init();
    const auto t = transfers();
    // Grouping matters as well as byte order: the two parameters of 0xD0 go out as separate
    // transfers, while those of 0xB2, 0xE0 and 0xE1 each form one.
    const std::vector<Transfer> expected = {
        cmd(0x3A), data({0x55}), cmd(0xB2), data({0x0C, 0x0C, 0x00, 0x33, 0x33}), cmd(0x36),
        data({0xC0}), cmd(0xB7), data({0x35}), cmd(0xBB), data({0x19}), cmd(0xC0), data({0x2C}),
        cmd(0xC2), data({0x01}), cmd(0xC3), data({0x12}), cmd(0xC4), data({0x20}), cmd(0xC6),
        data({0x0F}), cmd(0xD0), data({0xA4}), data({0xA1}), cmd(0xE0),
        data({0xD0, 0x04, 0x0D, 0x11, 0x13, 0x2B, 0x3F, 0x54, 0x4C, 0x18, 0x0D, 0x0B, 0x1F, 0x23}),
        cmd(0xE1),
        data({0xD0, 0x04, 0x0C, 0x11, 0x13, 0x2C, 0x3F, 0x44, 0x51, 0x2F, 0x1F, 0x1F, 0x20, 0x23}),
        cmd(0x21), cmd(0x11), cmd(0x13), cmd(0x29),
        // then the black fill
        cmd(0x2A), data({0x00, 0x00, 0x00, 0xEF}), cmd(0x2B), data({0x00, 0x00, 0x01, 0x3F}),
        cmd(0x2C)};
    // The list ends with the fill's 0x2C, so the remaining 76800 transfers are its pixels. Being
    // fatal, this check also protects the iterator range below.
    ASSERT_EQ(t.size(), expected.size() + 76800);
    EXPECT_EQ(std::vector<Transfer>(t.begin(), t.begin() + long(expected.size())), expected);
    EXPECT_EQ(t.back(), data({0x00, 0x00})) << "ends with the fill's last pixel";

    // Waits: 100 ms, reset low, 100 ms, reset high, 150 ms, commands.
    const uint64_t low = pin_store_at(0x48, 0x400);
    // Offset 0x48 drives port B pins low and 0x44 drives them high; 0x400 is bit 10, the reset pin
    // whose level is read further down.
    const uint64_t high = pin_store_at(0x44, 0x400);
    EXPECT_NEAR(double(low - t0), 100.0 * sim::ps_per_ms, 1.0 * sim::ps_per_us);
    EXPECT_NEAR(double(high - low), 100.0 * sim::ps_per_ms, 1.0 * sim::ps_per_us);
    const auto &wire = board().records().wire();
    EXPECT_NEAR(double(wire.front().t_ps - high), 150.0 * sim::ps_per_ms, 5.0 * sim::ps_per_us);
    // DISPON, then 50 ms before the fill's CASET.
    const auto dispon = std::find_if(
        wire.begin(), wire.end(), [](const sim::WireByte &w) { return !w.dc && w.value == 0x29; });
    // Guards the dereference below. dispon[1] is the next byte on the wire, which exists because
    // the fill follows this command.
    ASSERT_NE(dispon, wire.end());
    EXPECT_NEAR(double(dispon[1].t_ps - dispon[0].t_ps), 50.0 * sim::ps_per_ms,
                5.0 * sim::ps_per_us);

    EXPECT_TRUE(board().gpio().level(10)) << "reset released";
    EXPECT_FALSE(panel().sleeping());
    EXPECT_TRUE(panel().display_on());
    EXPECT_TRUE(panel().inverted());
    EXPECT_EQ(panel().bits_per_pixel(), 16u);
    // The same value that SetOrientation(0) sends, so the panel starts in orientation 0.
    EXPECT_EQ(panel().madctl(), 0xC0);
    // The two commands straight after SLPOUT are the sequence's known advisories.
    EXPECT_EQ(board().report().count("panel.command-after-sleep-out"), 2u);
}

} // namespace
