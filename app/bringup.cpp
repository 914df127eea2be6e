/*
 * Goes from an unmapped register window to an initialised panel in one straight pass. The order
 * matters: register blocks are looked up by offset alone, so xhmem has to hold the mapping first,
 * and the panel comes last because it needs its pins and the SPI controller.
 */
#include "bringup.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/mman.h>

#include "xhal.h"
#include "xhal_reg.h"
#include "xplat.h"
#include "st7789.h"

int quarnel_bringup()
{
    const int fd = plat_open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        perror("error: failed to open /dev/mem");
        return QUARNEL_EXIT_NO_WINDOW;
    }
    void *window = plat_mmap(nullptr, XHAL_WINDOW_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                             XHAL_WINDOW_PHYS);
    if (window == MAP_FAILED) {
        perror("error: mmap failed");
        return QUARNEL_EXIT_NO_WINDOW;
    }

    // The descriptor stays open and the window mapped for the life of the process.
    xhmem = static_cast<volatile uint32_t *>(window);
    xhal_modify(xhal_clock_gate(), XHAL_CLKGATE_SSI, 0); // let the SSI clock run
    puts("mmap done");

    xhgpiob = xhal_block<XhalGpioRegs>(XHAL_GPIOB_OFFSET);
    XHAL_GPIO_SetAsGPIO(xhgpiob, ST7789_DC_PIN, 0);
    puts("pb07 as output");
    XHAL_GPIO_SetAsGPIO(xhgpiob, ST7789_RESET_PIN, 0);
    puts("pb10 as output");

    // Assigning a fresh handle drops any earlier state; regs is filled in before XHAL_SPI_Init
    // receives the handle.
    xhspi = XhalSpiHandle{};
    xhspi.regs = xhal_block<XhalSpiRegs>(XHAL_SPI_OFFSET);
    XHAL_SPI_Init(&xhspi);
    puts("XHAL_SPI_Init, wait");

    ST7789_Init();
    puts("ST7789_Init");
    return 0;
}
