/*
 * Tallies how often each thread enters each code block and turns the tallies into instructions per
 * function. table() gives a thread its own hash table, which count() fills block by block. For
 * loop passes that were skipped, repeat_trail() replays the blocks recorded by trail() through
 * count(), keeping the entries that passes_in_span() places in the span. rows() then merges the
 * tables into sorted lines.
 */
#include "host/emulated/guest_profile.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "host/emulated/guest_thread.h"

namespace sim {

void GuestProfile::Table::grow()
{
    std::vector<Entry> old = std::move(slots_);
    slots_.assign(old.size() * 2, Entry{});
    used_ = 0;
    for (const Entry &e : old) {
        if (e.count)
            count(e.block, e.size, e.count);
    }
}

// Linear probing from the hashed slot. A count of 0 marks a slot as free, so n must not be 0.
void GuestProfile::Table::count(uint32_t block, uint32_t size, uint64_t n)
{
    const size_t mask = slots_.size() - 1;
    for (size_t i = (block >> 2) * 2654435761u & mask;; i = (i + 1) & mask) {
        Entry &e = slots_[i];
        if (e.count && e.block == block && e.size == size) {
            e.count += n;
            return;
        }
        if (!e.count) {
            e = {block, size, n};
            // At most half the slots stay filled, so a probe always meets a free one: the 513th
            // entry in 1024 slots doubles the table. grow() replaces slots_ and leaves e dangling.
            if (++used_ * 2 > slots_.size())
                grow();
            return;
        }
    }
}

void GuestProfile::Table::repeat_trail(const GuestProfile &p, uint64_t n, uint64_t first_ps,
                                       uint64_t step, uint64_t insn_ps)
{
    // A pass longer than the trail keeps: its blocks as far as kept. The
    // trail's count field holds each block's offset in the pass.
    for (unsigned i = 0; i < std::min(trail_n_, trail_cap); ++i) {
        const uint64_t k = p.passes_in_span(n, first_ps + trail_[i].count * insn_ps, step);
        if (k)
            count(trail_[i].block, trail_[i].size, k);
    }
}

uint64_t GuestProfile::passes_in_span(uint64_t n, uint64_t first_ps, uint64_t step) const
{
    // Pass k (0-based) starts at first_ps + k * step.
    auto before = [&](uint64_t t) -> uint64_t {
        // A pass starting exactly at t is not before it. With first_ps 100, step 30, n 10 and a
        // span of 150 to 220, before() gives 2 and 4, so 2 passes count (160 and 190).
        if (t <= first_ps)
            return 0;
        return std::min(n, step ? (t - first_ps + step - 1) / step : n);
    };
    const uint64_t a = before(from_), b = before(to_);
    return b > a ? b - a : 0;
}

GuestProfile::Table &GuestProfile::table(int tid, int clock_id)
{
    for (const Owner &o : tables_) {
        if (o.tid == tid)
            return *o.table;
    }
    // Tables live on the heap so that pointers to them stay valid when either vector reallocates.
    owned_.push_back(std::make_unique<Table>());
    tables_.push_back({tid, clock_id, owned_.back().get()});
    return *owned_.back();
}

std::vector<ProfileRow> GuestProfile::rows(const ElfImage &image, bool &stripped) const
{
    stripped = image.functions.empty();
    std::map<std::pair<int, std::string>, uint64_t> sums;
    for (const Owner &o : tables_) {
        for (const Table::Entry &e : o.table->entries()) {
            if (!e.count)
                continue;
            std::string f = stripped ? std::string() : image.function_at(e.block);
            if (f.empty()) {
                char range[40];
                const uint32_t page = e.block & ~0xFFFu;
                std::snprintf(range, sizeof range, "0x%08X-0x%08X", page, page + 0xFFF);
                f = range;
            }
            // A block of 20 bytes entered 3 times adds 15 instructions.
            sums[{o.clock_id, f}] += e.count * (e.size / 4);
        }
    }
    std::vector<ProfileRow> out;
    for (const auto &[key, n] : sums) {
        int tid = 0;
        for (const Owner &o : tables_)
            tid = o.clock_id == key.first ? o.tid : tid;
        const std::string thread = tid == guest_pid ? "main" : "thread-" + std::to_string(tid);
        out.push_back({thread, key.first, key.second, n});
    }
    // Lines with equal counts keep the map's order: by clock_id, then by function.
    std::stable_sort(out.begin(), out.end(), [](const ProfileRow &a, const ProfileRow &b) {
        return a.instructions > b.instructions;
    });
    return out;
}

} // namespace sim
