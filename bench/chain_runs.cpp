/*
 * Runs the program's graphics once on a simulated board and measures CPU time, wire traffic and
 * flushes. run() fills cur and registers two hooks before it enters the program: graphics_started
 * swaps the display's flush callback for a tallying or pacing one and starts the CPU timer, and
 * run_ended delivers the result and exits the process. Since cur and the board serve one run per
 * process, run_in_child forks for each run and reads the result, then any timeline, back through a
 * pipe.
 */
#include "chain_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "port.h"
#include "board/board.h"
#include "host/in_process/flush_shadow.h"
#include "host/in_process/program_view.h"
#include "support/program_globals.h"

int quarnel_main(int argc, char **argv);

namespace bench {

const char *demo_name(Demo d) { return d == Demo::music ? "music" : "stress"; }
const char *demo_arg(Demo d) { return d == Demo::music ? "m" : "s"; }

// Corners are inclusive and a pixel takes two bytes: 0,0 to 223,279 adds 224 * 280 * 2 = 125440.
// Each field enters the checksum as eight bytes, lowest first, so the same flushes in another
// order give another checksum.
void FlushTally::add(int x1, int y1, int x2, int y2, uint64_t start_ps)
{
    ++flushes;
    bytes += uint64_t(x2 - x1 + 1) * uint64_t(y2 - y1 + 1) * 2;
    const uint64_t fields[] = {uint64_t(x1), uint64_t(y1), uint64_t(x2), uint64_t(y2), start_ps};
    for (uint64_t v : fields) {
        for (int i = 0; i < 8; ++i) {
            checksum ^= (v >> (8 * i)) & 0xFF;
            checksum *= 0x100000001b3ull;
        }
    }
}

namespace {

double cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The run in progress; one a process.
struct Current {
    RunPlan plan;
    sim::Board *board = nullptr;
    PortFlushCb inner = nullptr;
    std::function<void(const RunResult &)> done;
    RunResult result;
    double t0 = 0;
    bool graphics = false;
};
Current cur;

// The chain's flush, tallied, and recorded when asked.
void tallied_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *color_p)
{
    // Read before the inner flush, which moves the board's clock on.
    const uint64_t start = cur.board->now();
    cur.inner(drv, area, color_p);
    cur.result.tally.add(area->x1, area->y1, area->x2, area->y2, start);
    if (cur.plan.record)
        cur.plan.record->flushes.push_back({int16_t(area->x1), int16_t(area->y1), int16_t(area->x2),
                                            int16_t(area->y2), start, cur.board->now() - start});
}

// The main thread spends d as the chain's flush does, as register accesses
// of the board's access time: another thread that falls due meanwhile runs
// after the access that reaches its time, so the tick thread keeps the
// phase it has in the chain's run.
void pace(sim::Board &b, uint64_t d)
{
    sim::VirtualClock &c = b.clock();
    const uint64_t step = b.config().access_ps;
    const uint64_t end = c.now() + d;
    while (c.now() < end) {
        // Accesses that end before the next wake-up pass at once.
        const uint64_t left = (end - c.now()) / step;
        // Example with step 10, 100 left and a wake-up 35 away: quiet is 34 / 10 = 3, so 30 pass
        // at once and the next single access ends at 40, just past the wake-up. The -1 keeps a
        // wake-up exactly on an access boundary out of the bulk part.
        const uint64_t wake = c.next_other_wake();
        uint64_t quiet = wake > c.now() ? (wake - c.now() - 1) / step : 0;
        // Holds back at least one access for the elapse below, even when no wake-up is near.
        quiet = std::min(quiet, left ? left - 1 : 0);
        if (quiet)
            c.elapse_in_turn(quiet * step);
        // The last access is cut short when d is not a multiple of step, so the clock stops
        // exactly at end.
        c.elapse(std::min(step, end - c.now()));
    }
}

// The graphics core's render alone: the flush takes the time the chain's
// flush of the same area took, then hands the buffer back.
void paced_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *)
{
    const uint64_t start = cur.board->now();
    const std::vector<FlushRecord> &chain = cur.plan.replay->flushes;
    // The tally's count doubles as the index into the replay, so add() must run once per flush,
    // after this read.
    const size_t k = cur.result.tally.flushes;
    uint64_t d = 0;
    if (k < chain.size()) {
        const FlushRecord &r = chain[k];
        // A start off by a single picosecond counts as diverged, yet the recorded duration is
        // still used. Flushes beyond the recording take no time and count as diverged too.
        if (r.x1 != area->x1 || r.y1 != area->y1 || r.x2 != area->x2 || r.y2 != area->y2 ||
            r.start_ps != start)
            ++cur.result.diverged;
        d = r.duration_ps;
    } else {
        ++cur.result.diverged;
    }
    pace(*cur.board, d);
    cur.result.tally.add(area->x1, area->y1, area->x2, area->y2, start);
    lv_disp_flush_ready(drv);
}

