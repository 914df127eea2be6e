// How the board binary will run on the board: for both demos at three CPU
// clocks and three SPI clocks, the modelled frame rate, the share of the run
// the CPU was busy and the main thread's share in status polls; then what
// counting the instructions costs the simulator: callgrind's instruction
// counts of one run each with --cpu-mhz and without (deterministic, free of
// the machine's load), and the median ratio of wall times measured side by
// side in each round.
//
//   cpu_model_bench [--sim FILE] [--board-build DIR] [--seconds S]
//                   [--rounds N] [--no-callgrind]
// --sim and --board-build measure another pair of builds (LVGL's, by hand).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

struct Setup {
    std::string sim = QUARNEL_SIM;
    std::string board_build = QUARNEL_BOARD_BUILD_DIR;
    std::string seconds = "10";
    int rounds = 3;
    bool callgrind = true;
};

std::vector<std::string> command(const Setup &s, const std::string &demo,
                                 const std::vector<std::string> &extra)
{
    std::vector<std::string> argv = {s.sim, "--board-binary", s.board_build + "/app/quarnel",
                                     "--seconds", s.seconds};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(demo);
    return argv;
}

std::string field(const std::string &err, const std::string &key)
{
    const std::string v = qtest::summary_field(qtest::lines_of(err), key);
    return v.empty() ? "?" : v;
}

void prediction_table(const Setup &s)
{
    std::printf(
        "| demo | CPU MHz | SPI MHz | fps | cpu_busy | poll_wait |\n|---|---|---|---|---|---|\n");
    for (const char *demo : {"m", "s"}) {
        for (const char *mhz : {"", "400", "100", "25"}) {
            for (const char *spi : {"50000000", "25000000", "12500000"}) {
                std::vector<std::string> extra = {"--spi-hz", spi};
                if (*mhz)
                    extra.insert(extra.end(), {"--cpu-mhz", mhz});
                const qtest::Outcome o = qtest::run_command(command(s, demo, extra));
                std::printf("| %s | %s | %g | %s | %s | %s |\n", *demo == 'm' ? "music" : "stress",
                            *mhz ? mhz : "not modelled", std::atof(spi) / 1e6,
                            field(o.err, "fps").c_str(),
                            *mhz ? field(o.err, "cpu_busy").c_str() : "-",
                            field(o.err, "poll_wait").c_str());
                std::fflush(stdout);
            }
        }
    }
}

uint64_t instructions(const std::vector<std::string> &argv)
{
    qtest::TempDir dir;
    std::vector<std::string> cmd = {qtest::find_program("valgrind"), "--tool=callgrind",
                                    "--smc-check=all-non-file",
                                    "--callgrind-out-file=" + (dir / "callgrind.out")};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    const qtest::Outcome o = qtest::run_command(cmd);
    for (const std::string &line : qtest::lines_of(o.err)) {
        const auto at = line.find("Collected : ");
        if (at != std::string::npos)
            return std::strtoull(line.c_str() + at + 12, nullptr, 10);
    }
    return 0;
}

double wall(const std::vector<std::string> &argv)
{
    const auto t0 = std::chrono::steady_clock::now();
    qtest::run_command(argv);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void counting_cost(const Setup &s)
{
    std::printf("\n| demo | instructions, with --cpu-mhz 100 / without | wall time, ratio "
                "(median of %d) |\n|---|---|---|\n",
                s.rounds);
    for (const char *demo : {"m", "s"}) {
        const auto with = command(s, demo, {"--cpu-mhz", "100"}), without = command(s, demo, {});
        std::string counted = "-";
        if (s.callgrind && !qtest::find_program("valgrind").empty()) {
            const uint64_t a = instructions(with), b = instructions(without);
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", b ? double(a) / double(b) : 0.0);
            counted = text;
        }
        std::vector<double> ratios;
        for (int i = 0; i < s.rounds; ++i) {
            const double b = wall(without), a = wall(with);
            ratios.push_back(a / b);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("| %s | %s | %.2f |\n", *demo == 'm' ? "music" : "stress", counted.c_str(),
                    ratios.empty() ? 0.0 : ratios[ratios.size() / 2]);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    Setup s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sim" && i + 1 < argc)
            s.sim = argv[++i];
        else if (a == "--board-build" && i + 1 < argc)
            s.board_build = argv[++i];
        else if (a == "--seconds" && i + 1 < argc)
            s.seconds = argv[++i];
        else if (a == "--rounds" && i + 1 < argc)
            s.rounds = std::atoi(argv[++i]);
        else if (a == "--no-callgrind")
            s.callgrind = false;
        else {
            std::fprintf(stderr, "usage: cpu_model_bench [--sim FILE] [--board-build DIR] "
                                 "[--seconds S] [--rounds N] [--no-callgrind]\n");
            return 64;
        }
    }
    std::printf("%s s of each demo on the board binary (%s)\n\n", s.seconds.c_str(),
                s.board_build.c_str());
    prediction_table(s);
    counting_cost(s);
    return 0;
}
