// The OS seam on the virtual board: /dev/mem is the board's register window,
// sleeps advance the virtual clock, threads run in lockstep.
#include "xplat.h"

#include "board/board.h"

int plat_open(const char *path, int flags) { return sim::Board::current().os().open(path, flags); }

void *plat_mmap(void *addr, size_t length, int prot, int flags, int fd, uint64_t offset)
{
    return sim::Board::current().os().mmap(addr, length, prot, flags, fd, offset);
}

int plat_usleep(unsigned int usec)
{
    sim::Board::current().os().usleep(usec);
    return 0;
}

int plat_thread_create(pthread_t *thread, void *(*start)(void *), void *arg)
{
    return sim::Board::current().os().thread_create(thread, start, arg);
}
