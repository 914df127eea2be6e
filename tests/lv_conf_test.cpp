// lib/lv_conf.h as LVGL 8.2 itself sees it, after its own defaults are filled
// in, and what the settings make of the library's arithmetic. Built only
// against the real library.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "lvgl.h"

// Colour.
static_assert(LV_COLOR_DEPTH == 16);
// The two bytes of each 16-bit pixel are stored swapped, so on a little-endian machine the high
// byte comes first in memory. PixelsLieHighByteFirst checks the resulting bytes.
static_assert(LV_COLOR_16_SWAP == 1);
static_assert(LV_COLOR_SCREEN_TRANSP == 0);
// lv_color_mix adds this before it divides by 255, which turns truncation into rounding to
// nearest. For a 5-bit channel of white over black at 128, 31 * 128 = 3968 gives 15 without it,
// and (3968 + 128) / 255 gives 16.
static_assert(LV_COLOR_MIX_ROUND_OFS == 128);
static_assert(sizeof(lv_color_t) == 2);

// Memory.
static_assert(LV_MEM_CUSTOM == 1);
static_assert(LV_MEM_BUF_MAX_NUM == 16);
static_assert(LV_MEMCPY_MEMSET_STD == 0);

// HAL.
static_assert(LV_DISP_DEF_REFR_PERIOD == 15);
static_assert(LV_INDEV_DEF_READ_PERIOD == 15);
// LVGL has no clock of its own with this setting: its timers and animations advance only as the
// program calls lv_tick_inc.
static_assert(LV_TICK_CUSTOM == 0);
static_assert(LV_DPI_DEF == 72);

// Drawing: software only.
static_assert(LV_DRAW_COMPLEX == 1);
static_assert(LV_SHADOW_CACHE_SIZE == 0);
static_assert(LV_CIRCLE_CACHE_SIZE == 4);
static_assert(LV_IMG_CACHE_DEF_SIZE == 0);
static_assert(LV_GRADIENT_MAX_STOPS == 2);
static_assert(LV_GRAD_CACHE_DEF_SIZE == 0);
static_assert(LV_DITHER_GRADIENT == 0);
static_assert(LV_DISP_ROT_MAX_BUF == 10240);
static_assert(LV_USE_GPU_STM32_DMA2D == 0 && LV_USE_GPU_NXP_PXP == 0 &&
              LV_USE_GPU_NXP_VG_LITE == 0 && LV_USE_GPU_SDL == 0);

// Logging and asserts.
static_assert(LV_USE_LOG == 0);
static_assert(LV_USE_ASSERT_NULL == 0);
static_assert(LV_USE_ASSERT_MALLOC == 0);
static_assert(LV_USE_ASSERT_STYLE == 0);
static_assert(LV_USE_ASSERT_MEM_INTEGRITY == 0);
static_assert(LV_USE_ASSERT_OBJ == 0);

// Others.
static_assert(LV_USE_PERF_MONITOR == 1);
// The alignment is an enum constant, which the preprocessor would read as 0 in an #if, so it takes
// a static_assert to compare it.
static_assert(LV_USE_PERF_MONITOR_POS == LV_ALIGN_BOTTOM_RIGHT);
static_assert(LV_USE_MEM_MONITOR == 0);
static_assert(LV_USE_REFR_DEBUG == 0);
static_assert(LV_SPRINTF_CUSTOM == 0);
static_assert(LV_SPRINTF_USE_FLOAT == 0);
static_assert(LV_USE_USER_DATA == 1);
static_assert(LV_ENABLE_GC == 0);

// Compiler.
static_assert(LV_BIG_ENDIAN_SYSTEM == 0);
static_assert(LV_USE_LARGE_COORD == 0);
static_assert(sizeof(lv_coord_t) == 2);
// Coordinates are 16 bits wide, but the bits from 13 up are kept for the sign and for marking
// special values such as percentages, which leaves 2^13 - 1 = 8191 as the largest plain one.
static_assert(LV_COORD_MAX == 8191);

// Fonts: Montserrat 12, 14 and 16 and no other built-in font.
static_assert(LV_FONT_MONTSERRAT_12 == 1 && LV_FONT_MONTSERRAT_14 == 1 &&
              LV_FONT_MONTSERRAT_16 == 1);
static_assert(LV_FONT_MONTSERRAT_8 == 0 && LV_FONT_MONTSERRAT_10 == 0 &&
              LV_FONT_MONTSERRAT_18 == 0 && LV_FONT_MONTSERRAT_20 == 0 &&
              LV_FONT_MONTSERRAT_28 == 0 && LV_FONT_MONTSERRAT_48 == 0 &&
              LV_FONT_MONTSERRAT_12_SUBPX == 0 && LV_FONT_MONTSERRAT_28_COMPRESSED == 0 &&
              LV_FONT_DEJAVU_16_PERSIAN_HEBREW == 0 && LV_FONT_SIMSUN_16_CJK == 0 &&
              LV_FONT_UNSCII_8 == 0 && LV_FONT_UNSCII_16 == 0);