// The program starts its tick thread: its display exists and no refresh
// has run yet. quarnel-sim attaches its flush check here too.
void graphics_started()
{
    // Only the first thread started counts; a second pass would wrap the callback around itself.
    if (cur.graphics)
        return;
    cur.graphics = true;
    sim::Board &b = *cur.board;
    if (cur.plan.record)
        cur.plan.record->graphics_ps = b.now();
    if (cur.plan.flush == Flush::checked)
        sim::flush_shadow_attach(b);
    lv_disp_t *disp = lv_disp_get_default();
    if (!disp || !disp->driver || !disp->driver->flush_cb) {
        std::fprintf(stderr, "bench: the program started a thread before its display\n");
        _exit(1);
    }
    cur.inner = disp->driver->flush_cb;
    disp->driver->flush_cb = cur.plan.flush == Flush::paced ? paced_flush : tallied_flush;
    // Taken last, so the set-up above stays out of the measured time.
    cur.t0 = cpu_seconds();
}

[[noreturn]] void run_ended(sim::EndReason)
{
    sim::Board &b = *cur.board;
    RunResult &r = cur.result;
    // 0 means the deadline came before the graphics started; a failed run is marked by a negative
    // value instead.
    r.cpu_seconds = cur.graphics ? cpu_seconds() - cur.t0 : 0;
    r.end_ps = b.now();
    r.wire_bytes = b.wiring().wire_bytes();
    r.violations = b.report().violations();
    cur.done(r);
    // _exit skips the stdio flush, so buffered output would be lost without this.
    std::fflush(stdout);
    _exit(0);
}

bool write_all(int fd, const void *data, size_t n)
{
    const auto *p = static_cast<const char *>(data);
    // write may accept only part of the data, so the loop carries on from where it stopped; an
    // error or a zero return gives up.
    while (n) {
        const ssize_t k = write(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool read_all(int fd, void *data, size_t n)
{
    auto *p = static_cast<char *>(data);
    while (n) {
        const ssize_t k = read(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

constexpr uint64_t timeline_magic = 0x31656e696c656d74ull; // "tmeline1"

bool write_timeline(int fd, const Timeline &t)
{
    // The header is the magic, the graphics start and the record count. The records follow as raw
    // structs, so reader and writer must agree on FlushRecord's layout.
    const uint64_t head[] = {timeline_magic, t.graphics_ps, t.flushes.size()};
    return write_all(fd, head, sizeof head) &&
           write_all(fd, t.flushes.data(), t.flushes.size() * sizeof(FlushRecord));
}

bool read_timeline(int fd, Timeline &t)
{
    uint64_t head[3];
    // The count is bounded before resize, so a damaged header cannot ask for an enormous
    // allocation. On failure t may already be partly overwritten.
    if (!read_all(fd, head, sizeof head) || head[0] != timeline_magic || head[2] > (1u << 28))
        return false;
    t.graphics_ps = head[1];
    t.flushes.resize(size_t(head[2]));
    return read_all(fd, t.flushes.data(), t.flushes.size() * sizeof(FlushRecord));
}

} // namespace

void run(const RunPlan &plan, const std::function<void(const RunResult &)> &done)
{
    // The plan is copied, but replay and record are pointers whose targets must outlive the run.
    cur.plan = plan;
    cur.done = done;
    // Lives until the process ends, as quarnel-sim's does.
    static sim::Board board;
    cur.board = &board;
    board.polls().set_program_view(&sim::in_process_program_view());
    board.run().set_deadline(plan.end_ps);
    board.os().set_spawn_observer(graphics_started);
    board.run().set_end_handler(run_ended);
    char program[] = "quarnel";
    char arg[] = {demo_arg(plan.demo)[0], '\0'};
    // A paced run ignores startup and needs a non-null replay.
    if (plan.flush == Flush::paced) {
        // The graphics start when the chain's did; nothing before them
        // takes part.
        board.preset_initialised(plan.replay->graphics_ps);
        graphics_main(arg);
    } else if (plan.startup) {
        char *argv[] = {program, arg, nullptr};
        quarnel_main(2, argv);
    } else {
        board.preset_initialised(sim::ps_per_s);
        qtest::map_program_globals(board);
        graphics_main(arg);
    }
    std::fprintf(stderr, "bench: the program returned\n");
    _exit(1);
}

RunResult run_in_child(const RunPlan &plan)
{
    RunResult r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        const int out = fds[1];
        // The child fills its own copy of the timeline after the fork, so the parent sees the
        // records only if they are sent.
        run(plan, [out, record = plan.record](const RunResult &res) {
            if (!write_all(out, &res, sizeof res) || (record && !write_timeline(out, *record)))
                _exit(1);
        });
    }
    // While the parent held this end open, a child that died early would never show up as end of
    // file and the read would hang.
    close(fds[1]);
    // Reading comes before waitpid because a child blocked on a full pipe cannot exit: at 24 bytes
    // a record, 64 KiB holds about 2730 flushes.
    bool ok = pid > 0 && read_all(fds[0], &r, sizeof r);
    if (ok && plan.record)
        ok = read_timeline(fds[0], *plan.record);
    close(fds[0]);
    int ws = 0;
    if (pid > 0)
        waitpid(pid, &ws, 0);
    // Marks the run as failed even when a complete result arrived; the other fields may then hold
    // values.
    if (!ok || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0)
        r.cpu_seconds = -1;
    return r;
}

bool save_timeline(const Timeline &t, const char *path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = write_timeline(fd, t);
    // close stands first so that it runs even after a failed write, and its own error also counts
    // as failure.
    return close(fd) == 0 && ok;
}

bool load_timeline(Timeline &t, const char *path)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = read_timeline(fd, t);
    close(fd);
    return ok;
}

} // namespace bench
