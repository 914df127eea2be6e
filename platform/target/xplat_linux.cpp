/*
 * Makes the seam's calls on real Linux, each forwarding its arguments and handing back the result.
 */
#include "xplat.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

int plat_open(const char *path, int flags) { return open(path, flags); }

void *plat_mmap(void *addr, size_t length, int prot, int flags, int fd, uint64_t offset)
{
    // mmap64 keeps the offset 64 bits wide even where off_t has 32.
    return mmap64(addr, length, prot, flags, fd, static_cast<off64_t>(offset));
}

int plat_usleep(unsigned int usec) { return usleep(usec); }

int plat_thread_create(pthread_t *thread, void *(*start)(void *), void *arg)
{
    return pthread_create(thread, nullptr, start, arg);
}
