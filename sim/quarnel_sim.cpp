// quarnel-sim: the program on the virtual board.
//
// Runs the program's own main in-process on a virtual clock, passes its
// stdout and stderr through, and adds its own lines on stderr, each starting
// with "sim:".
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "sim/board.h"
#include "sim/contact_sheet.h"
#include "sim/flush_shadow.h"
#include "sim/glass.h"
#include "sim/glass_window.h"
#include "st7789/st7789.h"

// The program's own main under another name. It may return or call exit(); either way the run ends
// in finish().
int quarnel_main(int argc, char **argv);
int quarnel_selftest_main();

namespace {

// Codes 64, 69 and 73 follow sysexits.h; 3 is this tool's own, and finish() lets it override the
// others.
constexpr int exit_usage = 64;
constexpr int exit_unavailable = 69;
constexpr int exit_cantcreat = 73;
constexpr int exit_violation = 3;

const char usage_text[] =
    "usage: quarnel-sim [OPTIONS] [--] [ARGS...]\n"
    "       quarnel-sim --selftest [--png-sheet FILE] [OPTIONS]\n"
    "Runs quarnel ARGS, or the panel self-test, on the virtual board.\n"
    "  --seconds S     simulated seconds to run (default 10)\n"
    "  --png FILE      write the glass (240 x 320) at the end of the run\n"
    "  --spi-hz HZ     SPI clock in Hz (default 50000000)\n"
    "  --glass KIND    the glass the pictures show: ips (the board's, default), tn, ips-bgr\n"
    "  --deny-devmem   opening /dev/mem fails with EACCES\n"
    "  --fail-mmap     mapping the register window fails with EINVAL\n"
    "  --realtime      sleep for real, to watch the run at the board's pace\n"
    "  --window        show the glass live (with --realtime at the board's pace)\n"
    "  --trace FILE    log every /dev/mem call, register access and wire byte\n"
    "  --selftest      bring the panel up and run its self-test; ends when it returns\n"
    "  --png-sheet FILE  with --selftest: one tile of the glass at every pause\n"
    "  --help          this text\n"
    "Exit status: 3 if the board saw a violation, else the program's own status\n"
    "if it exited, else 0; 64 for bad options.\n";

// The defaults hold when an option is absent. An empty file name means that output was not asked
// for, which is why parse() refuses empty names.
struct Options {
    double seconds = 10;
    // Keeps an explicit --seconds 10 apart from the default 10: a self-test gets a deadline only
    // from the explicit one.
    bool seconds_given = false;
    bool selftest = false;
    std::string png_sheet;
    std::string png;
    sim::GlassProfile glass = sim::GlassProfile::ips;
    uint64_t spi_hz = 50000000;
    bool deny_devmem = false;
    bool fail_mmap = false;
    bool realtime = false;
    bool window = false;
    std::string trace;
    std::vector<std::string> args;
};

// Called only from parse(), before main registers its exit handler, so this exit prints no run
// summary.
[[noreturn]] void bad_usage(const std::string &why)
{
    std::fprintf(stderr, "quarnel-sim: %s\n%s", why.c_str(), usage_text);
    std::exit(exit_usage);
}

// The whole string must be one finite number: "10s" leaves a tail, "" converts nothing, "1e999"
// sets ERANGE, and "inf" and "nan" fail isfinite. `out` is written even on failure, so callers
// must test the result first.
bool parse_number(const char *s, double &out)
{
    char *end = nullptr;
    errno = 0;
    out = std::strtod(s, &end);
    return errno == 0 && end != s && *end == '\0' && std::isfinite(out);
}

// Reads the simulator's options from the left and stops after "--" or at the first argument that
// does not start with "--". Everything from there on goes to the program untouched, so "-v" and
// whatever follows it are the program's. A repeated option takes its last value.
Options parse(int argc, char **argv)
{
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0)
            break;
        std::optional<std::string> value;
        // Only the first '=' splits, so "--png=a=b.png" names the file "a=b.png".
        if (const auto eq = a.find('='); eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
        }
        // The value is the part after '=' or else the next argument, which is consumed here by
        // advancing the loop's own index.
        auto take = [&]() -> std::string {
            if (value)
                return *value;
            if (i + 1 >= argc)
                bad_usage(a + " needs a value");
            return argv[++i];
        };
        // Returns true so that one assignment both sets the option and rejects a form such as
        // "--window=1".
        auto flag = [&] {
            if (value)
                bad_usage(a + " takes no value");
            return true;
        };
        if (a == "--help") {
            flag();
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (a == "--seconds") {
            const std::string v = take();
            // The upper limit also keeps the deadline in range: 1000000 s is 10^18 ps, which fits
            // in 64 unsigned bits.
            if (!parse_number(v.c_str(), o.seconds) || o.seconds < 0 || o.seconds > 1e6)
                bad_usage("--seconds wants a number of seconds from 0 to 1000000, not '" + v + "'");
            o.seconds_given = true;
        } else if (a == "--selftest") {
            o.selftest = flag();
        } else if (a == "--png-sheet") {
            o.png_sheet = take();
            if (o.png_sheet.empty())
                bad_usage("--png-sheet wants a file name");
        } else if (a == "--png") {
            o.png = take();
            if (o.png.empty())
                bad_usage("--png wants a file name");
        } else if (a == "--spi-hz") {
            const std::string v = take();
            double hz = 0;
            // The range and the whole-number test make the cast below exact. "5e7" is accepted as
            // 50000000, while "1000.5" is not.
            if (!parse_number(v.c_str(), hz) || hz < 1000 || hz > 1e9 || hz != std::floor(hz))
                bad_usage("--spi-hz wants a whole number of Hz from 1000 to 1000000000, not '" + v +
                          "'");
            o.spi_hz = static_cast<uint64_t>(hz);
        } else if (a == "--glass") {
            const std::string v = take();
            if (!sim::parse_glass_profile(v, o.glass))
                bad_usage("--glass wants ips, tn or ips-bgr, not '" + v + "'");
        } else if (a == "--trace") {
            o.trace = take();
            if (o.trace.empty())
                bad_usage("--trace wants a file name");
        } else if (a == "--deny-devmem") {
            o.deny_devmem = flag();
        } else if (a == "--fail-mmap") {
            o.fail_mmap = flag();
        } else if (a == "--realtime") {
            o.realtime = flag();
        } else if (a == "--window") {
            o.window = flag();
        } else {
            bad_usage("unknown option " + a);
        }
    }
    for (; i < argc; ++i)
        o.args.emplace_back(argv[i]);
    // Checks between options wait until everything is read, so the order on the command line does
    // not matter.
    if (o.selftest && !o.args.empty())
        bad_usage("--selftest takes no program arguments");
    if (!o.png_sheet.empty() && !o.selftest)
        bad_usage("--png-sheet goes with --selftest");
    return o;
}

