// Hardware access layer: register window globals, GPIO pin modes, SPI driver.
#pragma once

#include <cstdint>

#include "xhal_regs.h"

struct XhalSpiHandle;
using XhalSpiWaitCb = int32_t (*)(XhalSpiHandle *handle);

struct XhalSpiHandle {
    volatile XhalSpiRegs *regs;
    uint8_t reserved0; // not read by any operation
    uint8_t clk_div;   // written, zero-extended, to the divider
    // Called once per status read that found no room or a busy controller:
    // 0 keeps waiting, anything else abandons the transfer and is its result.
    XhalSpiWaitCb wait_cb;
    uint32_t reserved1; // not read by any operation
};
// Member order and widths are fixed; the padding between them differs
// between the 32-bit board and a 64-bit host.
static_assert(offsetof(XhalSpiHandle, regs) == 0);
static_assert(offsetof(XhalSpiHandle, reserved0) == sizeof(void *));
static_assert(offsetof(XhalSpiHandle, clk_div) == offsetof(XhalSpiHandle, reserved0) + 1);
static_assert(offsetof(XhalSpiHandle, wait_cb) > offsetof(XhalSpiHandle, clk_div));
static_assert(offsetof(XhalSpiHandle, reserved1) > offsetof(XhalSpiHandle, wait_cb));
static_assert(sizeof(XhalSpiHandle::reserved1) == 4);

extern volatile uint32_t *xhmem;       // start of the register window
extern volatile XhalGpioRegs *xhgpiob; // GPIO port B
extern XhalSpiHandle xhspi;            // the one SPI controller

// A register block at a window offset.
template <typename T> inline volatile T *xhal_block(uint32_t offset)
{
    return reinterpret_cast<volatile T *>(reinterpret_cast<volatile uint8_t *>(xhmem) + offset);
}

// The clock-gate word of the mapped window.
inline volatile uint32_t *xhal_clock_gate() { return xhal_block<uint32_t>(XHAL_CLKGATE_OFFSET); }

void XHAL_GPIO_SetAsGPIO(volatile XhalGpioRegs *port, uint32_t pin, int input);
void XHAL_GPIO_SetAsFunction(volatile XhalGpioRegs *port, uint32_t pin, uint32_t function);

int32_t XHAL_SPI_Init(XhalSpiHandle *handle);
int32_t XHAL_SPI_Transmit(XhalSpiHandle *handle, const uint8_t *buf, uint32_t count);
int32_t XHAL_SPI_Nop(XhalSpiHandle *handle);
