// The memory calls as the kernel answers them, one case per argument; each
// line is a call's result (0, an address's "ok", or the errno's name), so
// Linux under qemu-user and the virtual board print the same.
//   calls          lengths rounded up, misaligned addresses, holes, sizes
//   rounded-store  a store to the first page of mprotect(p, 100, PROT_READ)
//   hole-store     a store to the page munmap cut out of a mapping
//   fixed-window   an anonymous MAP_FIXED mapping at 0x60000000, then the
//                  register window (board only: /dev/mem)
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "register_window.h"

namespace {

constexpr size_t page = 4096;

const char *result(long r)
{
    if (r == 0)
        return "0";
    return errno == EINVAL ? "EINVAL" : errno == ENOMEM ? "ENOMEM" : std::strerror(errno);
}

char *pages(size_t n)
{
    void *p = mmap(nullptr, n * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    return static_cast<char *>(p);
}

const char *mapped(void *p) { return p == MAP_FAILED ? result(-1) : "ok"; }

void calls()
{
    char *p = pages(3);
    std::printf("mprotect(p, 100) %s\n", result(mprotect(p, 100, PROT_READ)));
    p[page] = 1; // the second page stays writable
    std::printf("mprotect(p + 1) %s\n", result(mprotect(p + 1, page, PROT_READ)));
    std::printf("mprotect(p, 0) %s\n", result(mprotect(p, 0, PROT_READ)));
    std::printf("munmap(p + 1) %s\n", result(munmap(p + 1, page)));
    std::printf("munmap(p, 0) %s\n", result(munmap(p, 0)));
    std::printf("munmap(middle) %s\n", result(munmap(p + page, page)));
    p[2 * page] = 3; // the third page is still there
    std::printf("kept %d %d\n", p[0], p[2 * page]);
    std::printf("mprotect(hole) %s\n", result(mprotect(p, 3 * page, PROT_READ)));
    std::printf("mmap(0 bytes) %s\n",
                mapped(mmap(nullptr, 0, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)));
    std::printf(
        "mmap(fixed p + 1) %s\n",
        mapped(mmap(p + 1, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)));
    std::printf("mmap(4 GiB - 1 page) %s\n",
                mapped(mmap(nullptr, 0xFFFFF000u, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)));
    std::printf("mmap(fixed middle) %s\n",
                mapped(mmap(p + page, page, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)));
    p[page] = 2;
    std::printf("whole again %d %d %d\n", p[0], p[page], p[2 * page]);
}

// The next store ends the program; its address first.
void store_to(volatile char *p)
{
    std::printf("store to 0x%08X\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    std::fflush(stdout);
    *p = 1;
}

void fixed_window()
{
    void *want = reinterpret_cast<void *>(uintptr_t{0x60000000});
    void *p =
        mmap(want, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p != want) {
        std::perror("mmap at 0x60000000");
        std::exit(1);
    }
    *static_cast<volatile uint32_t *>(p) = 0x600DF00D;
    volatile uint8_t *window = map_register_window();
    std::printf("window %s\n", window == want ? "over the mapping" : "elsewhere");
    std::printf("mapping kept 0x%08X\n", unsigned(*static_cast<volatile uint32_t *>(p)));
}

} // namespace

int main(int argc, char **argv)
{
    const char *what = argc > 1 ? argv[1] : "";
    if (!std::strcmp(what, "calls")) {
        calls();
    } else if (!std::strcmp(what, "rounded-store")) {
        char *p = pages(2);
        if (mprotect(p, 100, PROT_READ) != 0)
            return 1;
        p[page] = 1;
        store_to(p);
    } else if (!std::strcmp(what, "hole-store")) {
        char *p = pages(3);
        if (munmap(p + page, page) != 0)
            return 1;
        store_to(p + page);
    } else if (!std::strcmp(what, "fixed-window")) {
        fixed_window();
    } else {
        std::fprintf(stderr,
                     "usage: board_memory_calls calls|rounded-store|hole-store|fixed-window\n");
        return 64;
    }
    return 0;
}