// State shared by main, finish() and the board's callbacks. It is global because those callbacks
// capture nothing. finish() leaves through _exit, so no destructor closes the trace or the window;
// the trace is closed there by hand.
struct Run {
    Options options;
    sim::Board *board = nullptr;
    std::FILE *trace = nullptr;
    sim::ContactSheet sheet{{Font_7x10.width, Font_7x10.height, Font_7x10.data}};
    std::unique_ptr<sim::GlassWindow> window;
    // Virtual time of the last live picture. Starting from 0, the first one waits for a sleep seen
    // at 16 ms or later.
    uint64_t window_shown_ps = 0;
};
Run run;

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
// program's own, when it exited.
[[noreturn]] void finish(std::optional<int> status)
{
    // _exit does not flush stdio, so the program's buffered output must go out here, ahead of the
    // summary.
    std::fflush(stdout);
    sim::Board &b = *run.board;
    // Must come before the glass, the report and the counters are read below.
    b.sync();
    // No status means that the deadline or a closed window ended the run, which counts as success
    // unless something below changes it.
    int code = status.value_or(0);
    // A failed write sets the exit code but does not stop the rest: the summary and the findings
    // are still printed.
    auto write = [&](const std::string &path, const sim::Image &img) {
        if (!path.empty() && !sim::write_png(path, img)) {
            std::fprintf(stderr, "sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            code = exit_cantcreat;
        }
    };
    write(run.options.png, sim::glass_image(b.panel(), run.options.glass));
    if (!run.options.png_sheet.empty())
        write(run.options.png_sheet, run.sheet.render());
    const sim::Report &r = b.report();
    const sim::FlushStats &f = sim::flush_shadow_stats();
    // Frames per simulated second since the graphics started.
    const double graphics_s = double(b.now() - f.since_ps) / sim::ps_per_s;
    // 300 frames over 10 simulated seconds give 30.0. With no frames or no elapsed time the rate
    // is 0 instead of a division by zero.
    const double fps = f.frames && graphics_s > 0 ? double(f.frames) / graphics_s : 0.0;
    std::fprintf(
        stderr,
        "sim: t=%s spi_bytes=%llu transfers=%llu frames=%llu flushes=%llu "
        "flush_bytes=%llu fps=%.1f violations=%zu advisories=%zu gfx=%s\n",
        sim::format_seconds(b.now()).c_str(), static_cast<unsigned long long>(b.wire_bytes()),
        static_cast<unsigned long long>(b.ssi().transfers()),
        static_cast<unsigned long long>(f.frames), static_cast<unsigned long long>(f.flushes),
        static_cast<unsigned long long>(f.flush_bytes), fps, r.violations(), r.advisories(),
        QUARNEL_GFX_CORE_NAME);
    print_findings(r);
    if (std::FILE *t = run.trace) {
        // Buffered trace lines may reach the disk only at the close, so a full disk can first show
        // up here.
        if (std::fclose(t) != 0) {
            std::fprintf(stderr, "sim: cannot write %s: %s\n", run.options.trace.c_str(),
                         std::strerror(errno));
            code = exit_cantcreat;
        }
    }
    // Last, so that a violation wins: a program status of 0 becomes 73 when a PNG fails, and 3 if
    // the board also saw a violation.
    if (r.violations())
        code = exit_violation;
    std::fflush(stderr);
    // Not exit(): this may already be running inside the exit handler, and calling exit() again
    // from there is undefined.
    _exit(code);
}

// The program called exit(): its run is over.
void on_program_exit(int status, void *) { finish(status); }

} // namespace

