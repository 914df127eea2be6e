/*
 * Plays the board for the program: register accesses and operating-system calls arrive here and
 * act on models of the hardware in virtual time. An access first costs time, is then checked
 * against the window and passed to the block that owns its offset. Bytes put on the wire go to the
 * panel together with the D/C level of that moment. Misuse is mostly reported as a violation and
 * the run continues; the watchdog, the deadline and stalls end it through end_run(). One board at
 * a time is current for the whole process.
 */
#include "board.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>

namespace sim {

namespace {
Board *current_board = nullptr;

// For states in which the simulation itself cannot go on; it bypasses the report and the end
// handler.
[[noreturn]] void fatal(const char *what)
{
    std::fprintf(stderr, "sim: %s\n", what);
    std::abort();
}

// The fake descriptor handed out for /dev/mem.
constexpr int devmem_fd = 100;
} // namespace

Board::Board(const BoardConfig &config)
    : config_(config), cpm_(*this), gpio_(*this), ssi_(*this, config.spi_hz), panel_(report_)
{
    // Boards may follow one another in a process but not overlap, since current() can name only
    // one.
    if (current_board)
        fatal("a second virtual board while one is current");
    current_board = this;
    recording_ = config.record;
    clock_.set_realtime(config.realtime);
    // The window is reserved but inaccessible: a register reached without
    // the seam faults instead of quietly reading memory.
    void *w =
        mmap(nullptr, window_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (w == MAP_FAILED)
        fatal("cannot reserve address space for the register window");
    window_ = static_cast<volatile uint32_t *>(w);
}

Board::~Board()
{
    // The clock runs the spawned threads, so it is torn down while the window and the current
    // board they may use still exist.
    clock_.tear_down();
    munmap(const_cast<uint32_t *>(window_), window_size);
    current_board = nullptr;
}

Board &Board::current()
{
    if (!current_board)
        fatal("register or OS access with no virtual board");
    return *current_board;
}

// Empties the recorded lists only; the running totals of stores and wire bytes go on counting.
void Board::clear_records()
{
    accesses_.clear();
    wire_.clear();
    ssi_.clear_periods();
}

// --- register window ---------------------------------------------------------

void Board::before_access()
{
    if (clock_.self() < 0)
        fatal("register access from a thread the virtual board does not run");
    // Charging each access makes a loop that only polls registers move virtual time forward, so it
    // can reach the watchdog limit.
    clock_.spend(config_.access_ps);
    // Only the main thread is watched, and its count restarts after each of its sleeps.
    if (clock_.on_main() && now() - main_awake_since_ > watchdog_ps) {
        report_.violation(now(), "board.watchdog",
                          "the main thread has run for " + format_seconds(watchdog_ps) +
                              " s of simulated time without sleeping; it never gets out of "
                              "this loop");
        end_run(EndReason::watchdog);
    }
    // Comes after the time is charged and before the caller touches a block, so the access happens
    // at the new time.
    sync();
}

bool Board::locate(const volatile void *addr, unsigned bytes, uint32_t &offset)
{
    // Unsigned subtraction wraps an address below the window to a huge value, so the one
    // comparison below catches both sides.
    const uintptr_t a = reinterpret_cast<uintptr_t>(addr) - reinterpret_cast<uintptr_t>(window_);
    char text[128];
    if (a >= window_size) {
        std::snprintf(text, sizeof text, "register access at %p, outside the register window",
                      const_cast<const void *>(addr));
        report_.violation(now(), "board.outside-window", text);
        return false;
    }
    offset = static_cast<uint32_t>(a);
    // A 4-byte access at offset 6 leaves 2 and is refused; a 2-byte access there passes. The
    // offset is already set, so the caller's record shows where it was.
    if (offset % bytes) {
        std::snprintf(text, sizeof text, "unaligned %u-byte access at window offset 0x%X", bytes,
                      offset);
        report_.violation(now(), "board.unaligned", text);
        return false;
    }
    return true;
}

// A refused load reads as 0 but is still recorded and traced, with offset 0 if the address lay
// outside the window.
uint32_t Board::load(const volatile void *addr, unsigned bytes)
{
    before_access();
    uint32_t offset = 0, value = 0;
    if (locate(addr, bytes, offset))
        value = dispatch_load(offset, bytes);
    if (recording_)
        accesses_.push_back({now(), offset, static_cast<uint8_t>(bytes), false, value});
    if (trace_)
        std::fprintf(trace_, "%s ld%u 0x%05X -> 0x%X\n", format_seconds(now()).c_str(), bytes * 8,
                     offset, value);
    return value;
}

void Board::store(volatile void *addr, unsigned bytes, uint32_t value)
{
    before_access();
    uint32_t offset = 0;
    if (locate(addr, bytes, offset))
        dispatch_store(offset, bytes, value);
    // Counts attempts: a store refused by locate() or dropped by the dispatcher is included.
    ++stores_;
    if (recording_)
        accesses_.push_back({now(), offset, static_cast<uint8_t>(bytes), true, value});
    if (trace_)
        std::fprintf(trace_, "%s st%u 0x%05X <- 0x%X\n", format_seconds(now()).c_str(), bytes * 8,
                     offset, value);
}

uint32_t Board::dispatch_load(uint32_t offset, unsigned bytes)
{
    // The SSI range is tested first because it alone accepts narrow accesses, so its model is
    // given the width.
    if (offset >= window_ssi && offset < window_ssi + window_ssi_size)
        return ssi_.load(offset - window_ssi, bytes);
    // Reached by every load outside the SSI range, including those refused below.
    ssi_.not_a_poll();
    if (bytes != 4) {
        unmodelled(offset, "32-bit registers only");
        return 0;
    }
    if (offset >= window_cpm && offset < window_cpm + window_cpm_size)
        return cpm_.load(offset - window_cpm);
    if (offset >= window_gpiob && offset < window_gpiob + window_gpio_size)
        return gpio_.load(offset - window_gpiob);
    unmodelled(offset, "no modelled block");
    return 0;
}

void Board::dispatch_store(uint32_t offset, unsigned bytes, uint32_t value)
{
    if (offset >= window_ssi && offset < window_ssi + window_ssi_size) {
        ssi_.store(offset - window_ssi, bytes, value);
        return;
    }
    ssi_.not_a_poll();
    // A narrow store outside the SSI is dropped whole; no part of the register changes.
    if (bytes != 4) {
        unmodelled(offset, "32-bit registers only");
        return;
    }
    if (offset >= window_cpm && offset < window_cpm + window_cpm_size)
        cpm_.store(offset - window_cpm, value);
    else if (offset >= window_gpiob && offset < window_gpiob + window_gpio_size)
        gpio_.store(offset - window_gpiob, value);
    else
        unmodelled(offset, "no modelled block");
}

// Reports and returns, so the run goes on: the load that led here gives 0, and the store has no
// effect.
void Board::unmodelled(uint32_t offset, const char *block)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "access to window offset 0x%05X (%s): the board does not model it, so what it "
                  "does on the SoC is unknown",
                  offset, block);
    report_.violation(now(), "board.unmodelled", text);
}

