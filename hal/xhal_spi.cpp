#include <cstring>

#include "xhal.h"
#include "xhal_reg.h"

XhalSpiHandle xhspi;

int32_t XHAL_SPI_Init(XhalSpiHandle *handle)
{
    volatile XhalSpiRegs *r = handle->regs;
    xhal_write(&r->divider, uint32_t{handle->clk_div});
    xhal_write(&r->control0, XHAL_SPI_CR0_FIXED); // disabled until the last step
    xhal_write(&r->control1, XHAL_SPI_CR1_INIT);
    xhal_write(&r->status, uint32_t{0});
    xhal_modify(&r->control0, XHAL_SPI_CR0_ENABLE, XHAL_SPI_CR0_ENABLE);
    return 0;
}

int32_t XHAL_SPI_Nop(XhalSpiHandle *) { return 0; }

namespace {

// One entry of the buffer. The width is only chosen when the address is a
// multiple of it, so the load below is a single aligned lw/lhu/lbu; memcpy
// keeps the byte buffer's type intact for the compiler's aliasing rules.
template <typename T> inline T load_entry(const uint8_t *p)
{
    T v;
    std::memcpy(&v, __builtin_assume_aligned(p, sizeof(T)), sizeof(T));
    return v;
}

template <typename T> volatile T *fifo_of(volatile XhalSpiRegs *r);
template <> volatile uint32_t *fifo_of<uint32_t>(volatile XhalSpiRegs *r) { return &r->fifo.w32; }
template <> volatile uint16_t *fifo_of<uint16_t>(volatile XhalSpiRegs *r) { return &r->fifo.w16; }
template <> volatile uint8_t *fifo_of<uint8_t>(volatile XhalSpiRegs *r) { return &r->fifo.w8; }

// Polls the status until one of the bits in `want` is set (or, with
// `until_clear`, until they are all clear). A failed poll gives the wait
// callback, read anew each time, its say; there is no time limit of our own.
int32_t poll_status(XhalSpiHandle *handle, uint32_t want, bool until_clear)
{
    for (;;) {
        const uint32_t sr = xhal_read(&handle->regs->status);
        if (until_clear ? (sr & want) == 0 : (sr & want) != 0)
            return 0;
        if (const XhalSpiWaitCb cb = handle->wait_cb) {
            if (const int32_t rc = cb(handle))
                return rc;
        }
    }
}

template <typename T> int32_t fill(XhalSpiHandle *handle, const uint8_t *buf, uint32_t count)
{
    volatile T *fifo = fifo_of<T>(handle->regs);
    const uint32_t entries = count / sizeof(T);
    uint32_t budget = XHAL_SPI_FIFO_DEPTH; // the FIFO is empty at the start
    for (uint32_t i = 0; i < entries; ++i) {
        if (budget == 0) {
            if (const int32_t rc = poll_status(handle, XHAL_SPI_SR_TX_ROOM, false))
                return rc;
            budget = XHAL_SPI_REFILL;
        }
        xhal_write(fifo, load_entry<T>(buf + i * sizeof(T)));
        --budget;
    }
    return 0;
}

void set_frame(volatile XhalSpiRegs *r, uint32_t bits, uint32_t endian)
{
    xhal_modify(&r->control1, XHAL_SPI_CR1_FRAME,
                (bits - XHAL_SPI_CR1_FRAME_OFFSET) << XHAL_SPI_CR1_FRAME_SHIFT);
    xhal_modify(&r->control0, XHAL_SPI_CR0_ENDIAN, endian << XHAL_SPI_CR0_ENDIAN_SHIFT);
}

} // namespace

int32_t XHAL_SPI_Transmit(XhalSpiHandle *handle, const uint8_t *buf, uint32_t count)
{
    volatile XhalSpiRegs *r = handle->regs;
    xhal_modify(&r->control1, XHAL_SPI_CR1_TX_THRESHOLD,
                XHAL_SPI_TX_THRESHOLD << XHAL_SPI_CR1_TX_THRESHOLD_SHIFT);
    xhal_modify(&r->control0, XHAL_SPI_CR0_RX_DISABLE, XHAL_SPI_CR0_RX_DISABLE);

    // Wide frames only when start and length are both multiples of the entry
    // size; the byte order then keeps the bytes in memory order on the wire.
    const uint32_t align = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf)) | count;
    int32_t rc;
    if (count >= XHAL_SPI_WIDE_FRAMES_MIN_BYTES && align % sizeof(uint32_t) == 0) {
        set_frame(r, 32, XHAL_SPI_ENDIAN_LSB_FIRST);
        rc = fill<uint32_t>(handle, buf, count);
    } else if (count >= XHAL_SPI_WIDE_FRAMES_MIN_BYTES && align % sizeof(uint16_t) == 0) {
        set_frame(r, 16, XHAL_SPI_ENDIAN_LSB_FIRST);
        rc = fill<uint16_t>(handle, buf, count);
    } else {
        set_frame(r, 8, XHAL_SPI_ENDIAN_MSB_FIRST);
        rc = fill<uint8_t>(handle, buf, count);
    }
    if (rc)
        return rc;

    // Busy clears only after the last bit has left the shift register, so the
    // caller may change D/C as soon as this returns.
    return poll_status(handle, XHAL_SPI_SR_BUSY, true);
}
