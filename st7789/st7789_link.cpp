// Panel link: command/data framing on the SPI driver, reset and initialisation,
// address window, full-panel fill and rectangle write.
#include "st7789.h"

#include "xhal.h"
#include "xhal_reg.h"
#include "xplat.h"
#include "st7789_cmd.h"

namespace {

// D/C is written before every transfer, even at the level it already has.
// Every transfer returns with the controller idle, so the line never moves
// while a byte is on the wire.
void dc_command() { xhal_write(&xhgpiob->pat0_clear, ST7789_DC_MASK); }
void dc_data() { xhal_write(&xhgpiob->pat0_set, ST7789_DC_MASK); }

// The reset pulse and the waits around it and after the display is on.
constexpr uint32_t before_reset_ms = 100;
constexpr uint32_t reset_low_ms = 100;   // the controller needs 10 us
constexpr uint32_t after_reset_ms = 150; // it takes commands 120 ms after the release
constexpr uint32_t after_display_on_ms = 50;

const uint8_t porch[] = {0x0C, 0x0C, 0x00, 0x33, 0x33};
const uint8_t gamma_positive[] = {0xD0, 0x04, 0x0D, 0x11, 0x13, 0x2B, 0x3F,
                                  0x54, 0x4C, 0x18, 0x0D, 0x0B, 0x1F, 0x23};
const uint8_t gamma_negative[] = {0xD0, 0x04, 0x0C, 0x11, 0x13, 0x2C, 0x3F,
                                  0x44, 0x51, 0x2F, 0x1F, 0x1F, 0x20, 0x23};

// MADCTL for rotations 0 to 3; colour order RGB in all four.
const uint8_t orientation[] = {
    ST7789_MADCTL_MY | ST7789_MADCTL_MX, // 0: 0xC0, upright on this board's mounting
    ST7789_MADCTL_MY | ST7789_MADCTL_MV, // 1: 0xA0
    0x00,                                // 2
    ST7789_MADCTL_MX | ST7789_MADCTL_MV, // 3: 0x60
};

void send_command_data(uint8_t cmd, const uint8_t *data, uint32_t count)
{
    ST7789_SendCommand(cmd);
    ST7789_SendData(data, count);
}

void send_command_byte(uint8_t cmd, uint8_t data)
{
    ST7789_SendCommand(cmd);
    ST7789_SendDataByte(data);
}

} // namespace

void ST7789_SendCommand(uint8_t cmd)
{
    dc_command();
    XHAL_SPI_Transmit(&xhspi, &cmd, 1);
}

void ST7789_SendDataByte(uint8_t data)
{
    dc_data();
    XHAL_SPI_Transmit(&xhspi, &data, 1);
}

void ST7789_SendData(const uint8_t *buf, uint32_t count)
{
    dc_data();
    XHAL_SPI_Transmit(&xhspi, buf, count);
}

void ST7789_SetWindow(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
{
    // Coordinates go high byte first.
    const uint8_t cols[] = {uint8_t(x0 >> 8), uint8_t(x0), uint8_t(x1 >> 8), uint8_t(x1)};
    const uint8_t rows[] = {uint8_t(y0 >> 8), uint8_t(y0), uint8_t(y1 >> 8), uint8_t(y1)};
    send_command_data(ST7789_CASET, cols, sizeof cols);
    send_command_data(ST7789_RASET, rows, sizeof rows);
    ST7789_SendCommand(ST7789_RAMWR);
}

void ST7789_DelayMs(uint32_t ms) { plat_usleep(ms * 1000); }

void ST7789_SetOrientation(uint8_t rotation)
{
    ST7789_SendCommand(ST7789_MADCTL);
    if (rotation < sizeof orientation)
        ST7789_SendDataByte(orientation[rotation]);
}

void ST7789_Fill_Color(uint16_t color)
{
    // The slow path: one 2-byte transfer per pixel, each with its own D/C
    // write and controller drain.
    const uint8_t pixel[] = {uint8_t(color >> 8), uint8_t(color)};
    ST7789_SetWindow(0, 0, ST7789_WIDTH - 1, ST7789_HEIGHT - 1);
    for (uint32_t i = 0; i < uint32_t{ST7789_WIDTH} * ST7789_HEIGHT; ++i)
        ST7789_SendData(pixel, sizeof pixel);
}

void ST7789_Init()
{
    ST7789_DelayMs(before_reset_ms);
    xhal_write(&xhgpiob->pat0_clear, ST7789_RESET_MASK); // hold in reset
    ST7789_DelayMs(reset_low_ms);
    xhal_write(&xhgpiob->pat0_set, ST7789_RESET_MASK);
    ST7789_DelayMs(after_reset_ms);

    send_command_byte(ST7789_COLMOD, ST7789_COLMOD_RGB565);
    send_command_data(ST7789_PORCTRL, porch, sizeof porch);
    ST7789_SetOrientation(0);
    send_command_byte(ST7789_GCTRL, 0x35);
    send_command_byte(ST7789_VCOMS, 0x19);
    send_command_byte(ST7789_LCMCTRL, 0x2C);
    send_command_byte(ST7789_VDVVRHEN, 0x01);
    send_command_byte(ST7789_VRHS, 0x12);
    send_command_byte(ST7789_VDVS, 0x20);
    send_command_byte(ST7789_FRCTRL2, 0x0F); // 60 Hz
    ST7789_SendCommand(ST7789_PWCTRL1);
    ST7789_SendDataByte(0xA4);
    ST7789_SendDataByte(0xA1);
    send_command_data(ST7789_PVGAMCTRL, gamma_positive, sizeof gamma_positive);
    send_command_data(ST7789_NVGAMCTRL, gamma_negative, sizeof gamma_negative);
    ST7789_SendCommand(ST7789_INVON); // IPS glass shows true colours inverted
    ST7789_SendCommand(ST7789_SLPOUT);
    ST7789_SendCommand(ST7789_NORON);
    ST7789_SendCommand(ST7789_DISPON);
    ST7789_DelayMs(after_display_on_ms);

    ST7789_Fill_Color(ST7789_BLACK);
}

void ST7789_DrawImage(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const void *pixels)
{
    // Sums in full width: no 16-bit wrap lets a rectangle slip through.
    if (x >= ST7789_WIDTH || y >= ST7789_HEIGHT || uint32_t{x} + w > ST7789_WIDTH ||
        uint32_t{y} + h > ST7789_HEIGHT)
        return;
    ST7789_SetWindow(x, y, uint16_t(x + w - 1), uint16_t(y + h - 1));
    // One transfer, so the SPI driver can use wide frames.
    ST7789_SendData(static_cast<const uint8_t *>(pixels), uint32_t{w} * h * ST7789_BYTES_PER_PIXEL);
}

void ST7789_WriteRegion(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const void *pixels)
{
    ST7789_DrawImage(x, y, w, h, pixels);
}

void ST7789_SetInversion(uint8_t on) { ST7789_SendCommand(on ? ST7789_INVON : ST7789_INVOFF); }

void ST7789_SetTearingLine(uint8_t on) { ST7789_SendCommand(on ? ST7789_TEON : ST7789_TEOFF); }
