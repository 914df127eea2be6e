// The one seam through which every hardware register is reached.
//
// On the board each call is exactly one volatile load or store of the
// register's own width, in program order. In the virtual-board build the same
// calls are routed to the board's bus, which dispatches by address to the
// peripheral models. Nothing outside this header knows which build it is in.
#pragma once

#include <cstdint>
#include <type_traits>

template <typename T>
concept XhalRegWidth =
    std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t>;

#if defined(QUARNEL_VIRTUAL_BOARD)

uint32_t xhal_bus_load(const volatile void *addr, unsigned bytes);
void xhal_bus_store(volatile void *addr, unsigned bytes, uint32_t value);

template <XhalRegWidth T> inline T xhal_read(const volatile T *reg)
{
    return static_cast<T>(xhal_bus_load(reg, sizeof(T)));
}

template <XhalRegWidth T> inline void xhal_write(volatile T *reg, T value)
{
    xhal_bus_store(reg, sizeof(T), value);
}

#else

template <XhalRegWidth T> inline T xhal_read(const volatile T *reg) { return *reg; }

template <XhalRegWidth T> inline void xhal_write(volatile T *reg, T value) { *reg = value; }

#endif

// Read-modify-write of a control word: the bits in mask take value, the
// other fields keep the value they had. Never for FIFOs or write-one registers.
inline void xhal_modify(volatile uint32_t *reg, uint32_t mask, uint32_t value)
{
    xhal_write(reg, (xhal_read(reg) & ~mask) | (value & mask));
}
