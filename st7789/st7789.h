// ST7789 panel driver: link and initialisation, drawing primitives, bitmap
// text and the self-test. Stateless: every operation is a fixed sequence of
// pin writes and SPI transfers on xhgpiob and xhspi, used from one thread.
#pragma once

#include <cstdint>

// Frame memory geometry; fixed whatever the orientation.
inline constexpr uint16_t ST7789_WIDTH = 240;
inline constexpr uint16_t ST7789_HEIGHT = 320;
// RGB565: two bytes a pixel on the wire, high byte first.
inline constexpr uint32_t ST7789_BYTES_PER_PIXEL = 2;

// Panel pins on GPIO port B.
inline constexpr uint32_t ST7789_DC_PIN = 7;     // low: command, high: data
inline constexpr uint32_t ST7789_RESET_PIN = 10; // low: held in reset
inline constexpr uint32_t ST7789_DC_MASK = 1u << ST7789_DC_PIN;
inline constexpr uint32_t ST7789_RESET_MASK = 1u << ST7789_RESET_PIN;

// RGB565 colours the driver and its self-test use.
inline constexpr uint16_t ST7789_BLACK = 0x0000;
inline constexpr uint16_t ST7789_WHITE = 0xFFFF;
inline constexpr uint16_t ST7789_RED = 0xF800;
inline constexpr uint16_t ST7789_GREEN = 0x07E0;
inline constexpr uint16_t ST7789_BLUE = 0x001F;
inline constexpr uint16_t ST7789_YELLOW = 0xFFE0;
inline constexpr uint16_t ST7789_MAGENTA = 0xF81F;
inline constexpr uint16_t ST7789_CYAN = 0x07FF;
inline constexpr uint16_t ST7789_LIGHTCYAN = 0x7FFF;
inline constexpr uint16_t ST7789_BROWN = 0xBC40;
inline constexpr uint16_t ST7789_DARKBLUE = 0x01CF;
inline constexpr uint16_t ST7789_LIGHTVIOLET = 0x841F;
inline constexpr uint16_t ST7789_LIGHTGREY = 0xC618;
inline constexpr uint16_t ST7789_STEELBLUE = 0x2B12;

// --- link and initialisation -------------------------------------------------

void ST7789_SendCommand(uint8_t cmd);
void ST7789_SendDataByte(uint8_t data);
void ST7789_SendData(const uint8_t *buf, uint32_t count);

// CASET, RASET, RAMWR for the inclusive window; adds and checks nothing.
void ST7789_SetWindow(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);
void ST7789_DelayMs(uint32_t ms);
// MADCTL for rotation 0 to 3; any other value sends the command alone.
void ST7789_SetOrientation(uint8_t rotation);
void ST7789_Fill_Color(uint16_t color);
void ST7789_Init();
// The w x h pixels, each high byte first in memory, land at (x, y) when the
// rectangle lies inside the panel; otherwise nothing is sent.
void ST7789_DrawImage(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const void *pixels);
void ST7789_WriteRegion(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const void *pixels);
void ST7789_SetInversion(uint8_t on);
void ST7789_SetTearingLine(uint8_t on);

// --- drawing primitives ------------------------------------------------------

void ST7789_PutPixel(uint16_t x, uint16_t y, uint16_t color);
void ST7789_FillArea(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color);
void ST7789_PutPixel3x3(uint16_t x, uint16_t y, uint16_t color);
void ST7789_Line(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color);
void ST7789_Rect(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t color);
void ST7789_Circle(uint16_t x0, uint16_t y0, uint16_t r, uint16_t color);
void ST7789_FillRect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t color);
void ST7789_Triangle(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3, uint16_t y3,
                     uint16_t color);
void ST7789_FillTriangle(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3,
                         uint16_t y3, uint16_t color);
void ST7789_FillCircle(uint16_t x0, uint16_t y0, uint16_t r, uint16_t color);

// --- bitmap fonts and text ---------------------------------------------------

struct FontDef {
    uint8_t width;        // cell width in pixels, at most 16
    uint8_t height;       // cell height in pixels: row words per glyph
    const uint16_t *data; // 95 glyphs, codes 32 to 126; bit 15 is the leftmost pixel
};

extern const FontDef Font_7x10;
extern const FontDef Font_11x18;
extern const FontDef Font_16x26;

void ST7789_PutChar(uint16_t x, uint16_t y, char ch, FontDef font, uint16_t color,
                    uint16_t bgcolor);
void ST7789_PutString(uint16_t x, uint16_t y, const char *str, FontDef font, uint16_t color,
                      uint16_t bgcolor);

// --- self-test ---------------------------------------------------------------

inline constexpr uint32_t ST7789_SABER_SIDE = 128;
// 128 x 128 test card, RGB565 high byte first, rows from the top.
extern const uint8_t saber[ST7789_SABER_SIDE * ST7789_SABER_SIDE * ST7789_BYTES_PER_PIXEL];

void ST7789_SelfTest();
