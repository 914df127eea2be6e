// The operating system's side of the board.
#include "board/board_os.h"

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

int BoardOs::open(const char *path, int flags)
{
    board_.bus().settle();
    // Logged before any check, so refused opens are in the log too.
    log_.opened.emplace_back(path);
    log_.open_flags.push_back(flags);
    if (Trace &trace = board_.bus().trace(); trace.on(board_.now()))
        trace.line("%s open %s flags 0%o", format_seconds(board_.now()).c_str(), path, flags);
    if (std::strcmp(path, "/dev/mem") != 0) {
        errno = ENOENT;
        return -1;
    }
    if (board_.config().deny_devmem) {
        errno = EACCES;
        return -1;
    }
    // Wrong flags are a finding, not a failure: the open still succeeds and the program runs on.
    if (flags != (O_RDWR | O_SYNC)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "/dev/mem opened with flags 0%o; register access needs exactly O_RDWR | "
                      "O_SYNC (0%o)",
                      flags, O_RDWR | O_SYNC);
        board_.report().violation(board_.now(), "os.open-flags", text);
    }
    devmem_fd_ = devmem_fd;
    return devmem_fd_;
}

void *BoardOs::mmap(void *addr, size_t length, int prot, int flags, int fd, uint64_t offset)
{
    board_.bus().settle();
    ++log_.mmaps;
    if (Trace &trace = board_.bus().trace(); trace.on(board_.now()))
        trace.line("%s mmap length 0x%zX offset 0x%llX fd %d", format_seconds(board_.now()).c_str(),
                   length, static_cast<unsigned long long>(offset), fd);
    // Before a successful open devmem_fd_ is -1, so an fd of -1 would pass the first test; the
    // second one turns it away.
    if (fd != devmem_fd_ || devmem_fd_ < 0) {
        errno = EBADF;
        return MAP_FAILED;
    }
    if (board_.config().fail_mmap) {
        errno = board_.config().fail_mmap_errno;
        return MAP_FAILED;
    }
    if (addr != nullptr || length != window_size || offset != window_phys ||
        prot != (PROT_READ | PROT_WRITE) || flags != MAP_SHARED) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "/dev/mem mapped as %zu bytes at offset 0x%llX, prot %d, flags %d; the "
                      "register window is 0x8000000 shared read/write bytes at 0x10000000",
                      length, static_cast<unsigned long long>(offset), prot, flags);
        board_.report().violation(board_.now(), "os.mmap-args", text);
    }
    // Whatever was asked for, the program gets the bus's whole window; odd arguments have only
    // been reported above.
    return const_cast<uint32_t *>(board_.bus().window());
}

// Ends the run, if it is due, before any time passes. A main-thread sleep begun before the
// deadline keeps its full length: with the deadline at 10 s, a 3 s sleep from 9 s goes through,
// and the next one calls end().
void BoardOs::sleep(uint64_t d_ps)
{
    board_.bus().settle();
    if (!board_.clock().on_main()) {
        if (RunControl::stop_requested())
            board_.run().at_safe_point();
        // While the main thread lives, its own sleeps end the run; other threads take that over
        // only after main_thread_exited().
        if (main_exited_ && board_.now() >= board_.run().deadline())
            board_.run().end(EndReason::deadline);
        ++log_.thread_sleeps;
        board_.clock().sleep(d_ps);
        return;
    }
    ++log_.sleeps;
    if (board_.now() >= board_.run().deadline())
        board_.run().end(EndReason::deadline);
    // Called before the clock moves, so a frame is stamped with the time its flushes were done,
    // not the time the main thread wakes.
    board_.flush_check().main_sleep();
    // The observer gets whole microseconds, rounded down: 1,500,000 ps is told as 1.
    if (sleep_observer_)
        sleep_observer_(d_ps / ps_per_us);
    board_.clock().sleep(d_ps);
    // Brings the SSI and the panel up to the wake-up time; sleeps of other threads return without
    // this.
    board_.settle();
}

int BoardOs::thread_create(pthread_t *thread, void *(*start)(void *), void *arg)
{
    // As with pthread_create, the error is the return value; errno is not set and *thread stays
    // unwritten.
    if (const int err = begin_thread())
        return err;
    *thread = spawn([start, arg] { start(arg); });
    return 0;
}

int BoardOs::begin_thread()
{
    board_.bus().settle();
    ++log_.threads;
    if (Trace &trace = board_.bus().trace(); trace.on(board_.now()))
        trace.line("%s thread", format_seconds(board_.now()).c_str());
    // The count, the trace line and the observer come before the refusal, so a thread that fails
    // to start is seen by all three.
    if (spawn_observer_)
        spawn_observer_();
    if (!board_.config().fail_thread)
        return 0;
    board_.report().violation(
        board_.now(), "os.thread-failed",
        "the program's thread could not be started (EAGAIN, as --fail-thread asks): it runs on "
        "without its tick thread, so the graphics library's clock stands still: what it times "
        "(refreshes, animations) comes due at most once more, and the panel's picture freezes");
    return EAGAIN;
}

std::thread::native_handle_type BoardOs::spawn(std::function<void()> body)
{
    return board_.clock().spawn(std::move(body));
}

} // namespace sim
