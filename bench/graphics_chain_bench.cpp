// The graphics chain's host cost and its modelled frame rate.
//
// Every run is the program's graphics_main on the board's clock, with its
// tick thread, as quarnel-sim runs it. The bare reference is the graphics
// core's own render with each flush taking the time the chain's flush of
// that area takes (recorded by a first run of the chain and replayed), so
// both render the same frames; the runs' tallies of flushed areas and
// their times prove it.
//
// 1. Host time (the default): 6 simulated seconds of each demo with the
//    port's flush (ST7789_DrawImage -> SPI driver -> virtual board), with
//    that and the board's flush check, and paced bare. Each run is a forked
//    child, one of each kind in a round, so the three see the same machine;
//    a shared machine speeds up and slows down by half from one second to
//    the next, so the ratios are taken within each round and their median
//    printed, beside the median times and the chain's host time per wire
//    byte.
// 2. Modelled rate: quarnel-sim runs the music demo at 25, 50 and 62.5 MHz;
//    frames per simulated second, the flush traffic's share of the wire, the
//    share of the main thread's time spent polling the SSI status, and the
//    panel's torn refreshes against all it began.
// 3. Instructions (--instructions): callgrind counts quarnel-sim whole, as a
//    user runs it, and the paced bare reference whole over the same
//    simulated time: their ratio, and the flush chain's instructions per
//    flushed byte.
// 4. One run (--one chain|checked) in this process, for a profiler.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "chain_runs.h"
#include "instruction_count.h"
#include "core/virtual_clock.h"
#include "support/summary_line.h"
#include "support/temp_dir.h"

using namespace bench;

namespace {

constexpr double wall_seconds = 6; // of graphics, from the start-up's state at 1 s
constexpr int rounds = 15;
constexpr double default_instruction_seconds = 45;

uint64_t to_ps(double seconds)
{
    return static_cast<uint64_t>(std::llround(seconds * 1e6)) * sim::ps_per_us;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string field(const std::string &line, const std::string &key)
{
    const std::string v = qtest::summary_value(line, key);
    return v.empty() ? "0" : v;
}

// The last line of `text` that starts with `prefix`.
std::string line_with(const std::string &text, const std::string &prefix)
{
    std::string found;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, prefix.size(), prefix) == 0)
            found = text.substr(at, end - at);
        at = end + 1;
    }
    return found;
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

// A run that went wrong, or flushed other areas than the chain's first run.
bool off(const RunResult &r, const FlushTally &want)
{
    return r.cpu_seconds < 0 || r.violations || r.diverged || !(r.tally == want);
}

int host_time(const std::vector<Demo> &demos)
{
    std::printf("host time of %.0f simulated seconds of graphics_main on the board's clock: the\n"
                "whole chain, and the chain with the flush check, against the graphics core's\n"
                "own render of the same frames, each flush taking the chain's time (%d rounds\n"
                "of one run each; median times, median of the ratios within a round)\n",
                wall_seconds, rounds);
    std::printf("  %-7s %7s %8s %8s %6s %8s %6s %13s\n", "demo", "flushes", "bare", "chain",
                "ratio", "checked", "ratio", "ns/wire byte");
    const uint64_t end_ps = sim::ps_per_s + to_ps(wall_seconds);
    std::vector<std::string> same;
    for (Demo demo : demos) {
        Timeline timeline;
        const RunResult first =
            run_in_child({demo, Flush::checked, false, end_ps, nullptr, &timeline});
        std::vector<double> bare, chain, checked, chain_ratio, checked_ratio;
        bool failed = first.cpu_seconds < 0 || first.violations;
        uint64_t wire_bytes = 0;
        for (int r = 0; r < rounds && !failed; ++r) {
            const RunResult b = run_in_child({demo, Flush::paced, false, end_ps, &timeline});
            const RunResult c = run_in_child({demo, Flush::chain, false, end_ps});
            const RunResult k = run_in_child({demo, Flush::checked, false, end_ps});
            failed = off(b, first.tally) || off(c, first.tally) || off(k, first.tally);
            bare.push_back(b.cpu_seconds);
            chain.push_back(c.cpu_seconds);
            checked.push_back(k.cpu_seconds);
            chain_ratio.push_back(c.cpu_seconds / b.cpu_seconds);
            checked_ratio.push_back(k.cpu_seconds / b.cpu_seconds);
            wire_bytes = c.wire_bytes;
        }
        if (failed) {
            std::printf("  %-7s a run failed, reported violations or flushed other areas\n",
                        demo_name(demo));
            continue;
        }
        const double b = median(bare), c = median(chain), k = median(checked);
        std::printf("  %-7s %7llu %7.3fs %7.3fs %6.2f %7.3fs %6.2f %13.1f\n", demo_name(demo),
                    static_cast<unsigned long long>(first.tally.flushes), b, c, median(chain_ratio),
                    k, median(checked_ratio),
                    wire_bytes > 0 ? (c - b) * 1e9 / double(wire_bytes) : 0.0);
        char text[96];
        std::snprintf(text, sizeof text, "  %-7s %7llu flushes, checksum %016llx\n",
                      demo_name(demo), static_cast<unsigned long long>(first.tally.flushes),
                      static_cast<unsigned long long>(first.tally.checksum));
        same.push_back(text);
    }
    if (!same.empty())
        std::printf("every run flushed the same areas at the same times:\n");
    for (const std::string &s : same)
        std::printf("%s", s.c_str());
    return 0;
}

