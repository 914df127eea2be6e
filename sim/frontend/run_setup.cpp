/*
 * Takes a run from its command line to a board ready to start, refusing it with a message and an
 * exit status at the first obstacle. Outputs are checked before standard output is claimed and the
 * board is built, so a bad path costs no simulated time. The later steps fill the shared RunState,
 * which the recordings, the profile and the end of the run read.
 */
#include "run_setup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/output_file.h"
#include "eye_outputs.h"
#include "exit_status.h"
#include "output_check.h"

namespace frontend {

namespace {
// The live window shows the glass at twice its size.
constexpr int window_scale = 2;
} // namespace

// Must not return: options_or_refuse() has no value to give after it, and the other callers go on
// as if their check had passed.
void refuse(int status, const std::string &why)
{
    std::fprintf(stderr, "sim: %s\n", why.c_str());
    std::exit(status);
}

Options options_or_refuse(int argc, char **argv)
{
    try {
        return parse_options(argc, argv);
    } catch (const UsageError &e) {
        // refuse() puts "sim:" before the first line only, so the second line brings its own.
        refuse(exit_usage, std::string(e.what()) + "\nsim: quarnel-sim --help lists the options");
    }
}

// Clashes and used picture directories are usage errors and come first; paths that cannot be
// written follow with a status of their own. A directory that does not exist yet holds no series
// and passes on to can_fill_dir().
void check_outputs(const Options &o)
{
    if (const std::string clash = output_clash(output_files(o), o.board_binary); !clash.empty())
        refuse(exit_usage, "outputs must not overwrite each other or the board binary: " + clash);
    for (const std::string &dir : output_dirs(o)) {
        if (holds_picture_series(dir))
            refuse(exit_usage, "--png-dir " + dir +
                                   " already holds a series of pictures (glass-NNNNN.png); "
                                   "give an empty directory or a new one");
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
}

void claim_standard_output(const Options &o)
{
    const std::vector<std::string> files = output_files(o);
    if (std::none_of(files.begin(), files.end(), sim::is_standard_output))
        return;
    // The output keeps the stream; what the program prints goes to stderr.
    std::fflush(stdout);
    // The copy must be made before dup2() replaces descriptor 1, or the original stream would be
    // lost. Starting at 3 keeps it off the standard descriptors even if one is closed, and
    // close-on-exec keeps it from programs started by exec.
    const int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (fd < 0 || dup2(2, 1) < 0)
        refuse(exit_cantcreat, std::string("cannot write -: ") + std::strerror(errno));
    sim::set_standard_output(fd);
}

void open_window(RunState &state)
{
    if (!state.options.window)
        return;
    std::string why;
    state.window = sim::GlassWindow::open(window_scale, why);
    if (!state.window)
        refuse(exit_unavailable, "cannot open a window: " + why);
}

sim::BoardConfig board_config(const Options &o)
{
    sim::BoardConfig config;
    config.spi_hz = o.spi_hz;
    config.deny_devmem = o.deny_devmem;
    config.fail_mmap = o.fail_mmap;
    config.fail_mmap_errno = o.fail_mmap_errno;
    config.fail_thread = o.fail_thread;
    config.realtime = o.realtime;
    config.exact_polls = o.exact_polls;
    config.te_pin = o.te_wired;
    config.faults = o.faults;
    config.hang_after_ps = to_ps(o.hang_after);
    // At 0 MHz config.cpu keeps its default, and --cpi has no effect.
    if (o.cpu_mhz > 0)
        config.cpu = sim::CostModel::at(o.cpu_mhz, o.cpi);
    return config;
}

void set_up_board(RunState &state)
{
    const Options &o = state.options;
    // Static, so the pointer kept in state stays valid after this function returns. It is built
    // once, from the options of the first call.
    static sim::Board board(board_config(o));
    state.board = &board;
    start_eye(board.panel(), o);
    if (o.from >= 0)
        state.span.from_ps = to_ps(o.from);
    if (o.to >= 0)
        state.span.to_ps = to_ps(o.to);
    // The request takes the span as it stands, so --from and --to must be applied before this.
    const sim::RecordingRequest request{o.trace,    o.vcd,         o.bus_log, !o.png_heat.empty(),
                                        state.span, o.trace_digest};
    std::string failed;
    if (!state.recordings.start(board, request, failed))
        refuse(exit_cantcreat, "cannot write " + failed + ": " + std::strerror(errno));
    // An existing directory is fine: check_outputs() has already looked at it.
    if (!o.png_dir.empty() && mkdir(o.png_dir.c_str(), 0777) != 0 && errno != EEXIST)
        refuse(exit_cantcreat, "cannot make " + o.png_dir + ": " + std::strerror(errno));
    state.next_picture_ps = state.span.from_ps;
    // Each thread's time running, at the span's ends (the profile's).
    if (board.cpu().on()) {
        // The order matters: span_of() reads mark 0 as the start and mark 1 as the end.
        board.clock().mark(state.span.from_ps);
        board.clock().mark(state.span.to_ps);
    }
    // The self-test ends when it returns, unless a time is asked for.
    if (!o.selftest || o.seconds_given)
        state.deadline_ps = to_ps(o.seconds);
    // A self-test without --seconds passes on the deadline RunState began with.
    board.run().set_deadline(state.deadline_ps);
}

} // namespace frontend