// Sets up in a fixed order: options, trace file, board, callbacks, exit handler, then the program.
// A failure before the exit handler is registered returns its own status with no summary; after
// it, the run ends through finish().
int main(int argc, char **argv)
{
    run.options = parse(argc, argv);
    const Options &o = run.options;

    sim::BoardConfig config;
    config.spi_hz = o.spi_hz;
    config.deny_devmem = o.deny_devmem;
    config.fail_mmap = o.fail_mmap;
    config.realtime = o.realtime;
    std::FILE *trace = nullptr;
    if (!o.trace.empty() && !(trace = std::fopen(o.trace.c_str(), "w"))) {
        std::fprintf(stderr, "quarnel-sim: cannot write %s: %s\n", o.trace.c_str(),
                     std::strerror(errno));
        return exit_cantcreat;
    }
    // Constructed before on_exit is called below. Exit handlers run in reverse order, so finish()
    // still finds the board alive when the program calls exit().
    static sim::Board board(config);
    run.board = &board;
    board.set_trace(trace);
    run.trace = trace;
    // The self-test ends when it returns, unless a time is asked for.
    if (!o.selftest || o.seconds_given)
        board.set_deadline(static_cast<uint64_t>(std::llround(o.seconds * 1e6)) * sim::ps_per_us);
    // The graphics core's display exists when the program starts its tick
    // thread, before the first refresh.
    board.set_spawn_observer([] {
        // Later thread starts find the shadow attached and leave it alone.
        if (!sim::flush_shadow_attached())
            sim::flush_shadow_attach(*run.board);
    });
    if (o.window) {
        std::string why;
        run.window = sim::GlassWindow::open(2, why);
        if (!run.window) {
            std::fprintf(stderr, "quarnel-sim: cannot open a window: %s\n", why.c_str());
            return exit_unavailable;
        }
    }
    // Runs on the program's sleeps, so live pictures and sheet tiles are taken only there.
    board.set_sleep_observer([](unsigned usec) {
        sim::flush_shadow_main_sleep();
        sim::Board &b = *run.board;
        // About 60 pictures a simulated second; closing the window ends the run.
        if (run.window && b.now() - run.window_shown_ps >= 16 * sim::ps_per_ms) {
            // The next picture is due 16 ms after this one: with sleeps seen every 10 ms, pictures
            // come at 20 and 40 ms.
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
    // on_exit, unlike atexit, hands the handler the status given to exit().
    on_exit(on_program_exit, nullptr);

    if (o.selftest)
        finish(quarnel_selftest_main());

    // The pointers refer to strings held in the global options, so they stay valid for the whole
    // run.
    std::vector<char *> pargv;
    pargv.push_back(const_cast<char *>("quarnel"));
    for (const std::string &a : o.args)
        pargv.push_back(const_cast<char *>(a.c_str()));
    pargv.push_back(nullptr);
    // The closing null is not counted: two arguments make four entries and an argc of 3.
    const int status = quarnel_main(static_cast<int>(pargv.size() - 1), pargv.data());
    // Ends through _exit, so the handler registered above does not run finish() a second time.
    finish(status);
}