void modelled_rate()
{
    const double seconds = 20;
    std::printf("\nmusic demo, %.0f simulated seconds on the timed board\n", seconds);
    std::printf("  %8s %8s %12s %11s %10s %10s\n", "SPI MHz", "fps", "flush B/s", "wire share",
                "poll wait", "torn");
    for (uint64_t hz : {25000000ull, 50000000ull, 62500000ull}) {
        const std::string s = sim_summary(hz, seconds);
        const double t = std::stod(field(s, "t"));
        const double flush_bytes = std::stod(field(s, "flush_bytes"));
        const double per_s = t > 0 ? flush_bytes / t : 0;
        std::printf("  %8.1f %8s %12.0f %10.1f%% %9.1f%% %10s\n", hz / 1e6, field(s, "fps").c_str(),
                    per_s, 100.0 * per_s / (double(hz) / 8),
                    100.0 * std::stod(field(s, "poll_wait")), field(s, "torn").c_str());
    }
}

// The flush chain's parts whose inclusive counts the table shows.
const std::vector<std::string> counted_functions = {
    "watched_flush(",     // the flush as quarnel-sim runs it: chain and check
    "FlushCheck::begin(", // the check's copy of the pixels
    "FlushCheck::end(",   // the check's comparison with frame memory
    "ST7789_Fill_Color(", // the start-up's two full-panel fills
};

std::string self_path()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

int instructions(const std::vector<Demo> &demos, const std::string &seconds)
{
    if (const std::string missing = callgrind_missing(); !missing.empty()) {
        std::printf("instruction counts need %s on PATH\n", missing.c_str());
        return 1;
    }
    std::printf(
        "instructions (callgrind) of %s simulated seconds: quarnel-sim whole, as a user runs\n"
        "it, against the bare reference whole: the graphics core's own render of the same\n"
        "frames, each flush taking the chain's time on the board's clock\n"
        "  Ir/B     the flush chain (driver, bus, SSI, panel, flush check) per flushed byte\n"
        "  check/B  the flush check's part of it\n"
        "  fills    the start-up's two full-panel fills\n"
        "  same     quarnel-sim flushed what the bench's own run of the chain did, and the\n"
        "           bare run flushed the same areas at the same times, to the same end\n",
        seconds.c_str());
    std::printf("  %-7s %7s %11s %12s %12s %6s %7s %9s %12s %5s\n", "demo", "flushes",
                "flush bytes", "quarnel-sim", "bare", "ratio", "Ir/B", "check/B", "fills", "same");
    qtest::TempDir dir;
    const uint64_t end_ps = to_ps(std::stod(seconds));
    for (Demo demo : demos) {
        // The chain's flushes as quarnel-sim makes them, start-up and all.
        Timeline timeline;
        const RunResult chain =
            run_in_child({demo, Flush::checked, true, end_ps, nullptr, &timeline});
        const std::string flushes = dir / (std::string(demo_name(demo)) + ".flushes");
        if (chain.cpu_seconds < 0 || chain.violations ||
            !save_timeline(timeline, flushes.c_str())) {
            std::printf("  %-7s the chain's run failed or reported violations\n", demo_name(demo));
            continue;
        }
        const Counted sim = count_instructions({QUARNEL_SIM, "--seconds", seconds, demo_arg(demo)},
                                               dir / "sim.callgrind", counted_functions);
        const Counted bare =
            count_instructions({self_path(), "--paced-bare", demo_name(demo), seconds, flushes},
                               dir / "bare.callgrind", {});
        if (!sim.ok || !bare.ok) {
            std::printf("  %-7s %s\n", demo_name(demo), (!sim.ok ? sim.why : bare.why).c_str());
            continue;
        }
        // quarnel-sim flushed what the chain's run did, and the bare run the same.
        const std::string summary = line_with(sim.err, "sim: t=");
        const std::string paced = line_with(bare.out, "paced:");
        const bool same =
            std::stoull(field(summary, "flushes")) == chain.tally.flushes &&
            std::stoull(field(summary, "flush_bytes")) == chain.tally.bytes &&
            std::stoull(field(paced, "flushes")) == chain.tally.flushes &&
            std::stoull(field(paced, "checksum"), nullptr, 16) == chain.tally.checksum &&
            std::stoull(field(paced, "diverged")) == 0 &&
            std::stoull(field(paced, "end_ps")) == chain.end_ps;
        if (!chain.tally.bytes) {
            std::printf("  %-7s no flush before the end\n", demo_name(demo));
            continue;
        }
        const double bytes = double(chain.tally.bytes);
        std::printf("  %-7s %7llu %11llu %10.3f G %10.3f G %6.2f %7.1f %9.1f %10.3f G %5s\n",
                    demo_name(demo), static_cast<unsigned long long>(chain.tally.flushes),
                    static_cast<unsigned long long>(chain.tally.bytes), double(sim.total) / 1e9,
                    double(bare.total) / 1e9, double(sim.total) / double(bare.total),
                    double(sim.inclusive[0]) / bytes,
                    double(sim.inclusive[1] + sim.inclusive[2]) / bytes,
                    double(sim.inclusive[3]) / 1e9, same ? "yes" : "NO");
    }
    return 0;
}

