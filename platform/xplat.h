// Operating-system seam: the calls through which the program reaches /dev/mem,
// sleeps and starts its tick thread. The board build makes the real calls; the
// virtual-board build hands out the board's register window, advances the
// virtual clock instead of sleeping, and runs threads in lockstep.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pthread.h>

// open(2); returns a descriptor, or -1 with errno set.
int plat_open(const char *path, int flags);

// mmap(2) with a 64-bit file offset; returns MAP_FAILED with errno set on failure.
void *plat_mmap(void *addr, size_t length, int prot, int flags, int fd, uint64_t offset);

// usleep(3).
int plat_usleep(unsigned int usec);

// pthread_create(3) with default attributes.
int plat_thread_create(pthread_t *thread, void *(*start)(void *), void *arg);
