// ST7789 command bytes, as the datasheet names them.
#pragma once

#include <cstdint>

enum ST7789_Cmd : uint8_t {
    ST7789_SLPOUT = 0x11,    // sleep out
    ST7789_NORON = 0x13,     // normal display mode on
    ST7789_INVOFF = 0x20,    // display inversion off
    ST7789_INVON = 0x21,     // display inversion on
    ST7789_DISPON = 0x29,    // display on
    ST7789_CASET = 0x2A,     // column address set
    ST7789_RASET = 0x2B,     // row address set
    ST7789_RAMWR = 0x2C,     // memory write
    ST7789_TEOFF = 0x34,     // tearing effect line off
    ST7789_TEON = 0x35,      // tearing effect line on
    ST7789_MADCTL = 0x36,    // memory data access control
    ST7789_COLMOD = 0x3A,    // interface pixel format
    ST7789_PORCTRL = 0xB2,   // porch setting
    ST7789_GCTRL = 0xB7,     // gate control
    ST7789_VCOMS = 0xBB,     // VCOM setting
    ST7789_LCMCTRL = 0xC0,   // LCM control
    ST7789_VDVVRHEN = 0xC2,  // VDV and VRH command enable
    ST7789_VRHS = 0xC3,      // VRH set
    ST7789_VDVS = 0xC4,      // VDV set
    ST7789_FRCTRL2 = 0xC6,   // frame rate control in normal mode
    ST7789_PWCTRL1 = 0xD0,   // power control 1
    ST7789_PVGAMCTRL = 0xE0, // positive voltage gamma control
    ST7789_NVGAMCTRL = 0xE1, // negative voltage gamma control
};

// MADCTL bits.
inline constexpr uint8_t ST7789_MADCTL_MY = 0x80; // row order bottom to top
inline constexpr uint8_t ST7789_MADCTL_MX = 0x40; // column order right to left
inline constexpr uint8_t ST7789_MADCTL_MV = 0x20; // row/column exchange

inline constexpr uint8_t ST7789_COLMOD_RGB565 = 0x55;
