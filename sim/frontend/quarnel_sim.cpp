// quarnel-sim: the program on the virtual board.
//
// Runs the program's own main in-process on a virtual clock, or the shipped
// board binary in a CPU emulator, passes its stdout and stderr through, and
// adds its own lines on stderr, each starting with "sim:".
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QUARNEL_LEAK_CHECK 1
// The status a leak check that finds leaks ends the run with.
constexpr int exit_leak = 23;
#endif

#include "board/board.h"
#include "capture/recordings.h"
#include "exit_status.h"
#include "eye_outputs.h"
#include "host/emulated/board_binary.h"
#include "host/in_process/flush_shadow.h"
#include "host/in_process/program_view.h"
#include "options.h"
#include "output_check.h"
#include "progress_line.h"
#include "show/contact_sheet.h"
#include "show/glass.h"
#include "show/glass_window.h"
#include "show/heat_picture.h"
#include "show/memory_picture.h"
#include "show/png.h"
#include "st7789.h"
#include "unflushed.h"

int quarnel_main(int argc, char **argv);
int quarnel_selftest_main();

using namespace frontend;

namespace {

const sim::CaptionFont caption_font{Font_7x10.width, Font_7x10.height, Font_7x10.data};

struct Run {
    Options options;
    sim::Board *board = nullptr;
    sim::TimeWindow span; // what the recordings and the picture series cover
    sim::Recordings recordings;
    sim::ContactSheet sheet{caption_font};
    std::unique_ptr<sim::GlassWindow> window;
    uint64_t window_shown_ps = 0;
    uint64_t deadline_ps = UINT64_MAX;
    std::unique_ptr<ProgressLine> progress;
    // The series of pictures: the next one is due at next_picture_ps.
    uint64_t next_picture_ps = 0;
    unsigned pictures = 0;
    std::string picture_failed;
    sim::BoardBinary binary;
    uint64_t status_reads_at_graphics = 0;
};
Run run;

uint64_t to_ps(double seconds)
{
    return static_cast<uint64_t>(std::llround(seconds * 1e6)) * sim::ps_per_us;
}

// One picture of the series at each main-thread sleep at or after the next
// multiple of the interval.
void picture_series(sim::Board &b)
{
    const Options &o = run.options;
    if (b.now() < run.next_picture_ps || !run.span.contains(b.now()) || !run.picture_failed.empty())
        return;
    const uint64_t every = to_ps(o.png_every_ms / 1000);
    while (run.next_picture_ps <= b.now())
        run.next_picture_ps += every;
    char name[32];
    std::snprintf(name, sizeof name, o.png_every_eye ? "/eye-%05u.png" : "/glass-%05u.png",
                  run.pictures++);
    b.settle();
    if (!sim::write_png(o.png_dir + name, o.png_every_eye ? eye_picture(b.panel(), b.now(), o.glass)
                                                          : sim::glass_image(b.panel(), o.glass)))
        run.picture_failed = o.png_dir + name + ": " + std::strerror(errno);
}

std::string span_text(uint64_t end_ps)
{
    char text[64];
    std::snprintf(text, sizeof text, "t=%.3f..%.3f s", double(run.span.from_ps) / sim::ps_per_s,
                  double(std::min(run.span.to_ps, end_ps)) / sim::ps_per_s);
    return text;
}

// SIGINT or SIGTERM: the run ends at the main thread's next sleep, as at its
// deadline. A second one ends the process at once.
volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int sig) { stop_signal = sig; }

void catch_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void print_findings(const sim::Report &report)
{
    for (const sim::Finding &f : report.findings()) {
        std::fprintf(stderr, "sim: %s at t=%s: %s [%s]\n",
                     f.severity == sim::Severity::violation ? "violation" : "advisory",
                     sim::format_seconds(f.t_ps).c_str(), f.text.c_str(), f.code.c_str());
    }
    for (const auto &[code, n] : report.dropped())
        std::fprintf(stderr, "sim: ... and %zu more [%s] not listed\n", n, code.c_str());
    for (const sim::Finding &f : report.notes())
        std::fprintf(stderr, "sim: note at t=%s: %s [%s]\n", sim::format_seconds(f.t_ps).c_str(),
                     f.text.c_str(), f.code.c_str());
}

