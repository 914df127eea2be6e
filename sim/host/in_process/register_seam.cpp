// The register seam's virtual-board side: every access goes to the bus.
#include "core/bus.h"

uint32_t xhal_bus_load(const volatile void *addr, unsigned bytes)
{
    return sim::Bus::current().load(addr, bytes);
}

void xhal_bus_store(volatile void *addr, unsigned bytes, uint32_t value)
{
    sim::Bus::store_current(addr, bytes, value);
}