// --- wiring ------------------------------------------------------------------

void Board::wire_byte(uint8_t value, uint64_t t)
{
    // D/C is sampled here for each byte, not when the byte was queued. A pin that is not an output
    // is reported, but the byte still reaches the panel with the level read.
    const bool dc = gpio_.level(pin_dc);
    if (!gpio_.is_output(pin_dc))
        report_.violation(t, "gpio.dc-not-output",
                          "byte sent while the D/C pin (PB07) is not a GPIO output");
    ++wire_bytes_;
    if (recording_)
        wire_.push_back({t, value, dc});
    if (trace_)
        std::fprintf(trace_, "%s wire %s 0x%02X\n", format_seconds(t).c_str(), dc ? "data" : "cmd",
                     value);
    panel_.byte(value, dc, t);
}

void Board::pin_changed(uint32_t pin, bool level)
{
    if (pin == pin_dc && ssi_.busy()) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "D/C (PB07) went %s while the SSI was still sending (%zu entries queued); "
                      "those bytes reach the panel with the wrong D/C level",
                      level ? "high" : "low", ssi_.queued());
        report_.violation(now(), "gpio.dc-while-busy", text);
    }
    // The panel must be told of reset changes as they happen; D/C needs no forwarding because
    // wire_byte() reads it with each byte.
    if (pin == pin_reset)
        panel_.reset_line(level, now());
}

// --- operating system --------------------------------------------------------

