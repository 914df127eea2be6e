// The graphics chain's host cost and its modelled frame rate.
//
// 1. Host cost: the same demo, the same number of refresh passes, with the
//    port's flush (ST7789_DrawImage -> SPI driver -> virtual board), with
//    that and the board's flush check as quarnel-sim runs it, and with a
//    flush that only hands the buffer back. Each run is a forked child, one
//    of each kind in a round, so the three see the same machine; a shared
//    machine speeds up and slows down by half from one second to the next,
//    so the ratios are taken within each round and their median printed,
//    beside the median times and the chain's host time per wire byte.
// 2. Modelled rate: quarnel-sim runs the music demo at 25, 50 and 62.5 MHz;
//    frames per simulated second, the flush traffic's share of the wire, the
//    share of the main thread's time spent polling the SSI status, and the
//    panel's torn refreshes against all it began.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "port.h"
#include "demos/lv_demos.h"
#include "board/board.h"
#include "host/in_process/flush_shadow.h"
#include "host/in_process/program_view.h"
#include "support/program_globals.h"

namespace {

constexpr int passes = 400; // 6 s of library time
constexpr int rounds = 15;

enum class Flush { bare, chain, checked };
struct Cost {
    double seconds = -1;
    double wire_bytes = 0;
};

void bare_flush(lv_disp_drv_t *drv, const lv_area_t *, lv_color_t *) { lv_disp_flush_ready(drv); }

double cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One measured run, in the calling (child) process.
Cost run_demo(bool music, Flush flush)
{
    sim::Board board;
    board.polls().set_program_view(&sim::in_process_program_view()); // as quarnel-sim runs it
    board.preset_initialised();
    qtest::map_program_globals(board);

    lv_init();
    port_register_display(flush == Flush::bare ? bare_flush : disp_flush);
    if (flush == Flush::checked)
        sim::flush_shadow_attach(board);
    music ? lv_demo_music() : lv_demo_stress();

    const double t0 = cpu_seconds();
    for (int i = 0; i < passes; ++i) {
        lv_tick_inc(15);
        lv_timer_handler();
    }
    Cost c{cpu_seconds() - t0, double(board.wiring().wire_bytes())};
    if (board.report().violations() != 0)
        c.seconds = -1; // a chain that goes wrong has no cost worth printing
    return c;
}

Cost in_child(bool music, Flush flush)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        const Cost c = run_demo(music, flush);
        if (write(fds[1], &c, sizeof c) != sizeof c)
            _exit(1);
        _exit(0);
    }
    Cost c;
    if (read(fds[0], &c, sizeof c) != sizeof c)
        c.seconds = -1;
    close(fds[0]);
    close(fds[1]);
    waitpid(pid, nullptr, 0);
    return c;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string field(const std::string &line, const std::string &key)
{
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return "0";
    const auto from = at + key.size() + 2;
    return line.substr(from, line.find_first_of(" \n", from) - from);
}

std::string sim_summary(uint64_t spi_hz, double seconds)
{
    const std::string cmd = std::string(QUARNEL_SIM) + " --seconds " + std::to_string(seconds) +
                            " --spi-hz " + std::to_string(spi_hz) + " m 2>&1 >/dev/null";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            if (std::string(buf).rfind("sim: t=", 0) == 0)
                out = buf;
        pclose(p);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // `music` or `stress` measures that demo's host cost alone, e.g. to
    // profile it.
    const std::string only = argc > 1 ? argv[1] : "";
    if (argc > 2 || (!only.empty() && only != "music" && only != "stress")) {
        std::fprintf(stderr, "usage: graphics_chain_bench [music|stress]\n");
        return 1;
    }
    std::printf("graphics core: %s\n\n", QUARNEL_GFX_CORE_NAME);
    std::printf("host cost of the whole chain, and of the chain with the flush check, against\n"
                "a flush that only hands the buffer back (%d refresh passes; %d rounds of one\n"
                "run each; median times, median of the ratios within a round)\n",
                passes, rounds);
    std::printf("  %-7s %8s %8s %6s %8s %6s %13s\n", "demo", "bare", "chain", "ratio", "checked",
                "ratio", "ns/wire byte");
    for (bool music : {true, false}) {
        if (!only.empty() && music != (only == "music"))
            continue;
        std::vector<double> bare, chain, checked, chain_ratio, checked_ratio;
        double wire_bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            bare.push_back(in_child(music, Flush::bare).seconds);
            const Cost c = in_child(music, Flush::chain);
            chain.push_back(c.seconds);
            wire_bytes = c.wire_bytes;
            checked.push_back(in_child(music, Flush::checked).seconds);
            chain_ratio.push_back(chain.back() / bare.back());
            checked_ratio.push_back(checked.back() / bare.back());
        }
        const double b = median(bare), c = median(chain), k = median(checked);
        if (*std::min_element(bare.begin(), bare.end()) < 0 ||
            *std::min_element(chain.begin(), chain.end()) < 0 ||
            *std::min_element(checked.begin(), checked.end()) < 0) {
            std::printf("  %-7s a run failed or reported violations\n", music ? "music" : "stress");
            continue;
        }
        std::printf("  %-7s %7.3fs %7.3fs %6.2f %7.3fs %6.2f %13.1f\n", music ? "music" : "stress",
                    b, c, median(chain_ratio), k, median(checked_ratio),
                    wire_bytes > 0 ? (c - b) * 1e9 / wire_bytes : 0.0);
    }

    if (!only.empty())
        return 0;
    const double seconds = 20;
    std::printf("\nmusic demo, %.0f simulated seconds on the timed board\n", seconds);
    std::printf("  %8s %8s %12s %11s %10s %10s\n", "SPI MHz", "fps", "flush B/s", "wire share",
                "poll wait", "torn");
    for (uint64_t hz : {25000000ull, 50000000ull, 62500000ull}) {
        const std::string s = sim_summary(hz, seconds);
        const double t = std::stod(field(s, "t").empty() ? "0" : field(s, "t").substr(0));
        const double flush_bytes = std::stod(field(s, "flush_bytes"));
        const double per_s = t > 0 ? flush_bytes / t : 0;
        std::printf("  %8.1f %8s %12.0f %10.1f%% %9.1f%% %10s\n", hz / 1e6, field(s, "fps").c_str(),
                    per_s, 100.0 * per_s / (double(hz) / 8),
                    100.0 * std::stod(field(s, "poll_wait")), field(s, "torn").c_str());
    }
    return 0;
}