// The bare reference on its own, for callgrind to count: the timeline's
// flushes replayed to the deadline; prints its tally.
int paced_bare(const std::string &demo, const std::string &seconds, const std::string &flushes)
{
    static Timeline timeline;
    if (!load_timeline(timeline, flushes.c_str())) {
        std::fprintf(stderr, "cannot read the flushes in %s\n", flushes.c_str());
        return 1;
    }
    RunPlan plan{demo == "music" ? Demo::music : Demo::stress, Flush::paced, false,
                 to_ps(std::stod(seconds)), &timeline};
    run(plan, [](const RunResult &r) {
        std::printf("paced: flushes=%llu bytes=%llu checksum=%016llx diverged=%llu end_ps=%llu\n",
                    static_cast<unsigned long long>(r.tally.flushes),
                    static_cast<unsigned long long>(r.tally.bytes),
                    static_cast<unsigned long long>(r.tally.checksum),
                    static_cast<unsigned long long>(r.diverged),
                    static_cast<unsigned long long>(r.end_ps));
    });
}

// One run of the chain in this process, from the start-up's state, for a
// profiler (callgrind, perf) to look at; prints its tally.
int one_run(Demo demo, Flush flush, const std::string &seconds)
{
    RunPlan plan{demo, flush, false, sim::ps_per_s + to_ps(std::stod(seconds))};
    run(plan, [demo](const RunResult &r) {
        std::printf("%s: flushes=%llu bytes=%llu checksum=%016llx violations=%llu\n",
                    demo_name(demo), static_cast<unsigned long long>(r.tally.flushes),
                    static_cast<unsigned long long>(r.tally.bytes),
                    static_cast<unsigned long long>(r.tally.checksum),
                    static_cast<unsigned long long>(r.violations));
    });
}

int usage()
{
    std::fprintf(stderr, "usage: graphics_chain_bench [music|stress]\n"
                         "       graphics_chain_bench --instructions [--seconds S] [music|stress]\n"
                         "       graphics_chain_bench --one chain|checked [--seconds S] "
                         "[music|stress]\n");
    return 1;
}

bool is_number(const std::string &s)
{
    return !s.empty() && s.find_first_not_of("0123456789.") == std::string::npos &&
           std::count(s.begin(), s.end(), '.') <= 1 && s != ".";
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--paced-bare" && is_number(args[2]))
        return paced_bare(args[1], args[2], args[3]);

    bool count = false;
    std::string one, seconds, only;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--instructions")
            count = true;
        else if (args[i] == "--one" && i + 1 < args.size() &&
                 (args[i + 1] == "chain" || args[i + 1] == "checked"))
            one = args[++i];
        else if (args[i] == "--seconds" && i + 1 < args.size() && is_number(args[i + 1]))
            seconds = args[++i];
        else if ((args[i] == "music" || args[i] == "stress") && only.empty())
            only = args[i];
        else
            return usage();
    }
    if ((count && !one.empty()) || (!seconds.empty() && !count && one.empty()))
        return usage();
    std::vector<Demo> demos;
    for (Demo d : {Demo::music, Demo::stress}) {
        if (only.empty() || only == demo_name(d))
            demos.push_back(d);
    }
    if (!one.empty())
        return one_run(demos.front(), one == "chain" ? Flush::chain : Flush::checked,
                       seconds.empty() ? std::to_string(int(wall_seconds)) : seconds);
    std::printf("graphics core: %s\n\n", QUARNEL_GFX_CORE_NAME);
    if (count)
        return instructions(
            demos, seconds.empty() ? std::to_string(int(default_instruction_seconds)) : seconds);
    host_time(demos);
    // `music` or `stress` measures that demo's host cost alone, e.g. to
    // profile it.
    if (only.empty())
        modelled_rate();
    return 0;
}