static_assert(LV_FONT_FMT_TXT_LARGE == 0);
static_assert(LV_USE_FONT_COMPRESSED == 0);
static_assert(LV_USE_FONT_SUBPX == 0);

// Text.
static_assert(LV_TXT_ENC == LV_TXT_ENC_UTF8);
static_assert(LV_TXT_LINE_BREAK_LONG_LEN == 0);
static_assert(LV_USE_BIDI == 0);
static_assert(LV_USE_ARABIC_PERSIAN_CHARS == 0);

// Widgets.
static_assert(LV_USE_ARC && LV_USE_BAR && LV_USE_BTN && LV_USE_BTNMATRIX && LV_USE_CHECKBOX &&
              LV_USE_DROPDOWN && LV_USE_IMG && LV_USE_LABEL && LV_USE_LINE && LV_USE_ROLLER &&
              LV_USE_SLIDER && LV_USE_SWITCH && LV_USE_TEXTAREA && LV_USE_TABLE);
static_assert(LV_LABEL_TEXT_SELECTION == 1);
static_assert(LV_LABEL_LONG_TXT_HINT == 1);
static_assert(LV_ROLLER_INF_PAGES == 7);
static_assert(LV_TEXTAREA_DEF_PWD_SHOW_TIME == 1500);

// Extra widgets.
static_assert(LV_USE_CALENDAR == 1);
static_assert(LV_CALENDAR_WEEK_STARTS_MONDAY == 0);
static_assert(LV_USE_CALENDAR_HEADER_ARROW == 1);
static_assert(LV_USE_CALENDAR_HEADER_DROPDOWN == 1);
static_assert(LV_USE_CHART && LV_USE_COLORWHEEL && LV_USE_IMGBTN && LV_USE_KEYBOARD && LV_USE_LED &&
              LV_USE_LIST && LV_USE_MENU && LV_USE_METER && LV_USE_MSGBOX && LV_USE_SPINBOX &&
              LV_USE_SPINNER && LV_USE_TABVIEW && LV_USE_TILEVIEW && LV_USE_WIN);

// Themes and layouts.
static_assert(LV_USE_THEME_DEFAULT == 1);
static_assert(LV_THEME_DEFAULT_DARK == 0);
static_assert(LV_THEME_DEFAULT_GROW == 1);
static_assert(LV_THEME_DEFAULT_TRANSITION_TIME == 80);
// Widgets checked above, such as the list and the tab view, place their children with flex, so it
// can't be turned off on its own.
static_assert(LV_USE_FLEX == 1);
static_assert(LV_USE_GRID == 1);

// Integrations: none.
static_assert(LV_USE_PNG == 0 && LV_USE_BMP == 0 && LV_USE_SJPG == 0 && LV_USE_GIF == 0 &&
              LV_USE_QRCODE == 0 && LV_USE_FREETYPE == 0 && LV_USE_RLOTTIE == 0 &&
              LV_USE_FFMPEG == 0 && LV_USE_SNAPSHOT == 0 && LV_USE_MONKEY == 0);
static_assert(LV_USE_FS_STDIO == 0 && LV_USE_FS_POSIX == 0 && LV_USE_FS_WIN32 == 0 &&
              LV_USE_FS_FATFS == 0);

// Demos: music (tall, normal size, self-running) and stress.
static_assert(LV_USE_DEMO_WIDGETS == 0);
static_assert(LV_USE_DEMO_KEYPAD_AND_ENCODER == 0);
static_assert(LV_USE_DEMO_BENCHMARK == 0);
static_assert(LV_USE_DEMO_STRESS == 1);
static_assert(LV_USE_DEMO_MUSIC == 1);
static_assert(LV_DEMO_MUSIC_SQUARE == 0 && LV_DEMO_MUSIC_LANDSCAPE == 0 &&
              LV_DEMO_MUSIC_ROUND == 0 && LV_DEMO_MUSIC_LARGE == 0);
static_assert(LV_DEMO_MUSIC_AUTO_PLAY == 1);

namespace {

// A pixel's bytes in memory order. Comparing these rather than a 16-bit number keeps the host's
// byte order out of the expected values.
struct Bytes {
    uint8_t first;
    uint8_t second;
};

// Copies the pixel's raw storage, with no shifting or conversion. The copy fits Bytes only because
// lv_color_t is asserted above to be two bytes; a deeper colour format would write past b.
Bytes bytes_of(lv_color_t c)
{
    Bytes b;
    std::memcpy(&b, &c, sizeof c);
    return b;
}

// The library is started once for the whole program; no display is ever
// registered, so density questions are answered from the configuration.
class LvConf : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // lv_init returns nothing, so the comma supplies the value that initialises the static.
        // That initialiser runs once per process, even when --gtest_repeat makes gtest call this
        // function again.
        static const bool started = (lv_init(), true);
        (void)started;
    }
};

