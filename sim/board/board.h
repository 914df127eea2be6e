// The virtual board: the register bus with the clock controller, GPIO port B
// and the SSI controller on it, and the ST7789 panel wired to them, on a
// virtual clock; also the operating system's side of what the program asks
// for (/dev/mem, sleeps, threads) and the control of a run.
//
// The program reaches it through the register seam (hal/xhal_reg.h) and the
// OS seam (platform/xplat.h); one board is current at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pthread.h>

#include "core/bus.h"
#include "core/faults.h"
#include "core/report.h"
#include "board/flush_check.h"
#include "core/virtual_clock.h"
#include "panel/st7789_panel.h"
#include "soc/clock_gate.h"
#include "soc/gpio_port.h"
#include "soc/ssi.h"

namespace sim {

struct BoardConfig {
    uint64_t spi_hz = 50000000;
    uint64_t access_ps = 40 * 1000;     // cost of one register access: 40 ns
    bool record = false;                // keep every access and wire byte
    bool deny_devmem = false;           // opening /dev/mem fails with EACCES
    bool fail_mmap = false;             // mapping it fails with EINVAL
    bool realtime = false;              // sleeps also wait on the wall clock
    bool exact_polls = false;           // simulate every status poll, skip none
    std::vector<ScheduledFault> faults; // board faults to play, each from its time on
    // A thread that polls a status while no byte leaves the wire for this
    // long is hung.
    uint64_t hang_after_ps = ps_per_s;
};

// What the host that runs the program can tell the board about it. The
// in-process host reads the program's own variables; an emulator reads the
// same from the guest's memory.
class ProgramView {
  public:
    // The program reads the SSI status only in its driver's poll loop, and
    // between two reads that loop does nothing but read again: the SPI
    // handle has no wait callback. A host that cannot tell installs no view.
    virtual bool status_loop_is_silent() const = 0;

  protected:
    ~ProgramView() = default;
};

// One byte as it left the SSI, with the D/C level the panel sampled.
struct WireByte {
    uint64_t t_ps;
    uint8_t value;
    bool dc;
};

// What the program asked of the operating system.
struct OsLog {
    std::vector<std::string> opened; // paths, in order
    std::vector<int> open_flags;
    unsigned mmaps = 0;
    uint64_t sleeps = 0;        // by the main thread
    uint64_t thread_sleeps = 0; // by the threads the program started
    uint64_t threads = 0;
};

// Watches the panel's wires as a logic analyser would: every byte, every
// change of a port B pin and of the SSI's chip-select output, in time order
// of the events except that a byte comes when its last bit has left.
class WireProbe {
  public:
    // A byte on the wire from first_bit_ps to last_bit_ps, with the D/C level.
    virtual void byte(uint8_t value, bool dc, uint64_t first_bit_ps, uint64_t last_bit_ps) = 0;
    virtual void pin(uint32_t pin, bool level, uint64_t t_ps) = 0;
    virtual void chip_select(bool active, uint64_t t_ps) = 0;

  protected:
    ~WireProbe() = default;
};

enum class EndReason { deadline, hang };

// A status poll the board has found can never end.
struct Hang {
    uint64_t t_ps;
    std::string text; // register, bit, driver step, cause, last progress line
};

// Thrown on the main thread when a run ends and no end handler is installed.
struct RunEnded {
    EndReason reason;
};

// Window offsets of the modelled blocks.
inline constexpr uint32_t window_cpm = 0x0;
inline constexpr uint32_t window_gpiob = 0x10100;
inline constexpr uint32_t window_ssi = 0x43000;

inline constexpr uint32_t pin_dc = 7;
inline constexpr uint32_t pin_reset = 10;

class Board final : private Bus::Observer, private GpioPort::Pins, private Ssi::Wiring {
  public:
    explicit Board(const BoardConfig &config = {});
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // The board the seams route to; aborts when there is none.
    static Board &current();
    // The current board, or nullptr.
    static Board *find();

