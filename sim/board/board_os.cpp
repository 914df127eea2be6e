// The operating system's side of the board: what the program's /dev/mem,
// sleeps and threads do on the virtual board.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>

#include "board/board.h"
#include "core/trace.h"

namespace sim {

namespace {
// The fake descriptor handed out for /dev/mem.
constexpr int devmem_fd = 100;
} // namespace

// --- operating system --------------------------------------------------------

int Board::os_open(const char *path, int flags)
{
    bus_.settle();
    os_.opened.emplace_back(path);
    os_.open_flags.push_back(flags);
    if (Trace &trace = bus_.trace(); trace.on(now()))
        trace.line("%s open %s flags 0%o", format_seconds(now()).c_str(), path, flags);
    if (std::strcmp(path, "/dev/mem") != 0) {
        errno = ENOENT;
        return -1;
    }
    if (config_.deny_devmem) {
        errno = EACCES;
        return -1;
    }
    if (flags != (O_RDWR | O_SYNC)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "/dev/mem opened with flags 0%o; register access needs exactly O_RDWR | "
                      "O_SYNC (0%o)",
                      flags, O_RDWR | O_SYNC);
        report_.violation(now(), "os.open-flags", text);
    }
    devmem_fd_ = devmem_fd;
    return devmem_fd_;
}

void *Board::os_mmap(void *addr, size_t length, int prot, int flags, int fd, uint64_t offset)
{
    bus_.settle();
    ++os_.mmaps;
    if (Trace &trace = bus_.trace(); trace.on(now()))
        trace.line("%s mmap length 0x%zX offset 0x%llX fd %d", format_seconds(now()).c_str(),
                   length, static_cast<unsigned long long>(offset), fd);
    if (fd != devmem_fd_ || devmem_fd_ < 0) {
        errno = EBADF;
        return MAP_FAILED;
    }
    if (config_.fail_mmap) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    if (addr != nullptr || length != window_size || offset != window_phys ||
        prot != (PROT_READ | PROT_WRITE) || flags != MAP_SHARED) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "/dev/mem mapped as %zu bytes at offset 0x%llX, prot %d, flags %d; the "
                      "register window is 0x8000000 shared read/write bytes at 0x10000000",
                      length, static_cast<unsigned long long>(offset), prot, flags);
        report_.violation(now(), "os.mmap-args", text);
    }
    return const_cast<uint32_t *>(window());
}

void Board::os_sleep(uint64_t d_ps)
{
    bus_.settle();
    if (!clock_.on_main()) {
        ++os_.thread_sleeps;
        clock_.sleep(d_ps);
        return;
    }
    ++os_.sleeps;
    if (now() >= deadline_)
        end_run(EndReason::deadline);
    flush_check_.main_sleep();
    if (sleep_observer_)
        sleep_observer_(d_ps / ps_per_us);
    clock_.sleep(d_ps);
    sync();
}

int Board::os_thread_create(pthread_t *thread, void *(*start)(void *), void *arg)
{
    *thread = os_spawn([start, arg] { start(arg); });
    return 0;
}

std::thread::native_handle_type Board::os_spawn(std::function<void()> body)
{
    bus_.settle();
    ++os_.threads;
    if (Trace &trace = bus_.trace(); trace.on(now()))
        trace.line("%s thread", format_seconds(now()).c_str());
    if (spawn_observer_)
        spawn_observer_();
    return clock_.spawn(std::move(body));
}

} // namespace sim