int Board::os_open(const char *path, int flags)
{
    // Logged before any check, so refused opens appear in the record too.
    os_.opened.emplace_back(path);
    os_.open_flags.push_back(flags);
    if (trace_)
        std::fprintf(trace_, "%s open %s flags 0%o\n", format_seconds(now()).c_str(), path, flags);
    if (std::strcmp(path, "/dev/mem") != 0) {
        errno = ENOENT;
        return -1;
    }
    if (config_.deny_devmem) {
        errno = EACCES;
        return -1;
    }
    // Wrong flags are reported but the open succeeds, so later mistakes in the same run can still
    // show.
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
    ++os_.mmaps;
    if (trace_)
        std::fprintf(trace_, "%s mmap length 0x%zX offset 0x%llX fd %d\n",
                     format_seconds(now()).c_str(), length, static_cast<unsigned long long>(offset),
                     fd);
    // The second test stops a negative descriptor, such as the -1 of a failed open, from matching
    // a devmem_fd_ that is itself negative.
    if (fd != devmem_fd_ || devmem_fd_ < 0) {
        errno = EBADF;
        return MAP_FAILED;
    }
    if (config_.fail_mmap) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // Wrong arguments are reported, yet the caller still gets the window and the run continues.
    if (addr != nullptr || length != window_size || offset != window_phys ||
        prot != (PROT_READ | PROT_WRITE) || flags != MAP_SHARED) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "/dev/mem mapped as %zu bytes at offset 0x%llX, prot %d, flags %d; the "
                      "register window is 0x8000000 shared read/write bytes at 0x10000000",
                      length, static_cast<unsigned long long>(offset), prot, flags);
        report_.violation(now(), "os.mmap-args", text);
    }
    // Each successful call returns the same pointer. It serves as an address for load() and
    // store(), which turn it back into an offset.
    return const_cast<uint32_t *>(window_);
}

void Board::os_usleep(unsigned usec)
{
    // Other threads just sleep: the deadline, the observer and the watchdog concern the main
    // thread alone.
    if (!clock_.on_main()) {
        ++os_.thread_sleeps;
        clock_.sleep(uint64_t{usec} * ps_per_us);
        return;
    }
    ++os_.sleeps;
    // Tested before sleeping and not after, so a sleep that crosses the deadline completes and the
    // run ends at the main thread's next one.
    if (now() >= deadline_)
        end_run(EndReason::deadline);
    if (sleep_observer_)
        sleep_observer_(usec);
    // Widened before multiplying: 5000 us is 5,000,000,000 ps, more than 32 bits hold.
    clock_.sleep(uint64_t{usec} * ps_per_us);
    sync();
    // Set after the sleep, so the time slept does not count towards the watchdog.
    main_awake_since_ = now();
}

int Board::os_thread_create(pthread_t *thread, void *(*start)(void *), void *arg)
{
    ++os_.threads;
    if (trace_)
        std::fprintf(trace_, "%s thread\n", format_seconds(now()).c_str());
    // The observer runs before the thread exists, so it sees the board as it was before the spawn.
    if (spawn_observer_)
        spawn_observer_();
    *thread = clock_.spawn([start, arg] { start(arg); });
    return 0;
}

// --- runs --------------------------------------------------------------------

void Board::end_run(EndReason reason)
{
    sync();
    // A handler must leave for good, for example by exiting the process. Without one, the
    // exception unwinds to whoever started the run.
    if (end_handler_) {
        end_handler_(reason);
        fatal("end handler returned");
    }
    throw RunEnded{reason};
}

void Board::stall(const std::string &code, const std::string &why)
{
    // Recorded before the run ends, because end_run() does not come back.
    report_.violation(now(), code, why);
    end_run(EndReason::stall);
}

// Puts the board in the state that follows initialisation, without the program's register writes.
// The clock moves forward to `t_ps`, never back.
void Board::preset_initialised(uint64_t t_ps)
{
    if (t_ps > now())
        clock_.sleep(t_ps - now());
    // Clears just the SSI's bit; the other gates keep their power-on state.
    cpm_.set_gate(Cpm::power_on_gate & ~Cpm::ssi_gate);
    gpio_.preset_output(pin_dc, true);
    gpio_.preset_output(pin_reset, true);
    ssi_.preset_initialised();
    panel_.preset_initialised(now());
    // Keeps the time skipped above from counting as main-thread running time.
    main_awake_since_ = now();
}

} // namespace sim