void print_summary(sim::Board &b)
{
    const sim::Report &r = b.report();
    const sim::FlushStats &f = b.flush_check().stats();
    // The share of the graphics' time the main thread spent reading the SSI status.
    const double graphics_s = double(b.now() - f.since_ps) / sim::ps_per_s;
    const double poll_s = double(b.polls().main_status_reads() - run.status_reads_at_graphics) *
                          double(b.config().access_ps) / sim::ps_per_s;
    const double poll_wait = f.since_ps && graphics_s > 0 ? poll_s / graphics_s : 0.0;
    std::fprintf(
        stderr,
        "sim: t=%s spi_bytes=%llu transfers=%llu frames=%llu flushes=%llu "
        "flush_bytes=%llu fps=%.1f fps_span=%s..%s poll_wait=%.3f violations=%zu "
        "advisories=%zu gfx=%s flush_check=%s refresh_hz=%.2f torn=%llu/%llu\n",
        sim::format_seconds(b.now()).c_str(),
        static_cast<unsigned long long>(b.wiring().wire_bytes()),
        static_cast<unsigned long long>(b.ssi().transfers()),
        static_cast<unsigned long long>(f.frames), static_cast<unsigned long long>(f.flushes),
        static_cast<unsigned long long>(f.flush_bytes), f.fps(),
        sim::format_seconds(f.first_frame_ps).c_str(), sim::format_seconds(f.last_frame_ps).c_str(),
        poll_wait, r.violations(), r.advisories(), QUARNEL_GFX_CORE_NAME,
        b.flush_check().available() ? "on" : "off", b.panel().scan_out().refresh_hz(),
        static_cast<unsigned long long>(b.panel().scan_out().torn()),
        static_cast<unsigned long long>(b.panel().scan_out().refreshes(b.now())));
    if (const std::string calls = run.binary.syscall_summary(); !calls.empty())
        std::fprintf(stderr, "sim: system calls: %s\n", calls.c_str());
}

// Ends the process: outputs, summary, findings, status.
[[noreturn]] void finish(RunOutcome outcome)
{
    sim::Board &b = *run.board;
    if (run.progress)
        run.progress->clear();
    if (outcome.program_status) {
        std::fflush(stdout); // the program's exit writes what it buffered
    } else {
        // A run the program did not end: what its stdio still holds is
        // lost, as on the board when the process is killed.
        const Unflushed lost = discard_unflushed(stdout);
        if (lost.bytes)
            b.report().advisory(b.now(), "os.stdout-unwritten", unflushed_advisory("stdout", lost));
    }
    b.settle();
    b.flush_check().main_sleep(); // the pass the run ended in
    b.panel().scan_out().finish(b.now());
    auto write = [&](const std::string &path, const sim::Image &img) {
        if (!path.empty() && !sim::write_png(path, img)) {
            std::fprintf(stderr, "sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            outcome.output_failed = true;
        }
    };
    const Options &o = run.options;
    write(o.png, sim::glass_image(b.panel(), o.glass));
    if (!write_final_eye(b.panel(), o, b.now()))
        outcome.output_failed = true;
    if (!o.png_sheet.empty())
        write(o.png_sheet, run.sheet.render());
    write(o.png_memory, sim::memory_image(b.panel(), {sim::graphics_x, sim::graphics_y,
                                                      sim::graphics_width, sim::graphics_height}));
    if (const sim::HeatCounts *heat = run.recordings.heat())
        write(o.png_heat, sim::heat_image(heat->counts(), span_text(b.now()), caption_font));
    std::vector<std::string> failed = run.recordings.finish(b.now());
    if (!run.picture_failed.empty())
        failed.push_back(run.picture_failed);
    for (const std::string &f : failed) {
        std::fprintf(stderr, "sim: cannot write %s\n", f.c_str());
        outcome.output_failed = true;
    }
    if (const auto &hang = b.run().hang())
        std::fprintf(stderr, "sim: hang at t=%s: %s\n", sim::format_seconds(hang->t_ps).c_str(),
                     hang->text.c_str());
    print_summary(b);
    print_findings(b.report());
    outcome.violation = b.report().violations() != 0;
    std::fflush(stderr);
    // Threads the program joined are gone on the board too; the rest end
    // with the process.
    b.clock().join_finished();
#ifdef QUARNEL_LEAK_CHECK
    // _exit skips the sanitizer's own check at exit; a leak is an error.
    if (__lsan_do_recoverable_leak_check())
        _exit(exit_leak);
#endif
    _exit(exit_status(outcome));
}

RunOutcome exited(int status)
{
    RunOutcome o;
    o.program_status = status;
    return o;
}

// The program called exit(): its run is over.
void on_program_exit(int status, void *) { finish(exited(status)); }

[[noreturn]] void refuse(int status, const std::string &why)
{
    std::fprintf(stderr, "sim: %s\n", why.c_str());
    std::exit(status);
}

// Every main-thread sleep: pictures, the live window, progress, signals.
void on_main_sleep(unsigned usec)
{
    sim::Board &b = *run.board;
    if (stop_signal) {
        RunOutcome o;
        o.signal = stop_signal;
        finish(o);
    }
    if (b.panel().scan_out().eye().on()) {
        b.settle();
        eye_sleep(b.panel(), b.now());
    }
    if (!run.options.png_dir.empty())
        picture_series(b);
    // About 60 pictures a simulated second; closing the window ends the run.
    if (run.window && b.now() - run.window_shown_ps >= 16 * sim::ps_per_ms) {
        run.window_shown_ps = b.now();
        b.settle();
        run.window->show(sim::glass_image(b.panel(), run.options.glass));
        if (run.window->closed())
            finish({});
    }
    // The self-test's pauses are its sleeps of half a second and more.
    if (!run.options.png_sheet.empty() && usec >= 500000) {
        b.settle();
        char caption[32];
        std::snprintf(caption, sizeof caption, "t=%.3f s", double(b.now()) / sim::ps_per_s);
        run.sheet.add(sim::glass_image(b.panel(), run.options.glass), caption);
    }
    run.progress->update(b.now(), run.deadline_ps, b.flush_check().stats().fps());
}

} // namespace

