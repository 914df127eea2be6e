// The register window for the small board programs that plant faults: the
// same /dev/mem mapping as the program's start-up, with the SSI clock let run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>

inline volatile uint8_t *map_register_window()
{
    const int fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        perror("/dev/mem");
        exit(2);
    }
    void *w = mmap64(nullptr, 0x8000000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0x10000000);
    if (w == MAP_FAILED) {
        perror("mmap");
        exit(2);
    }
    auto *window = static_cast<volatile uint8_t *>(w);
    volatile uint32_t *gate = reinterpret_cast<volatile uint32_t *>(window + 0x20);
    *gate = *gate & ~(1u << 19);
    return window;
}

// The SSI's status register.
inline constexpr uint32_t ssi_status = 0x4300C;
