// What an instruction of the board's CPU costs on the virtual clock: the one
// place the cost model lives. Today every instruction costs the same, its
// cycles per instruction at the CPU's clock, rounded to the picosecond so
// that a loop's passes are equally long (the poll fast-forward relies on
// it). A finer model (cycles per load and store, per taken branch) changes
// ps() and what the host counts for it, nothing else.
#pragma once

#include <cmath>
#include <cstdint>

namespace sim {

struct CostModel {
    double mhz = 0; // 0: instructions take no time (not modelled)
    double cpi = 1;
    uint64_t insn_ps = 0; // one instruction

    static CostModel at(double mhz, double cpi)
    {
        CostModel m;
        m.mhz = mhz;
        m.cpi = cpi;
        m.insn_ps = uint64_t(std::llround(cpi * 1e6 / mhz));
        return m;
    }
    bool on() const { return insn_ps != 0; }
    // n instructions retired, one after another.
    uint64_t ps(uint64_t n) const { return n * insn_ps; }
    // Instructions that fit strictly before d has passed, plus one: the
    // first count whose time reaches d.
    uint64_t reaching(uint64_t d) const { return (d + insn_ps - 1) / insn_ps; }
};

} // namespace sim
