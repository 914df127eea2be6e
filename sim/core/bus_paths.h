// The bus's access paths, inline: the seam's loads and stores, and the
// emulated host's, by a kept route. Included by bus.h only.
#pragma once

namespace sim {

inline uint32_t Bus::load(const volatile void *addr, unsigned bytes)
{
    if (const Route *r = route(window_offset(addr), bytes)) [[likely]]
        return load_routed(*r, bytes);
    return load_unrouted(addr, bytes);
}

inline uint32_t Bus::load_at(uint32_t offset, unsigned bytes)
{
    if (const Route *r = route(offset, bytes)) [[likely]]
        return load_routed(*r, bytes);
    return load_at_unrouted(offset, bytes);
}

// A store its device called still, when nothing else is due: no lane to
// hand over, no other thread falling due, nothing recording or watching.
// Its whole cost is its time and two counts.
inline bool Bus::store_quietly(uintptr_t offset, unsigned bytes, uint32_t value)
{
    const Route &r = routes_[route_slot(offset)];
    const uint64_t t = clock_.now() + access_ps_;
    // The lane's register first: its stores that come here open the lane.
    if (offset == lane_offset_ || r.offset != offset || r.bytes != bytes ||
        r.still_epoch != still_epoch_ || r.still_value != value || !plain_unwatched_ ||
        lane_.next != lane_.values || t >= clock_.next_other_wake() || t >= quiet_until_ ||
        clock_.self() < 0 || stop_->load(std::memory_order_relaxed))
        return false;
    lane_.end = lane_.limit = lane_.values;
    clock_.pass_in_turn(access_ps_);
    ++stores_;
    ++untold_;
    return true;
}

inline void Bus::store_at(uint32_t offset, unsigned bytes, uint32_t value)
{
    if (store_quietly(offset, bytes, value))
        return;
    if (const Route *r = route(offset, bytes)) [[likely]]
        return store_routed(*r, bytes, value);
    store_at_unrouted(offset, bytes, value);
}

inline void Bus::store_one(volatile void *addr, unsigned bytes, uint32_t value)
{
    const uintptr_t offset = window_offset(addr);
    if (const Route *r = route(offset, bytes)) [[likely]]
        store_routed(*r, bytes, value);
    else
        store_unrouted(addr, bytes, value);
    // A store to the lane's register may be the first of a run.
    if (offset == lane_offset_) [[unlikely]]
        open_lane();
}

inline void Bus::after(const Access &a)
{
    if (a.store)
        ++stores_;
    if (!plain_)
        record(a);
    if (observer_)
        observer_->after_access(a);
}

inline void Bus::before(const Route &r)
{
    settle();
    if (clock_.self() < 0) [[unlikely]]
        foreign_thread();
    clock_.elapse(access_ps_);
    if (r.self_timed && clock_.now() < quiet_until_ && !watched_ &&
        !stop_->load(std::memory_order_relaxed)) [[likely]]
        return;
    if (observer_)
        observer_->before_access(r.self_contained);
}

inline uint32_t Bus::load_routed(const Route &r, unsigned bytes)
{
    before(r);
    in_progress_ = r.offset;
    const uint32_t value = r.device->load(r.device_offset, bytes);
    // Nothing but the poll watch looks after a load that is no status.
    if (plain_ && !r.status) [[likely]] {
        ++untold_;
        return value;
    }
    after({now(), r.offset, static_cast<uint8_t>(bytes), false, value, r.status});
    return value;
}

// Before a store: as before(r), and a store its device called still is
// self-timed too (it has nothing to bring up to time). True: it is still.
inline bool Bus::before_store(const Route &r, uint32_t value)
{
    settle();
    if (clock_.self() < 0) [[unlikely]]
        foreign_thread();
    clock_.elapse(access_ps_);
    const bool still = r.still_epoch == still_epoch_ && r.still_value == value;
    if ((still || r.self_timed) && clock_.now() < quiet_until_ && !watched_ &&
        !stop_->load(std::memory_order_relaxed)) [[likely]]
        return still;
    if (observer_)
        observer_->before_access(r.self_contained);
    // The observer may have turned a fault on.
    return r.still_epoch == still_epoch_ && r.still_value == value;
}

inline void Bus::store_routed(const Route &r, unsigned bytes, uint32_t value)
{
    // A write-back of what the register holds, once its device has said so.
    if (!before_store(r, value))
        store_device(r, bytes, value);
    if (plain_) [[likely]] {
        ++stores_;
        ++untold_;
        return;
    }
    after({now(), r.offset, static_cast<uint8_t>(bytes), true, value});
}
} // namespace sim
