// Runs of the program's graphics on the virtual board, as quarnel-sim runs
// it: graphics_main with its tick thread on the board's clock, to a
// deadline. The flush is the program's chain, that with the board's flush
// check, or the graphics core's own render alone, paced: each flush takes
// the time the chain's flush of that area took, on the same clock, so both
// render the same frames.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

enum class Demo { music, stress };
const char *demo_name(Demo d);
// The program's argument for the demo.
const char *demo_arg(Demo d);

enum class Flush {
    paced,   // the graphics core's render; each flush only takes its time
    chain,   // disp_flush: ST7789_DrawImage, the SPI driver, the board
    checked, // the chain with the board's flush check, as quarnel-sim runs it
};

// One flush of the chain: its area and when it began and ended.
struct FlushRecord {
    int16_t x1, y1, x2, y2;
    uint64_t start_ps, duration_ps;
};

// The chain's flushes, for a paced run to replay.
struct Timeline {
    uint64_t graphics_ps = 0; // the program started its tick thread
    std::vector<FlushRecord> flushes;
};

// A run's flushes in order: two runs with equal tallies flushed the same
// areas at the same times.
struct FlushTally {
    uint64_t flushes = 0;
    uint64_t bytes = 0;
    uint64_t checksum = 0xcbf29ce484222325ull; // FNV-1a over areas and start times
    void add(int x1, int y1, int x2, int y2, uint64_t start_ps);
    bool operator==(const FlushTally &) const = default;
};

struct RunPlan {
    Demo demo = Demo::music;
    Flush flush = Flush::chain;
    // The program's whole start-up first (its own main, as quarnel-sim runs
    // it); otherwise graphics_main straight from the state the start-up
    // leaves, at 1 s.
    bool startup = false;
    uint64_t end_ps = 0;              // the deadline
    const Timeline *replay = nullptr; // paced: the chain's flushes
    Timeline *record = nullptr;       // chain or checked: keeps its flushes
};

struct RunResult {
    double cpu_seconds = -1; // this process, from the graphics' start to the end
    FlushTally tally;
    uint64_t end_ps = 0;
    uint64_t wire_bytes = 0;
    uint64_t violations = 0;
    uint64_t diverged = 0; // paced: flushes whose area or start differs from the replay's
};

// Runs in this process, which it ends (_exit(0)) after handing `done` the
// result at the run's end; the program's stdout is left as it is.
[[noreturn]] void run(const RunPlan &plan, const std::function<void(const RunResult &)> &done);

// The same run in a forked child, its stdout on /dev/null; the timeline it
// records comes back into plan.record. cpu_seconds < 0: the child failed.
RunResult run_in_child(const RunPlan &plan);

// A timeline to a file and back.
bool save_timeline(const Timeline &t, const char *path);
bool load_timeline(Timeline &t, const char *path);

} // namespace bench
