// A board program for a board that wires the panel's TE output to a port B
// pin. It flushes one small window again and again, in a new colour each
// time:
//   te_flush wait N   waits for TE to rise on PB<N> before each flush
//   te_flush free     flushes on its own rhythm
// The window (224 x 10 pixels, 0.72 ms on the wire at 50 MHz) is written
// within one vertical blanking when it starts as TE rises, so waiting never
// tears; flushing freely tears whenever the scan meets the write.
//
// The panel comes up without a fill, which would take longer than a refresh
// and tear: its power-on picture stays round the window.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>

#include "st7789.h"
#include "xhal.h"
#include "xhal_reg.h"
#include "xplat.h"

// The window offset of the register the poll loop under way reads, doing
// nothing else between reads; 0 outside such a loop. The emulated host
// reads it to skip polls that cannot change anything.
volatile uint32_t silent_poll_offset = 0;

namespace {

constexpr uint16_t win_x = 8, win_y = 160, win_w = 224, win_h = 10;
uint16_t pixels[win_w * win_h];

int bring_up()
{
    const int fd = plat_open("/dev/mem", O_RDWR | O_SYNC);
    void *window = fd < 0 ? MAP_FAILED
                          : plat_mmap(nullptr, XHAL_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED,
                                      fd, XHAL_WINDOW_PHYS);
    if (window == MAP_FAILED) {
        perror("/dev/mem");
        return 2;
    }
    xhmem = static_cast<volatile uint32_t *>(window);
    xhal_modify(xhal_clock_gate(), XHAL_CLKGATE_SSI, 0);
    xhgpiob = xhal_block<XhalGpioRegs>(XHAL_GPIOB_OFFSET);
    XHAL_GPIO_SetAsGPIO(xhgpiob, ST7789_DC_PIN, 0);
    XHAL_GPIO_SetAsGPIO(xhgpiob, ST7789_RESET_PIN, 0);
    xhspi = XhalSpiHandle{};
    xhspi.regs = xhal_block<XhalSpiRegs>(XHAL_SPI_OFFSET);
    XHAL_SPI_Init(&xhspi);
    return 0;
}

// Reset, 16-bit pixels, the upright orientation, TE on, display on. The
// porch and frame rate keep their reset values, the start-up's own.
void panel_up()
{
    xhal_write(&xhgpiob->pat0_clear, ST7789_RESET_MASK);
    ST7789_DelayMs(1);
    xhal_write(&xhgpiob->pat0_set, ST7789_RESET_MASK);
    ST7789_DelayMs(120);
    ST7789_SendCommand(0x3A); // COLMOD
    ST7789_SendDataByte(0x55);
    ST7789_SetOrientation(0);
    ST7789_SetInversion(1);
    ST7789_SendCommand(0x11); // SLPOUT
    ST7789_DelayMs(5);
    ST7789_SetTearingLine(1);
    ST7789_SendCommand(0x29); // DISPON
}

// TE high is the vertical blanking: let one under way pass, then catch the
// next one as it begins.
void wait_for_te(uint32_t pin)
{
    const volatile uint32_t *levels = xhal_block<uint32_t>(XHAL_GPIOB_OFFSET); // pin register
    const uint32_t te = 1u << pin;
    silent_poll_offset = XHAL_GPIOB_OFFSET;
    while (xhal_read(levels) & te) {
    }
    while (!(xhal_read(levels) & te)) {
    }
    silent_poll_offset = 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool wait = argc > 2 && !strcmp(argv[1], "wait");
    if (!wait && !(argc > 1 && !strcmp(argv[1], "free"))) {
        fputs("usage: te_flush wait PIN | free\n", stderr);
        return 1;
    }
    const uint32_t pin = wait ? uint32_t(atoi(argv[2])) : 0;
    if (const int rc = bring_up())
        return rc;
    if (wait)
        XHAL_GPIO_SetAsGPIO(xhgpiob, pin, 1);
    panel_up();
    for (unsigned n = 0;; ++n) {
        const uint16_t colour = n % 2 ? ST7789_RED : ST7789_BLUE;
        for (uint16_t &p : pixels)
            p = uint16_t(colour >> 8 | colour << 8); // high byte first in memory
        if (wait)
            wait_for_te(pin);
        ST7789_DrawImage(win_x, win_y, win_w, win_h, pixels);
        plat_usleep(7500);
    }
}
