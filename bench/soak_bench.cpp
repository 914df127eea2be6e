// Soak: ten simulated minutes of each demo on the virtual board. Every run
// must end with no violation and the flush check on (so every flush was
// compared with the panel), and the simulator's resident memory at the end
// of the ten minutes must stay within a few percent of its peak after the
// first minute: the two runs are the same deterministic run, one cut short.
// Prints the figures; exits 1 if a check fails.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/summary_line.h"

namespace {

constexpr double first_minute = 60;
constexpr double soak_seconds = 600;
constexpr double allowed_growth = 0.03;

struct Run {
    int status = -1;
    long max_rss_kb = 0;
    std::string summary; // the "sim: t=..." line
};

Run run_sim(const char *demo, double seconds)
{
    char err_path[] = "/tmp/quarnel-soak-XXXXXX";
    const int err = mkstemp(err_path);
    Run r;
    const std::string secs = std::to_string(seconds);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err, 2);
        execl(QUARNEL_SIM, QUARNEL_SIM, "--seconds", secs.c_str(), demo, nullptr);
        _exit(127);
    }
    int ws = 0;
    rusage ru{};
    wait4(pid, &ws, 0, &ru);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.max_rss_kb = ru.ru_maxrss;
    close(err);
    std::ifstream in(err_path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("sim: t=", 0) == 0)
            r.summary = line;
    }
    unlink(err_path);
    return r;
}

using qtest::summary_value;

} // namespace

int main()
{
    bool ok = true;
    std::printf("%-6s %9s %8s %7s %6s %10s %9s %9s %7s\n", "demo", "sim s", "flushes", "frames",
                "fps", "violations", "rss 1 min", "rss 10 min", "growth");
    for (const char *demo : {"m", "s"}) {
        const Run early = run_sim(demo, first_minute);
        const Run soak = run_sim(demo, soak_seconds);
        const double growth =
            early.max_rss_kb ? double(soak.max_rss_kb - early.max_rss_kb) / early.max_rss_kb : 0;
        const bool good = early.status == 0 && soak.status == 0 &&
                          summary_value(soak.summary, "violations") == "0" &&
                          summary_value(soak.summary, "flush_check") == "on" &&
                          growth <= allowed_growth;
        ok &= good;
        std::printf("%-6s %9s %8s %7s %6s %10s %6ld kB %7ld kB %+6.1f%% %s\n",
                    demo[0] == 'm' ? "music" : "stress", summary_value(soak.summary, "t").c_str(),
                    summary_value(soak.summary, "flushes").c_str(),
                    summary_value(soak.summary, "frames").c_str(),
                    summary_value(soak.summary, "fps").c_str(),
                    summary_value(soak.summary, "violations").c_str(), early.max_rss_kb,
                    soak.max_rss_kb, 100 * growth, good ? "ok" : "FAILED");
        if (!good)
            std::printf("  status %d / %d: %s\n", early.status, soak.status, soak.summary.c_str());
    }
    return ok ? 0 : 1;
}
