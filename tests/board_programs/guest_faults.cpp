// Faults of a program's own, one per argument, for the emulated host to find:
//   null      read through a null pointer, in a function of its own
//   abort     abort()
//   illegal   an instruction the CPU does not have
//   trap      a trap instruction
//   divide    an integer division by zero
//   spin      loop forever without a system call or a register access
//   unaligned load a word from an odd address in memory (the kernel fixes it)
//   join      start a thread, join it (not a fault: prints its result)
//   deadlock  join a thread that waits for a lock the joiner holds
//   unknown   make a system call the board does not offer, twice
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cerrno>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

__attribute__((noinline)) int read_through(const volatile int *p) { return *p; }

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

void *sleeper(void *)
{
    usleep(2000);
    return reinterpret_cast<void *>(7);
}

void *locker(void *)
{
    pthread_mutex_lock(&lock);
    return nullptr;
}

int join(void *(*body)(void *))
{
    pthread_t t;
    if (pthread_create(&t, nullptr, body, nullptr) != 0)
        return 1;
    void *result = nullptr;
    pthread_join(t, &result);
    printf("joined %d\n", static_cast<int>(reinterpret_cast<intptr_t>(result)));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *what = argc > 1 ? argv[1] : "";
    if (!strcmp(what, "null")) {
        const volatile int *p = argc > 5 ? &argc : nullptr;
        printf("%d\n", read_through(p));
    } else if (!strcmp(what, "abort")) {
        abort();
    } else if (!strcmp(what, "illegal")) {
        asm volatile(".word 0xFC000000"); // a major opcode MIPS32 leaves reserved
    } else if (!strcmp(what, "trap")) {
        asm volatile("teq $0, $0");
    } else if (!strcmp(what, "divide")) {
        volatile int zero = 0;
        printf("%d\n", argc / zero);
    } else if (!strcmp(what, "spin")) {
        volatile unsigned turns = 0;
        for (;;)
            turns = turns + 1;
    } else if (!strcmp(what, "unaligned")) {
        alignas(4) static uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const volatile uint32_t *odd = reinterpret_cast<const volatile uint32_t *>(bytes + 1);
        printf("0x%08X\n", *odd);
    } else if (!strcmp(what, "join")) {
        return join(sleeper);
    } else if (!strcmp(what, "unknown")) {
        for (int i = 0; i < 2; ++i) {
            const long r = syscall(SYS_socket, 2, 1, 0);
            printf("%ld %d\n", r, errno);
        }
    } else if (!strcmp(what, "deadlock")) {
        pthread_mutex_lock(&lock);
        return join(locker);
    }
    return 0;
}
