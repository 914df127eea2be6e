// The shipped board binary on the virtual board against the host build, on
// the same runs: the start-up, the self-test and both demos.
//
// 1. Instructions (valgrind's callgrind, when it is installed): one run of
//    each, since both hosts are deterministic; the ratio is what the emulator
//    costs, free of the machine's load.
// 2. Wall time: quarnel-sim runs as a child, board binary and host build one
//    after the other in each round, so both see the same machine; the ratio
//    is taken within each round and the median printed, beside the median
//    times and the board binary's wall time per simulated second.
// Each run's summary line must be the same from both hosts, or the row says
// so.
//
//   board_binary_bench [--rounds N] [--no-callgrind] [--sim FILE]
//                      [--board-build DIR] [--fast-stores WHEN] [RUN...]
// RUN is startup, selftest, music or stress (default: all four). --sim and
// --board-build measure another pair of builds, e.g. ones made with LVGL;
// --rounds 0 leaves the wall time out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

struct Run {
    const char *name;
    const char *binary; // in the board build
    std::vector<std::string> args;
};

const Run runs[] = {
    {"startup", "app/quarnel", {"--seconds", "0.4", "m"}},
    {"selftest", "app/quarnel-selftest", {"--selftest"}},
    {"music", "app/quarnel", {"--seconds", "5", "m"}},
    {"stress", "app/quarnel", {"--seconds", "5", "s"}},
};

struct Setup {
    std::string sim = QUARNEL_SIM;
    std::string board_build = QUARNEL_BOARD_BUILD_DIR;
    std::string store_fix; // empty: quarnel-sim's default
    int rounds = 7;
    bool callgrind = true;
};

std::vector<std::string> command(const Setup &s, const Run &r, bool board)
{
    std::vector<std::string> argv = {s.sim};
    if (board) {
        argv.insert(argv.end(), {"--board-binary", s.board_build + "/" + r.binary});
        if (!s.store_fix.empty())
            argv.insert(argv.end(), {"--fast-stores", s.store_fix});
    }
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    return argv;
}

std::string summary(const std::string &err)
{
    for (const std::string &line : qtest::lines_of(err)) {
        if (line.rfind("sim: t=", 0) == 0)
            return line;
    }
    return "";
}

struct Timed {
    double seconds = -1;
    std::string summary;
};

Timed timed(const std::vector<std::string> &argv)
{
    const auto t0 = std::chrono::steady_clock::now();
    const qtest::Outcome o = qtest::run_command(argv);
    const auto t1 = std::chrono::steady_clock::now();
    Timed t{std::chrono::duration<double>(t1 - t0).count(), summary(o.err)};
    if (o.status != 0)
        t.seconds = -1;
    return t;
}

// Instructions callgrind counts for the command; 0 when it fails. The
// emulator writes code as it goes, so every instruction is checked for
// changes (--smc-check), both hosts alike.
uint64_t instructions(const std::string &valgrind, const std::vector<std::string> &argv)
{
    qtest::TempDir dir;
    std::vector<std::string> cmd = {valgrind, "--tool=callgrind", "--smc-check=all-non-file",
                                    "--callgrind-out-file=" + (dir / "callgrind.out")};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    const qtest::Outcome o = qtest::run_command(cmd);
    if (o.status != 0)
        return 0;
    for (const std::string &line : qtest::lines_of(o.err)) {
        const auto at = line.find("Collected : ");
        if (at != std::string::npos)
            return std::strtoull(line.c_str() + at + 12, nullptr, 10);
    }
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double simulated_seconds(const std::string &summary)
{
    const auto at = summary.find("t=");
    return at == std::string::npos ? 0 : std::atof(summary.c_str() + at + 2);
}

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: board_binary_bench [--rounds N] [--no-callgrind] [--sim FILE]\n"
                         "       [--board-build DIR] [--fast-stores WHEN] "
                         "[startup|selftest|music|stress ...]\n");
    std::exit(64);
}

} // namespace

int main(int argc, char **argv)
{
    Setup s;
    std::vector<const Run *> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--rounds" && has_value) {
            s.rounds = std::atoi(argv[++i]);
            continue;
        }
        if (a == "--no-callgrind") {
            s.callgrind = false;
            continue;
        }
        if (a == "--sim" && has_value) {
            s.sim = argv[++i];
            continue;
        }
        if (a == "--board-build" && has_value) {
            s.board_build = argv[++i];
            continue;
        }
        if (a == "--fast-stores" && has_value) {
            s.store_fix = argv[++i];
            continue;
        }
        const Run *r = std::find_if(std::begin(runs), std::end(runs),
                                    [&](const Run &run) { return a == run.name; });
        if (r == std::end(runs))
            usage();
        chosen.push_back(r);
    }
    if (chosen.empty()) {
        for (const Run &r : runs)
            chosen.push_back(&r);
    }
    if (!std::ifstream(s.board_build + "/app/quarnel")) {
        std::fprintf(stderr, "no board build at %s (scripts/build.sh --target, or --board-build)\n",
                     s.board_build.c_str());
        return 66;
    }
    const std::string valgrind = s.callgrind ? qtest::find_program("valgrind") : "";

    std::printf("board binary against host build: %s, board build %s\n", s.sim.c_str(),
                s.board_build.c_str());
    if (!valgrind.empty()) {
        std::printf("\ninstructions (callgrind, one run each)\n");
        std::printf("  %-9s %15s %15s %6s\n", "run", "board binary", "host build", "ratio");
        for (const Run *r : chosen) {
            const uint64_t b = instructions(valgrind, command(s, *r, true));
            const uint64_t h = instructions(valgrind, command(s, *r, false));
            if (!b || !h) {
                std::printf("  %-9s a run failed\n", r->name);
                continue;
            }
            std::printf("  %-9s %15llu %15llu %6.2f\n", r->name, static_cast<unsigned long long>(b),
                        static_cast<unsigned long long>(h), double(b) / double(h));
            std::fflush(stdout);
        }
    } else if (s.callgrind) {
        std::printf("\n(no valgrind: no instruction counts)\n");
    }

    if (s.rounds <= 0)
        return 0;
    std::printf("\nwall time (%d rounds of one run each; medians, the ratio within a round)\n",
                s.rounds);
    std::printf("  %-9s %10s %10s %6s %14s\n", "run", "board", "host", "ratio", "board s/sim s");
    for (const Run *r : chosen) {
        std::vector<double> board, host, ratio;
        std::string board_summary, host_summary;
        bool failed = false;
        for (int i = 0; i < s.rounds && !failed; ++i) {
            const Timed b = timed(command(s, *r, true));
            const Timed h = timed(command(s, *r, false));
            failed = b.seconds < 0 || h.seconds < 0;
            board.push_back(b.seconds);
            host.push_back(h.seconds);
            ratio.push_back(b.seconds / h.seconds);
            board_summary = b.summary;
            host_summary = h.summary;
        }
        if (failed) {
            std::printf("  %-9s a run failed\n", r->name);
            continue;
        }
        const double sim_s = simulated_seconds(board_summary);
        std::printf("  %-9s %9.3fs %9.3fs %6.2f %14.3f%s\n", r->name, median(board), median(host),
                    median(ratio), sim_s > 0 ? median(board) / sim_s : 0.0,
                    board_summary == host_summary ? "" : "  the summaries differ");
        std::fflush(stdout);
    }
    return 0;
}
