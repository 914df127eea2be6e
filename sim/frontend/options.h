// quarnel-sim's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/glass.h"

namespace frontend {

inline constexpr int exit_usage = 64;
inline constexpr int exit_unavailable = 69;
inline constexpr int exit_cantcreat = 73;
inline constexpr int exit_violation = 3;
inline constexpr int exit_hang = 4;
inline constexpr int exit_fault = 5;

struct Options {
    double seconds = 10;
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
    bool exact_polls = false;
    std::string trace;
    std::string board_binary; // run this static mipsel program instead
    uint64_t max_instructions = 1000000000;
    // Recordings and pictures.
    std::string vcd;
    std::string bus_log;
    std::string png_memory;
    std::string png_heat;
    double png_every_ms = 0; // 0: no series of pictures
    std::string png_dir;
    // The span the recordings cover, in simulated seconds; negative: not given.
    double from = -1;
    double to = -1;
    std::vector<std::string> args;
};

// Exits with the usage text (status 0) for --help, with a message and
// exit_usage for anything it cannot take.
Options parse_options(int argc, char **argv);

} // namespace frontend
