// quarnel-sim: the program on the virtual board.
//
// Runs the program's own main in-process on a virtual clock, or the shipped
// board binary in a CPU emulator, passes its stdout and stderr through, and
// adds its own lines on stderr, each starting with "sim:".
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "board/board.h"
#include "capture/recordings.h"
#include "host/emulated/board_binary.h"
#include "host/in_process/flush_shadow.h"
#include "host/in_process/program_view.h"
#include "show/contact_sheet.h"
#include "show/glass.h"
#include "show/glass_window.h"
#include "show/heat_picture.h"
#include "show/memory_picture.h"
#include "show/png.h"
#include "options.h"
#include "st7789.h"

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
    sim::BoardBinary binary;
    uint64_t status_reads_at_graphics = 0;
    // The series of pictures: the next one is due at next_picture_ps.
    uint64_t next_picture_ps = 0;
    unsigned pictures = 0;
    std::string picture_failed;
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
    std::snprintf(name, sizeof name, "/glass-%05u.png", run.pictures++);
    b.sync();
    if (!sim::write_png(o.png_dir + name, sim::glass_image(b.panel(), o.glass)))
        run.picture_failed = o.png_dir + name + ": " + std::strerror(errno);
}

std::string span_text(uint64_t end_ps)
{
    char text[64];
    std::snprintf(text, sizeof text, "t=%.3f..%.3f s", double(run.span.from_ps) / sim::ps_per_s,
                  double(std::min(run.span.to_ps, end_ps)) / sim::ps_per_s);
    return text;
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
}

// Ends the process: outputs, summary, findings, status. `status` is the
// program's own, when it exited; `stopped` a hang or fault the board stopped.
[[noreturn]] void finish(std::optional<int> status, int stopped = 0)
{
    std::fflush(stdout);
    sim::Board &b = *run.board;
    b.sync();
    int code = status.value_or(0);
    auto write = [&](const std::string &path, const sim::Image &img) {
        if (!path.empty() && !sim::write_png(path, img)) {
            std::fprintf(stderr, "sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            code = exit_cantcreat;
        }
    };
    const Options &o = run.options;
    write(o.png, sim::glass_image(b.panel(), o.glass));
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
        code = exit_cantcreat;
    }
    const sim::Report &r = b.report();
    const sim::FlushStats &f = b.flush_check().stats();
    // Frames per simulated second since the graphics started.
    const double graphics_s = double(b.now() - f.since_ps) / sim::ps_per_s;
    const double fps = f.frames && graphics_s > 0 ? double(f.frames) / graphics_s : 0.0;
    // The share of that time the main thread spent reading the SSI status.
    const double poll_s = double(b.main_status_reads() - run.status_reads_at_graphics) *
                          double(b.config().access_ps) / sim::ps_per_s;
    const double poll_wait = graphics_s > 0 ? poll_s / graphics_s : 0.0;
    std::fprintf(
        stderr,
        "sim: t=%s spi_bytes=%llu transfers=%llu frames=%llu flushes=%llu "
        "flush_bytes=%llu fps=%.1f poll_wait=%.3f violations=%zu advisories=%zu gfx=%s "
        "flush_check=%s\n",
        sim::format_seconds(b.now()).c_str(), static_cast<unsigned long long>(b.wire_bytes()),
        static_cast<unsigned long long>(b.ssi().transfers()),
        static_cast<unsigned long long>(f.frames), static_cast<unsigned long long>(f.flushes),
        static_cast<unsigned long long>(f.flush_bytes), fps, poll_wait, r.violations(),
        r.advisories(), QUARNEL_GFX_CORE_NAME, b.flush_check().available() ? "on" : "off");
    if (const std::string calls = run.binary.syscall_summary(); !calls.empty())
        std::fprintf(stderr, "sim: system calls: %s\n", calls.c_str());
    print_findings(r);
    if (r.violations())
        code = exit_violation;
    if (stopped)
        code = stopped;
    std::fflush(stderr);
    _exit(code);
}

// The program called exit(): its run is over.
void on_program_exit(int status, void *) { finish(status); }

} // namespace