    const BoardConfig &config() const { return config_; }
    VirtualClock &clock() { return clock_; }
    uint64_t now() const { return clock_.now(); }
    // What the models hold, with the bus's queued stores handed over first.
    Report &report()
    {
        bus_.settle();
        return report_;
    }
    Bus &bus() { return bus_; }
    ClockGate &clock_gate() { return clock_gate_; }
    GpioPort &gpio() { return gpio_; }
    Ssi &ssi()
    {
        bus_.settle();
        return ssi_;
    }
    Panel &panel()
    {
        bus_.settle();
        return panel_;
    }
    FlushCheck &flush_check() { return flush_check_; }

    // Start of the register window the program's mmap receives.
    volatile uint32_t *window() const { return bus_.window(); }

    // The operating system as both hosts of the program see it: flags,
    // protections and errno values as on the build machine's Linux.
    int os_open(const char *path, int flags);
    void *os_mmap(void *addr, size_t length, int prot, int flags, int fd, uint64_t offset);
    void os_usleep(unsigned usec) { os_sleep(uint64_t{usec} * ps_per_us); }
    void os_sleep(uint64_t d_ps);
    int os_thread_create(pthread_t *thread, void *(*start)(void *), void *arg);
    // A new thread of the program running body, in lockstep.
    std::thread::native_handle_type os_spawn(std::function<void()> body);
    const OsLog &os() const { return os_; }

    // Brings the SSI and the panel up to the current time, turning on the
    // faults that fall due on the way.
    void sync()
    {
        bus_.settle();
        if (next_fault_ps_ <= now())
            turn_on_due_faults();
        ssi_.advance(now());
    }

    // The faults in force, and when the next one falls due (UINT64_MAX:
    // none is pending).
    const FaultSet &faults() const { return faults_; }
    uint64_t next_fault_ps() const { return next_fault_ps_; }

    // Recording of accesses and wire bytes; counters are always kept.
    bool recording() const { return recording_; }
    void set_recording(bool on);
    const std::vector<Access> &accesses()
    {
        bus_.settle();
        return bus_.accesses();
    }
    const std::vector<WireByte> &wire()
    {
        bus_.settle();
        return wire_;
    }
    void clear_records();
    uint64_t stores() const { return bus_.stores(); }
    uint64_t wire_bytes()
    {
        bus_.settle();
        return wire_bytes_;
    }

    // A run of identical status reads by one thread, with nothing between
    // them, is a poll that keeps failing. When the view says the loop is
    // silent, the board accounts the polls still to come at once, up to the
    // last one before the status changes, another thread falls due or a
    // check would fire: every figure stays as if each had run. Without a
    // view, or with exact_polls, every poll is simulated.
    void set_program_view(const ProgramView *view) { view_ = view; }
    uint64_t skipped_polls() const { return skipped_polls_; }
    // Status reads by the main thread, simulated or skipped; each costs the
    // thread one access time.
    uint64_t main_status_reads() const { return main_status_reads_; }

    // A run ends at the main thread's first sleep at or after the deadline.
    void set_deadline(uint64_t t_ps) { deadline_ = t_ps; }
    // Called instead of throwing RunEnded; must not return.
    using EndHandler = std::function<void(EndReason)>;
    void set_end_handler(EndHandler handler) { end_handler_ = std::move(handler); }
    [[noreturn]] void end_run(EndReason reason);

    // A line the program wrote to its standard output, as its host saw it;
    // or what it wrote, in pieces that need not end lines.
    void program_line(std::string_view line) { last_program_line_ = line; }
    void program_output(std::string_view text);
    const std::string &last_program_line() const { return last_program_line_; }
    // The hang that ended the run, if one did.
    const std::optional<Hang> &hang() const { return hang_; }
    // A host found the program stuck where no register access shows it (a
    // loop without system calls, a wait nothing can end): a hang, told with
    // the program's last progress line, then the end.
    [[noreturn]] void program_hung(const std::string &what);

