// What a wiring fault costs: the wall time of a 10 s run of the music demo
// with each wiring fault against the same run without one, side by side in
// each round (clean, then each fault), in-process and, when the board build
// is there, with the board binary. Prints the median ratio of each fault
// over the rounds, its findings and whether its first finding was printed
// while the run went on (before the summary).
//   fault_cost_bench [ROUNDS] [BOARD_BINARY]
// QUARNEL_SIM in the environment names another quarnel-sim to measure (an
// older build, say).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/summary_line.h"

namespace {

struct Run {
    double wall_s = 0;
    int status = -1;
    std::string summary;       // the "sim: t=..." line
    bool first_before = false; // a finding printed before the summary
};

const char *simulator()
{
    const char *other = std::getenv("QUARNEL_SIM");
    return other && *other ? other : QUARNEL_SIM;
}

Run run_sim(const std::vector<std::string> &args)
{
    char err_path[] = "/tmp/quarnel-fault-cost-XXXXXX";
    const int err = mkstemp(err_path);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(simulator()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    Run r;
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    close(err);
    std::ifstream in(err_path);
    bool finding = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("sim: t=", 0) == 0) {
            r.summary = line;
            r.first_before = finding;
            break;
        }
        finding = finding || line.rfind("sim: violation at", 0) == 0;
    }
    unlink(err_path);
    return r;
}

using qtest::summary_value;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

const char *const faults[] = {"panel-absent", "dc-stuck-low", "dc-stuck-high", "reset-stuck-low",
                              "reset-stuck-low@1"};

void measure(const char *host, const std::vector<std::string> &prefix, int rounds)
{
    const size_t n = std::size(faults);
    std::vector<std::vector<double>> ratios(n);
    std::vector<double> clean_s;
    std::vector<Run> last(n);
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::string> args = prefix;
        args.insert(args.end(), {"--seconds", "10", "m"});
        const Run clean = run_sim(args);
        clean_s.push_back(clean.wall_s);
        for (size_t f = 0; f < n; ++f) {
            std::vector<std::string> with = prefix;
            with.insert(with.end(), {"--seconds", "10", "--fault", faults[f], "m"});
            last[f] = run_sim(with);
            ratios[f].push_back(last[f].wall_s / clean.wall_s);
        }
    }
    std::printf("%s: clean run %.2f s (median of %d)\n", host, median(clean_s), rounds);
    std::printf("  %-18s %7s %6s %11s %11s %s\n", "fault", "ratio", "status", "violations",
                "advisories", "first finding");
    for (size_t f = 0; f < n; ++f)
        std::printf("  %-18s %7.2f %6d %11s %11s %s\n", faults[f], median(ratios[f]),
                    last[f].status, summary_value(last[f].summary, "violations").c_str(),
                    summary_value(last[f].summary, "advisories").c_str(),
                    last[f].first_before ? "during the run" : "at the end");
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string binary = argc > 2 ? argv[2] : QUARNEL_BOARD_BUILD_DIR "/app/quarnel";
    measure("in-process", {}, rounds);
    if (access(binary.c_str(), X_OK) == 0)
        measure("board binary", {"--board-binary", binary}, rounds);
    else
        std::printf("board binary: %s is not there, not measured\n", binary.c_str());
}
