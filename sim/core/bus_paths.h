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

inline void Bus::store_at(uint32_t offset, unsigned bytes, uint32_t value)
{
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

inline void Bus::store_routed(const Route &r, unsigned bytes, uint32_t value)
{
    before(r);
    // A write-back of what the register holds, once its device has said so.
    if (r.still_epoch != still_epoch_ || r.still_value != value) {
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
    if (plain_) [[likely]] {
        ++stores_;
        ++untold_;
        return;
    }
    after({now(), r.offset, static_cast<uint8_t>(bytes), true, value});
}
} // namespace sim