// String contents can't be compared in a static_assert as the numbers above are, so they are
// checked at run time, along with the font and allocator addresses.
TEST_F(LvConf, ValuesThatAreNotNumbers)
{
    EXPECT_STREQ(LV_TXT_BREAK_CHARS, " ,.;:-_");
    EXPECT_STREQ(LV_TXT_COLOR_CMD, "#");
    EXPECT_EQ(LV_FONT_DEFAULT, &lv_font_montserrat_14);
    // These macros expand to bare function names. Equal addresses show that LVGL's heap is the C
    // library's, so LVGL's allocations share one heap with the rest of the program.
    EXPECT_EQ(&LV_MEM_CUSTOM_ALLOC, &malloc);
    EXPECT_EQ(&LV_MEM_CUSTOM_FREE, &free);
    EXPECT_EQ(&LV_MEM_CUSTOM_REALLOC, &realloc);

    // The macro is a braced list of strings, usable only as an initialiser, hence the local array.
    const char *days[] = LV_CALENDAR_DEFAULT_DAY_NAMES;
    EXPECT_STREQ(days[0], "Su"); // weeks start on Sunday
}

// Each expected pair is the RGB565 value split high byte first. Red fills the top five bits, 31 <<
// 11 = 0xF800, green the middle six, 63 << 5 = 0x07E0, and blue the low five, 0x001F. The chroma
// key is pure green, so it shares green's bytes.
TEST_F(LvConf, PixelsLieHighByteFirst)
{
    struct Case {
        const char *name;
        lv_color_t color;
        Bytes want;
    };
    const Case cases[] = {
        {"red", lv_color_make(255, 0, 0), {0xF8, 0x00}},
        {"blue", lv_color_make(0, 0, 255), {0x00, 0x1F}},
        {"white", lv_color_make(255, 255, 255), {0xFF, 0xFF}},
        {"green", lv_color_make(0, 255, 0), {0x07, 0xE0}},
        {"chroma key", LV_COLOR_CHROMA_KEY, {0x07, 0xE0}},
        // Blending rounds to nearest: white over black at 128 is 0x8410.
        {"white over black at 128",
         lv_color_mix(lv_color_white(), lv_color_black(), 128),
         {0x84, 0x10}},
    };
    for (const Case &c : cases) {
        const Bytes got = bytes_of(c.color);
        EXPECT_EQ(got.first, c.want.first) << c.name;
        EXPECT_EQ(got.second, c.want.second) << c.name;
    }
}

TEST_F(LvConf, DriverDefaults)
{
    lv_disp_drv_t drv;
    // Fills the struct with junk first, so a field that lv_disp_drv_init left unset would fail
    // here instead of passing on a lucky zero.
    std::memset(&drv, 0xA5, sizeof drv);
    lv_disp_drv_init(&drv);
    // The 320 by 240 size is the library's own default, not a setting in lv_conf.h; the dpi below
    // comes from LV_DPI_DEF.
    EXPECT_EQ(drv.hor_res, 320);
    EXPECT_EQ(drv.ver_res, 240);
    EXPECT_EQ(drv.dpi, 72u);
    EXPECT_EQ(drv.antialiasing, 1u);
    EXPECT_EQ(drv.screen_transp, 0u);
    EXPECT_EQ(drv.offset_x, 0);
    EXPECT_EQ(drv.offset_y, 0);
    EXPECT_EQ(drv.full_refresh, 0u);
    EXPECT_EQ(drv.direct_mode, 0u);
    EXPECT_EQ(drv.sw_rotate, 0u);
    EXPECT_EQ(bytes_of(drv.color_chroma_key).first, 0x07);
    EXPECT_EQ(bytes_of(drv.color_chroma_key).second, 0xE0);
}

// A size is (72 * units + 80) / 160 in whole numbers, where the 80 rounds to nearest, and a
// nonzero size never falls below one pixel. So 1 unit gives 152 / 160 = 0, raised to 1; 3 give 296
// / 160 = 1; 4 give 368 / 160 = 2; and 24 give 1808 / 160 = 11.
TEST_F(LvConf, DensityIndependentSizes)
{
    // A null display means the default one, and LV_DPI_DEF is used only when there is no default
    // either. A display registered by another test would change the sizes below, so stop here if
    // one exists.
    ASSERT_EQ(lv_disp_get_default(), nullptr);
    EXPECT_EQ(lv_disp_get_dpi(nullptr), 72);
    const struct {
        lv_coord_t units;
        lv_coord_t px;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {10, 5}, {16, 7}, {24, 11}};
    for (const auto &c : cases)
        EXPECT_EQ(lv_disp_dpx(nullptr, c.units), c.px) << c.units << " units";
}

} // namespace