int main(int argc, char **argv)
{
    run.options = parse_options(argc, argv);
    const Options &o = run.options;
    if (!o.board_binary.empty()) {
        std::string why;
        int status = 0;
        if (!run.binary.load(o.board_binary, why, status)) {
            std::fprintf(stderr, "quarnel-sim: %s\n", why.c_str());
            return status;
        }
    }

    sim::BoardConfig config;
    config.spi_hz = o.spi_hz;
    config.deny_devmem = o.deny_devmem;
    config.fail_mmap = o.fail_mmap;
    config.realtime = o.realtime;
    config.exact_polls = o.exact_polls;
    static sim::Board board(config);
    run.board = &board;
    if (o.from >= 0)
        run.span.from_ps = to_ps(o.from);
    if (o.to >= 0)
        run.span.to_ps = to_ps(o.to);
    const sim::RecordingRequest request{o.trace, o.vcd, o.bus_log, !o.png_heat.empty(), run.span};
    std::string failed;
    if (!run.recordings.start(board, request, failed)) {
        std::fprintf(stderr, "quarnel-sim: cannot write %s: %s\n", failed.c_str(),
                     std::strerror(errno));
        return exit_cantcreat;
    }
    if (!o.png_dir.empty() && mkdir(o.png_dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "quarnel-sim: cannot make %s: %s\n", o.png_dir.c_str(),
                     std::strerror(errno));
        return exit_cantcreat;
    }
    run.next_picture_ps = run.span.from_ps;
    // A stripped board binary hides its SPI handle: every poll is simulated.
    if (o.board_binary.empty())
        board.set_program_view(&sim::in_process_program_view());
    else
        board.set_program_view(run.binary.program_view());
    // The self-test ends when it returns, unless a time is asked for.
    if (!o.selftest || o.seconds_given)
        board.set_deadline(to_ps(o.seconds));
    // The graphics core's display exists when the program starts its tick
    // thread, before the first refresh.
    if (o.board_binary.empty()) {
        board.set_spawn_observer([] {
            if (!sim::flush_shadow_attached()) {
                sim::flush_shadow_attach(*run.board);
                run.status_reads_at_graphics = run.board->main_status_reads();
            }
        });
    } else if (run.binary.has_symbols()) {
        board.set_spawn_observer([] {
            if (!run.board->flush_check().started()) {
                run.board->flush_check().start();
                run.status_reads_at_graphics = run.board->main_status_reads();
            }
        });
    } else {
        board.flush_check().set_unavailable();
    }
    if (o.window) {
        std::string why;
        run.window = sim::GlassWindow::open(2, why);
        if (!run.window) {
            std::fprintf(stderr, "quarnel-sim: cannot open a window: %s\n", why.c_str());
            return exit_unavailable;
        }
    }
    board.set_sleep_observer([](unsigned usec) {
        sim::Board &b = *run.board;
        if (!run.options.png_dir.empty())
            picture_series(b);
        // About 60 pictures a simulated second; closing the window ends the run.
        if (run.window && b.now() - run.window_shown_ps >= 16 * sim::ps_per_ms) {
            run.window_shown_ps = b.now();
            b.sync();
            run.window->show(sim::glass_image(b.panel(), run.options.glass));
            if (run.window->closed())
                finish(std::nullopt);
        }
        // The self-test's pauses are its sleeps of half a second and more.
        if (!run.options.png_sheet.empty() && usec >= 500000) {
            b.sync();
            char caption[32];
            std::snprintf(caption, sizeof caption, "t=%.3f s", double(b.now()) / sim::ps_per_s);
            run.sheet.add(sim::glass_image(b.panel(), run.options.glass), caption);
        }
    });
    board.set_end_handler([](sim::EndReason) { finish(std::nullopt); });
    on_exit(on_program_exit, nullptr);

    if (!o.board_binary.empty()) {
        sim::BoardBinary::Run r;
        r.argv.push_back(o.board_binary);
        r.argv.insert(r.argv.end(), o.args.begin(), o.args.end());
        r.max_instructions = o.max_instructions;
        r.exited = [](int status) { finish(status); };
        r.failed = [](int status) { finish(std::nullopt, status); };
        run.binary.run(board, std::move(r));
    }

    if (o.selftest)
        finish(quarnel_selftest_main());

    std::vector<char *> pargv;
    pargv.push_back(const_cast<char *>("quarnel"));
    for (const std::string &a : o.args)
        pargv.push_back(const_cast<char *>(a.c_str()));
    pargv.push_back(nullptr);
    const int status = quarnel_main(static_cast<int>(pargv.size() - 1), pargv.data());
    finish(status);
}
