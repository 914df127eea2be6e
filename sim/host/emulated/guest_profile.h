// Where the board's CPU time went (--profile): each thread's blocks counted
// at their entry while the clock is within the profile's span, then summed
// per function of the binary's symbols (per 4 KiB of addresses when it has
// none). Passes of a poll loop the board skipped count as the blocks of the
// pass the thread ran last, as if it had run them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/emulated/elf_image.h"

namespace sim {

// One line of the profile: instructions of one function on one thread.
struct ProfileRow {
    std::string thread; // "main", or "thread-<tid>"
    int clock_id = -1;  // its lockstep thread
    std::string function;
    uint64_t instructions = 0;
};

class GuestProfile {
  public:
    GuestProfile(uint64_t from_ps, uint64_t to_ps) : from_(from_ps), to_(to_ps) {}

    // Per thread: its counts and the blocks of its loop's pass under way.
    class Table {
      public:
        void count(uint32_t block, uint32_t size, uint64_t n);
        // The blocks entered since the thread's last register access, each
        // `offset` instructions after it.
        void trail(uint32_t block, uint32_t size, uint64_t offset)
        {
            if (trail_n_ < trail_cap)
                trail_[trail_n_] = {block, size, offset};
            ++trail_n_;
        }
        void clear_trail() { trail_n_ = 0; }
        // The trail as n more passes of it would enter it, the first from
        // first_ps on and each `step` after the one before, as far as they
        // lie in the profile's span.
        void repeat_trail(const GuestProfile &p, uint64_t n, uint64_t first_ps, uint64_t step,
                          uint64_t insn_ps);
        struct Entry {
            uint32_t block = 0, size = 0;
            uint64_t count = 0;
        };
        const std::vector<Entry> &entries() const { return slots_; }

      private:
        static constexpr unsigned trail_cap = 64;
        std::vector<Entry> slots_ = std::vector<Entry>(1024);
        size_t used_ = 0;
        Entry trail_[trail_cap];
        unsigned trail_n_ = 0;
        void grow();
    };

    bool in_span(uint64_t t_ps) const { return t_ps >= from_ && t_ps < to_; }
    // Of n passes, the first at first_ps and each `step` after it, those in
    // the span.
    uint64_t passes_in_span(uint64_t n, uint64_t first_ps, uint64_t step) const;
    Table &table(int tid, int clock_id);

    // The lines, most instructions first; `stripped` says they are address
    // ranges.
    std::vector<ProfileRow> rows(const ElfImage &image, bool &stripped) const;

  private:
    uint64_t from_, to_;
    struct Owner {
        int tid, clock_id;
        Table *table;
    };
    std::vector<Owner> tables_;
    std::vector<std::unique_ptr<Table>> owned_;
};

} // namespace sim
