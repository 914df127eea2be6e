// One pixel on the wire, shared by the primitives and the text.
#pragma once

#include "st7789.h"

// The colour as its own 2-byte data transfer, high byte first.
inline void st7789_send_pixel(uint16_t color)
{
    const uint8_t bytes[] = {uint8_t(color >> 8), uint8_t(color)};
    ST7789_SendData(bytes, sizeof bytes);
}
