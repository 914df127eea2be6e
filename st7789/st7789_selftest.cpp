// Timed demonstration of the whole driver on the glass, to check a panel by
// eye: fills, the three fonts, every shape, then the saber test card.
#include "st7789.h"

namespace {

// Introduces each shape: the previous one stays up for a second, then the
// panel turns red with the caption in yellow at the top left.
void caption_screen(const char *caption)
{
    ST7789_DelayMs(1000);
    ST7789_Fill_Color(ST7789_RED);
    ST7789_PutString(10, 10, caption, Font_11x18, ST7789_YELLOW, ST7789_RED);
}

} // namespace

void ST7789_SelfTest()
{
    ST7789_Fill_Color(ST7789_WHITE);
    ST7789_DelayMs(1000);
    ST7789_PutString(10, 20, "Speed Test", Font_11x18, ST7789_RED, ST7789_WHITE);
    ST7789_DelayMs(1000);

    // Back to back: how fast full-panel fills go.
    ST7789_Fill_Color(ST7789_LIGHTCYAN);
    ST7789_Fill_Color(ST7789_RED);
    ST7789_Fill_Color(ST7789_BLUE);
    ST7789_Fill_Color(ST7789_GREEN);
    ST7789_Fill_Color(ST7789_YELLOW);
    ST7789_Fill_Color(ST7789_BROWN);
    ST7789_Fill_Color(ST7789_DARKBLUE);
    ST7789_Fill_Color(ST7789_MAGENTA);
    ST7789_DelayMs(500);

    ST7789_Fill_Color(ST7789_LIGHTVIOLET);
    ST7789_DelayMs(500);
    ST7789_Fill_Color(ST7789_LIGHTGREY);
    ST7789_DelayMs(500);
    ST7789_Fill_Color(ST7789_STEELBLUE);
    ST7789_DelayMs(500);
    ST7789_Fill_Color(ST7789_WHITE);
    ST7789_DelayMs(500);

    ST7789_PutString(10, 10, "Font test.", Font_16x26, ST7789_CYAN, ST7789_WHITE);
    ST7789_PutString(10, 50, "Hello Zentu!", Font_7x10, ST7789_RED, ST7789_WHITE);
    ST7789_PutString(10, 75, "Hello Zentu!", Font_11x18, ST7789_YELLOW, ST7789_WHITE);
    ST7789_PutString(10, 100, "Hello Zentu!", Font_16x26, ST7789_MAGENTA, ST7789_WHITE);

    caption_screen("Rect./Line.");
    ST7789_Rect(30, 30, 100, 100, ST7789_WHITE);

    caption_screen("Filled Rect.");
    ST7789_FillRect(30, 30, 50, 50, ST7789_WHITE); // 51 x 51: (30, 30) to (80, 80)

    caption_screen("Circle.");
    ST7789_Circle(60, 60, 25, ST7789_WHITE);

    caption_screen("Filled Cir.");
    ST7789_FillCircle(60, 60, 25, ST7789_WHITE);

    caption_screen("Triangle");
    ST7789_Triangle(30, 30, 30, 70, 60, 40, ST7789_WHITE);

    caption_screen("Filled Tri");
    ST7789_FillTriangle(30, 30, 30, 70, 60, 40, ST7789_WHITE);
    ST7789_DelayMs(1000);

    // The test card in the top-left corner, as stored, in one transfer.
    ST7789_Fill_Color(ST7789_WHITE);
    ST7789_SetWindow(0, 0, ST7789_SABER_SIDE - 1, ST7789_SABER_SIDE - 1);
    ST7789_SendData(saber, sizeof saber);
    ST7789_DelayMs(3000);
}