    // Sleeps of the main thread, for whoever takes pictures of the glass.
    using SleepObserver = std::function<void(uint64_t usec)>;
    void set_sleep_observer(SleepObserver observer) { sleep_observer_ = std::move(observer); }

    // Called when the program starts a thread, before it exists.
    void set_spawn_observer(std::function<void()> observer)
    {
        spawn_observer_ = std::move(observer);
    }

    // Writes every OS call, register access and wire byte between from_ps
    // and to_ps to `out` as it happens, one line each; nullptr stops it.
    void set_trace(std::FILE *out, uint64_t from_ps = 0, uint64_t to_ps = UINT64_MAX)
    {
        bus_.set_trace(out, from_ps, to_ps);
    }

    // Probes see the wires from now on.
    void add_probe(WireProbe &probe) { probes_.push_back(&probe); }

    // Puts every model straight into the state the program's start-up leaves
    // (clock ungated, pins outputs with reset high, SSI programmed, panel
    // awake and black), at simulated time t.
    void preset_initialised(uint64_t t_ps = ps_per_s);

  private:
    // What the models' outputs and the bus tell the board.
    void before_access() override;
    void after_access(const Access &a) override;
    uint64_t lane_until() const override { return next_fault_ps_; }
    void pin_changed(uint32_t pin, bool level) override;
    void wire_bytes(const uint8_t *bytes, size_t n, uint64_t first_t, uint64_t byte_ps) override;
    void wire_byte(uint8_t value, bool driven, uint64_t t);
    // Hang diagnosis (hang.cpp): a run of identical status reads by one
    // thread is a poll that keeps failing.
    void check_hang(const Access &a);
    // Polls are silent: no wait callback can act between them.
    bool poll_loop_silent() const { return view_ && view_->status_loop_is_silent(); }
    // When the current run of polls has been quiet for hang_after_ps.
    uint64_t hang_span_ends() const;
    [[noreturn]] void hung(const Access &a, bool never_changes);
    std::string hang_cause(uint32_t status, bool never_changes) const;
    std::string last_progress() const;
    void chip_select(bool active, uint64_t t) override;
    void status_read(const Access &a);
    void skip_polls(const Access &a);
    void turn_on(Fault fault, uint64_t t);
    void turn_on_due_faults();
    // The D/C level the panel samples when PB07 drives `driven`.
    bool dc_line(bool driven) const;
    // The first sign of an injected wiring fault, once.
    void wiring_fault(Fault fault, uint64_t t, const char *code, const std::string &text);

    BoardConfig config_;
    VirtualClock clock_;
    Report report_;
    FaultSet faults_;
    std::vector<ScheduledFault> pending_faults_; // by time
    size_t next_fault_ = 0;
    uint64_t next_fault_ps_ = UINT64_MAX;
    FaultSet faults_seen_; // wiring faults already reported
    Bus bus_;
    ClockGate clock_gate_;
    GpioPort gpio_;
    Ssi ssi_;
    Panel panel_;
    FlushCheck flush_check_{*this};
    int devmem_fd_ = -1;
    OsLog os_;

    bool recording_ = false;
    std::vector<WireByte> wire_;
    uint64_t wire_bytes_ = 0;

    uint64_t deadline_ = UINT64_MAX;
    std::string last_program_line_;
    std::string program_partial_line_;
    std::optional<Hang> hang_;
    uint64_t poll_since_ = 0; // the current run of polls began
    uint64_t last_wire_ps_ = 0;
    EndHandler end_handler_;
    SleepObserver sleep_observer_;
    std::function<void()> spawn_observer_;

    const ProgramView *view_ = nullptr;
    uint64_t poll_run_ = 0; // identical status reads in a row
    uint32_t poll_value_ = 0;
    int poll_thread_ = -1;
    uint64_t skipped_polls_ = 0;
    uint64_t main_status_reads_ = 0;
    std::vector<WireProbe *> probes_;
};

} // namespace sim
