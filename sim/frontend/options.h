// quarnel-sim's command line.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/faults.h"
#include "host/emulated/board_binary.h"
#include "show/glass.h"

namespace frontend {

struct Options {
    bool help = false;
    bool version = false;
    double seconds = 10;
    bool seconds_given = false;
    bool selftest = false;
    std::string png_sheet;
    std::string png;
    sim::GlassProfile glass = sim::GlassProfile::ips;
    sim::Mounting mounting; // the board's: a half turn
    uint64_t spi_hz = 50000000;
    bool deny_devmem = false;
    bool fail_mmap = false;
    int fail_mmap_errno = 22; // EINVAL
    bool fail_thread = false;
    bool realtime = false;
    bool window = false;
    bool fast = false;         // with window: not paced
    bool window_close = false; // with window: it closes when the run ends
    bool exact_polls = false;
    std::string trace;
    std::string trace_digest;
    std::vector<sim::ScheduledFault> faults;
    double hang_after = 1;    // simulated seconds
    std::string board_binary; // run this static mipsel program instead
    uint64_t max_instructions = 1000000000;
    double cpu_mhz = 0; // 0: instructions take no time
    double cpi = 1;
    bool cpi_given = false;
    std::string profile;     // where the board's CPU time went, as text
    std::string profile_png; // and as a chart
    bool pass_stdin = false; // the board binary reads the simulator's stdin
    sim::StoreFix fast_stores = sim::StoreFix::automatic;
    std::string gdb;                           // "PORT" or "unix:PATH"
    std::vector<uint32_t> gdb_break_registers; // window offsets
    std::string default_arg;
    double progress_after = 1; // wall seconds before a terminal sees progress
    // Recordings and pictures.
    std::string vcd;
    std::string bus_log;
    std::string png_memory;
    std::string png_heat;
    double png_every_ms = 0; // 0: no series of pictures
    std::string png_dir;
    bool png_every_eye = false; // the series shows the eye, not the glass
    // What one refresh put on the glass, at the end or at eye_at seconds.
    std::string png_eye;
    double eye_at = -1; // negative: not given
    int te_wired = -1;  // port B pin wired to the panel's TE output; -1: none
    // The span the recordings cover, in simulated seconds; negative: not given.
    double from = -1;
    double to = -1;
    std::vector<std::string> args;
};

// A command line the simulator cannot take.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Options anywhere before "--", the program's arguments among them and
// after it; throws UsageError.
Options parse_options(int argc, char **argv);

// Throws UsageError for options that need another, or clash; sets what
// one implies.
void check_together(Options &o);

// Every file and directory the options ask to be written, to be checked
// before the run.
std::vector<std::string> output_files(const Options &o);
std::vector<std::string> output_dirs(const Options &o);

// The --help text.
std::string usage_text();

// The --version line.
std::string version_text();

} // namespace frontend
