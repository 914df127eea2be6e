/*
 * Carries the program's register accesses to the device blocks and keeps their order and times
 * exact while some stores travel in bulk. A store tries the lane first, then the quiet path, then
 * store_miss, which may open the lane or else send the store singly through a kept route. An
 * access without a usable route goes through the unrouted functions, which check it and report
 * what is wrong. The lane and the current bus are static, so one bus exists at a time, and held
 * stores must be settled before anything that depends on their order.
 */
#include "core/bus.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>

#include <sys/mman.h>

#include "core/report.h"
#include "core/trace.h"
#include "core/virtual_clock.h"

namespace sim {

namespace {
[[noreturn]] void fatal(const char *what)
{
    std::fprintf(stderr, "sim: %s\n", what);
    std::abort();
}
} // namespace

Bus::Bus(VirtualClock &clock, Report &report, uint64_t access_ps)
    : clock_(clock), report_(report), access_ps_(access_ps), trace_(std::make_unique<Trace>())
{
    if (current_)
        fatal("a second register bus while one is current");
    void *w =
        mmap(nullptr, window_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (w == MAP_FAILED)
        fatal("cannot reserve address space for the register window");
    window_ = static_cast<volatile uint32_t *>(w);
    current_ = this;
    // The static store paths reach the clock only through the lane, so it needs this bus's clock
    // before the first store.
    lane_.reset(&clock_, access_ps_);
    // Another thread's turn sees every store this one made.
    clock_.set_turn_hook([this] { settle(); });
}

Bus::~Bus()
{
    // The lane outlives the bus, so it is closed and loses its clock. The reset discards stores
    // still held; settle is what delivers them.
    lane_.reset(nullptr, 0);
    clock_.set_turn_hook(nullptr);
    munmap(const_cast<uint32_t *>(window_), window_size);
    current_ = nullptr;
}

// With every flag false and no kept epoch, before() tells the observer of such an access whenever
// there is one.
const Bus::Route Bus::unrouted_{};

void Bus::no_bus() { fatal("register access with no virtual board"); }

void Bus::foreign_thread()
{
    fatal("register access from a thread the virtual board does not run");
}

void Bus::set_lane(uint32_t offset, StoreLane &lane)
{
    // Held stores belong to the old register, so they leave before the device and offset change.
    settle();
    lane_device_ = &lane;
    lane_offset_ = offset;
}

// Needs at least one held store, which settle checks: with none, n - 1 below would wrap.
void Bus::hand_over_lane()
{
    const uint32_t n = lane_.held();
    // Emptied before take, so a settle from within the device or observer finds nothing to hand
    // over twice. The values themselves stay in the array for take to read.
    lane_.next = lane_.end = lane_.limit = lane_.values;
    // Unspaced, a lane opened at 1000 with an access time of 10 gives three stores the times 1010,
    // 1020 and 1030, and the clock must then read 1030.
    uint64_t first_t = lane_.opened_at + access_ps_, step = access_ps_;
    if (lane_.spaced) {
        first_t = lane_.first_t;
        // A single store sets no spacing, and the field may still hold an earlier run's.
        step = n > 1 ? lane_.spacing : access_ps_;
    } else if (lane_.opened_at + n * access_ps_ != now()) {
        // Nothing but the lane's stores moves the clock while it holds them.
        fatal("the clock moved while the store lane held stores");
    }
    lane_device_->take(lane_.values, n, first_t, step);
    stores_ += n;
    Access a{first_t, lane_offset_, static_cast<uint8_t>(lane_.bytes), true, 0};
    if (recording_) {
        for (uint32_t i = 0; i < n; ++i) {
            a.t_ps = first_t + i * step;
            a.value = lane_.values[i];
            accesses_.push_back(a);
        }
    }
    // The observer hears of a run once, through its last store, even when every store was
    // recorded.
    a.t_ps = first_t + (n - 1) * step;
    a.value = lane_.values[n - 1];
    if (observer_)
        observer_->after_access(a);
}

// Opens the lane for the stores that follow, each at the next access time:
// as many as its register takes, all before any other thread falls due and
// before the board's next fault.
bool Bus::open_lane()
{
    // A trace wants each store as it happens, so it keeps the lane shut. Recording does not, since
    // hand_over_lane can rebuild each store's time.
    if (!lane_device_ || trace_->on() || clock_.self() < 0)
        return false;
    const StoreLane::Room r = lane_device_->lane_room();
    const uint64_t now = clock_.now();
    const uint64_t until =
        std::min(clock_.next_other_wake(), observer_ ? observer_->lane_until() : UINT64_MAX);
    // Store k (from 1) comes at now + k * access_ps_, which must be before until.
    const uint64_t in_time = until <= now ? 0
                             : access_ps_ ? (until - now - 1) / access_ps_
                                          : UINT64_MAX;
    // With now 1000, until 1031 and an access time of 10, in_time is 30 / 10 = 3; with until 1030
    // it is 2, as a store at 1030 would be too late. Spaced stores may come later than this count
    // assumes, so spaced_store also checks each against until.
    const uint64_t limit = std::min<uint64_t>({r.entries, std::size(lane_.values), in_time});
    lane_.next = lane_.values;
    lane_.limit = lane_.values + limit;
    // An end equal to values makes lane_store refuse every store, which sends spaced ones to
    // spaced_store.
    lane_.end = lane_.spaced ? lane_.values : lane_.limit;
    lane_.bytes = r.bytes;
    lane_.addr = reinterpret_cast<const volatile uint8_t *>(window_) + lane_offset_;
    lane_.opened_at = now;
    lane_.until = until;
    return limit > 0;
}

void Bus::store_off_lane(volatile void *addr, unsigned bytes, uint32_t value)
{
    Bus &bus = current();
    if (!bus.store_quietly(bus.window_offset(addr), bytes, value))
        bus.store_miss(addr, bytes, value);
}

// A store neither the lane took nor store_quietly.
void Bus::store_miss(volatile void *addr, unsigned bytes, uint32_t value)
{
    // Spaced stores take the lane here, after their look at the spacing.
    if (lane_.spaced && spaced_store(addr, bytes, value))
        return;
    // A store to the lane's register while the lane is closed: after any
    // other access the lane opens again at once, without a look at this one.
    if (lane_.next == lane_.values && lane_device_ &&
        addr == reinterpret_cast<const volatile uint8_t *>(window_) + lane_offset_ && open_lane() &&
        (lane_store(addr, bytes, value) || (lane_.spaced && spaced_store(addr, bytes, value))))
        return;
    // Closing keeps the held stores in place; the settle inside store_one hands them over before
    // this store takes its time.
    lane_.end = lane_.limit = lane_.next;
    store_one(addr, bytes, value);
}

// The device answers through store_still during its store. If A's value 5 was still at epoch 7 and
// a store to B then changes something, the epoch becomes 8 and the next 5 to A reaches the device
// again.
void Bus::store_device(const Route &r, unsigned bytes, uint32_t value)
{
    in_progress_ = r.offset;
    still_ = false;
    r.device->store(r.device_offset, bytes, value);
    if (still_) {
        r.still_epoch = still_epoch_;
        r.still_value = value;
    } else {
        ++still_epoch_;
    }
}

void Bus::attach(uint32_t base, uint32_t size, BusDevice &device)
{
    blocks_.push_back({base, size, &device});
    // Growing the vector may move the blocks, which would leave this pointer dangling.
    last_block_ = nullptr;
    routes_.fill({});
}

const Bus::Route *Bus::find_route(uintptr_t offset, unsigned bytes)
{
    // An address below the window wraps to a huge offset and fails the first test. The mask needs
    // a power-of-two width: offset 6 with 4 bytes gives 6 & 3 = 2, unaligned.
    if (offset >= window_size || (offset & (bytes - 1)))
        return nullptr;
    const Block *b = block_of(uint32_t(offset));
    if (!b)
        return nullptr;
    // Replaces whatever held the slot: offsets 0 and 0x104 both map to slot 0. The new route's
    // still_epoch is 0, which no current epoch equals, so the device must call a store still
    // afresh.
    Route &r = routes_[route_slot(offset)];
    const uint32_t at = uint32_t(offset - b->base);
    r = {uint32_t(offset),
         at,
         b->device,
         uint8_t(bytes),
         b->device->self_contained(at),
         b->device->is_status(at),
         b->device->self_timed(at)};
    return &r;
}

void Bus::record(const Access &a)
{
    if (recording_)
        accesses_.push_back(a);
    if (trace_->on())
        trace_->access(a);
}

void Bus::set_trace(std::FILE *out, uint64_t from_ps, uint64_t to_ps)
{
    // lane_store does not look at the trace, so an open lane would carry stores past it.
    settle();
    trace_->set_out(out, from_ps, to_ps);
    update_flags();
}

// Must follow every change to recording, the trace or the watch, because the fast paths test only
// these combined flags.
void Bus::update_flags()
{
    plain_ = !recording_ && !trace_->on();
    watched_ = trace_->on() || watch_every_access_;
    plain_unwatched_ = plain_ && !watched_;
}

void Bus::record_repeats(const Access &a, uint64_t n, uint64_t step)
{
    if (recording_) {
        Access r = a;
        // Starts at 1 because `a` itself is not a repeat: from 1000, with step 50 and n 3, the
        // loads are at 1050, 1100 and 1150.
        for (uint64_t i = 1; i <= n; ++i) {
            r.t_ps = a.t_ps + i * step;
            accesses_.push_back(r);
        }
    }
    if (trace_->on())
        trace_->repeat_load(a, n, step);
}

bool Bus::locate(const volatile void *addr, unsigned bytes, uint32_t &offset)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(addr) - reinterpret_cast<uintptr_t>(window_);
    if (a >= window_size) {
        report_.violation(now(), "board.outside-window", [&] {
            return text_format("register access at %p, outside the register window",
                               const_cast<const void *>(addr));
        });
        return false;
    }
    // Set before the alignment check, so an unaligned access is still recorded at its real offset.
    offset = static_cast<uint32_t>(a);
    return aligned(offset, bytes);
}

bool Bus::aligned(uint32_t offset, unsigned bytes)
{
    if ((offset & (bytes - 1)) == 0)
        return true;
    report_.violation(now(), "board.unaligned", [&] {
        return text_format("unaligned %u-byte access at window offset 0x%X", bytes, offset);
    });
    return false;
}

// One unsigned comparison covers both ends of a block, as an offset below the base wraps to a
// large number. Where blocks overlap, the search takes the one attached first.
const Bus::Block *Bus::block_of(uint32_t offset)
{
    // Runs of accesses mostly stay in one block.
    if (last_block_ && offset - last_block_->base < last_block_->size)
        return last_block_;
    for (const Block &b : blocks_) {
        if (offset - b.base < b.size)
            return last_block_ = &b;
    }
    return nullptr;
}

uint32_t Bus::dispatch_load(uint32_t offset, unsigned bytes)
{
    // Set before the device runs, because unmodelled() names this offset when the device calls it.
    in_progress_ = offset;
    if (const Block *b = block_of(offset))
        return b->device->load(offset - b->base, bytes);
    unmodelled("no modelled block");
    return 0;
}

void Bus::dispatch_store(uint32_t offset, unsigned bytes, uint32_t value)
{
    in_progress_ = offset;
    if (const Block *b = block_of(offset))
        b->device->store(offset - b->base, bytes, value);
    else
        unmodelled("no modelled block");
}

// An access at an address of the program's that has no kept route: it takes
// the window's checks, which report what is wrong with it.
uint32_t Bus::load_unrouted(const volatile void *addr, unsigned bytes)
{
    // Even an access that fails its checks costs its time and is counted; a load then yields 0.
    before(unrouted_);
    uint32_t offset = 0, value = 0;
    if (locate(addr, bytes, offset))
        value = dispatch_load(offset, bytes);
    after({now(), offset, static_cast<uint8_t>(bytes), false, value});
    return value;
}

void Bus::store_unrouted(volatile void *addr, unsigned bytes, uint32_t value)
{
    uint32_t offset = 0;
    before(unrouted_);
    // This path never asks the device whether the store was still, so it has to count as a change.
    forget_still();
    if (locate(addr, bytes, offset))
        dispatch_store(offset, bytes, value);
    after({now(), offset, static_cast<uint8_t>(bytes), true, value});
}

bool Bus::inside(uint32_t offset, unsigned bytes)
{
    // Subtracting avoids the overflow of offset + bytes: at 0x7FFFFFE two bytes remain, so a
    // 4-byte access is outside.
    if (offset < window_size && bytes <= window_size - offset)
        return aligned(offset, bytes);
    report_.violation(now(), "board.outside-window", [&] {
        return text_format(
            "register access at window offset 0x%X, outside the 0x%X-byte register window", offset,
            window_size);
    });
    return false;
}

uint32_t Bus::load_at_unrouted(uint32_t offset, unsigned bytes)
{
    before(unrouted_);
    uint32_t value = 0;
    if (inside(offset, bytes))
        value = dispatch_load(offset, bytes);
    // The offset is recorded as asked for, even outside the window, whereas load_unrouted leaves
    // it 0 there.
    after({now(), offset, static_cast<uint8_t>(bytes), false, value});
    return value;
}

void Bus::store_at_unrouted(uint32_t offset, unsigned bytes, uint32_t value)
{
    before(unrouted_);
    forget_still();
    if (inside(offset, bytes))
        dispatch_store(offset, bytes, value);
    after({now(), offset, static_cast<uint8_t>(bytes), true, value});
}

void Bus::unmodelled(const char *what)
{
    report_.violation(now(), "board.unmodelled", [&] {
        return text_format("access to window offset 0x%05X (%s): the board does not model it, so "
                           "what it does on the SoC is unknown",
                           in_progress_, what);
    });
}

} // namespace sim
