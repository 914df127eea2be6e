// What a run's board is like: its clocks, what the OS refuses, the faults
// it plays and how closely it simulates.
#pragma once

#include <cstdint>
#include <vector>

#include "core/cost_model.h"
#include "core/faults.h"
#include "core/virtual_clock.h"

namespace sim {

struct BoardConfig {
    uint64_t spi_hz = 50000000;
    uint64_t access_ps = 40 * 1000;     // cost of one register access: 40 ns
    bool record = false;                // keep every access and wire byte
    bool deny_devmem = false;           // opening /dev/mem fails with EACCES
    bool fail_mmap = false;             // mapping it fails with fail_mmap_errno
    int fail_mmap_errno = 22;           // EINVAL; EPERM (1) from a strict /dev/mem
    bool fail_thread = false;           // starting a thread fails with EAGAIN
    bool realtime = false;              // sleeps also wait on the wall clock
    bool exact_polls = false;           // simulate every status poll, skip none
    int te_pin = -1;                    // port B pin wired to the panel's TE output; -1: none
    std::vector<ScheduledFault> faults; // board faults to play, each from its time on
    // A thread that polls a status while no byte leaves the wire for this
    // long is hung.
    uint64_t hang_after_ps = ps_per_s;
    // What an instruction costs; off: instructions take no time.
    CostModel cpu;
};

} // namespace sim