int main(int argc, char **argv)
{
    try {
        run.options = parse_options(argc, argv);
    } catch (const UsageError &e) {
        refuse(exit_usage, std::string(e.what()) + "\nsim: quarnel-sim --help lists the options");
    }
    const Options &o = run.options;
    if (o.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    for (const std::string &path : output_files(o)) {
        std::string why;
        if (!can_write_file(path, why))
            refuse(exit_cantcreat, "cannot write " + path + ": " + why);
    }
    for (const std::string &path : output_dirs(o)) {
        std::string why;
        if (!can_fill_dir(path, why))
            refuse(exit_cantcreat, "cannot write into " + path + ": " + why);
    }
    if (!o.board_binary.empty()) {
        std::string why;
        int status = 0;
        if (!run.binary.load(o.board_binary, why, status))
            refuse(status, why);
    }
    if (o.window) {
        std::string why;
        run.window = sim::GlassWindow::open(2, why);
        if (!run.window)
            refuse(exit_unavailable, "cannot open a window: " + why);
    }

    sim::BoardConfig config;
    config.spi_hz = o.spi_hz;
    config.deny_devmem = o.deny_devmem;
    config.fail_mmap = o.fail_mmap;
    config.fail_thread = o.fail_thread;
    config.realtime = o.realtime;
    config.exact_polls = o.exact_polls;
    config.te_pin = o.te_wired;
    config.faults = o.faults;
    config.hang_after_ps = static_cast<uint64_t>(std::llround(o.hang_after * 1e6)) * sim::ps_per_us;
    static sim::Board board(config);
    run.board = &board;
    start_eye(board.panel(), o);
    if (o.from >= 0)
        run.span.from_ps = to_ps(o.from);
    if (o.to >= 0)
        run.span.to_ps = to_ps(o.to);
    const sim::RecordingRequest request{o.trace, o.vcd, o.bus_log, !o.png_heat.empty(), run.span};
    std::string failed;
    if (!run.recordings.start(board, request, failed))
        refuse(exit_cantcreat, "cannot write " + failed + ": " + std::strerror(errno));
    if (!o.png_dir.empty() && mkdir(o.png_dir.c_str(), 0777) != 0 && errno != EEXIST)
        refuse(exit_cantcreat, "cannot make " + o.png_dir + ": " + std::strerror(errno));
    run.next_picture_ps = run.span.from_ps;
    // The self-test ends when it returns, unless a time is asked for.
    if (!o.selftest || o.seconds_given)
        run.deadline_ps = to_ps(o.seconds);
    board.run().set_deadline(run.deadline_ps);
    // A stripped board binary hides its SPI handle: every poll is simulated.
    if (o.board_binary.empty())
        board.polls().set_program_view(&sim::in_process_program_view());
    else
        board.polls().set_program_view(run.binary.program_view());
    // The graphics core's display exists when the program starts its tick
    // thread, before the first refresh.
    if (o.board_binary.empty()) {
        board.os().set_spawn_observer([] {
            if (!sim::flush_shadow_attached()) {
                sim::flush_shadow_attach(*run.board);
                run.status_reads_at_graphics = run.board->polls().main_status_reads();
            }
        });
    } else if (run.binary.has_symbols()) {
        board.os().set_spawn_observer([] {
            if (!run.board->flush_check().started()) {
                run.board->flush_check().start();
                run.status_reads_at_graphics = run.board->polls().main_status_reads();
            }
        });
    } else {
        board.flush_check().set_unavailable();
    }
    run.progress = std::make_unique<ProgressLine>(stderr, o.progress_after);
    board.os().set_sleep_observer(on_main_sleep);
    board.run().set_end_handler([](sim::EndReason why) {
        RunOutcome outcome;
        outcome.hang = why == sim::EndReason::hang;
        finish(outcome);
    });
    on_exit(on_program_exit, nullptr);
    catch_stop_signals();

    if (!o.board_binary.empty()) {
        sim::BoardBinary::Run r;
        r.argv.push_back(o.board_binary);
        r.argv.insert(r.argv.end(), o.args.begin(), o.args.end());
        r.max_instructions = o.max_instructions;
        r.exited = [](int status) { finish(exited(status)); };
        r.faulted = [] {
            RunOutcome outcome;
            outcome.guest_fault = true;
            finish(outcome);
        };
        run.binary.run(board, std::move(r));
    }

    if (o.selftest)
        finish(exited(quarnel_selftest_main()));

    std::vector<char *> pargv;
    pargv.push_back(const_cast<char *>("quarnel"));
    for (const std::string &a : o.args)
        pargv.push_back(const_cast<char *>(a.c_str()));
    pargv.push_back(nullptr);
    finish(exited(quarnel_main(static_cast<int>(pargv.size() - 1), pargv.data())));
}
