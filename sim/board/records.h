// The board's recordings hub: what it keeps of a run when asked (every
// register access and wire byte), and the probes that watch the panel's
// wires from outside the models. Counters are always kept elsewhere;
// recording costs only when it is on.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bus.h"

namespace sim {

class Panel;
class Ssi;

// One byte as it left the SSI, with the D/C level the panel sampled.
struct WireByte {
    uint64_t t_ps;
    uint8_t value;
    bool dc;
};

// Watches the panel's wires as a logic analyser would: every byte, every
// change of a port B pin, of the SSI's chip-select output and of the
// panel's TE output, in time order of the events except that a byte comes
// when its last bit has left.
class WireProbe {
  public:
    // A byte on the wire from first_bit_ps to last_bit_ps, with the D/C level.
    virtual void byte(uint8_t value, bool dc, uint64_t first_bit_ps, uint64_t last_bit_ps) = 0;
    virtual void pin(uint32_t pin, bool level, uint64_t t_ps) = 0;
    virtual void chip_select(bool active, uint64_t t_ps) = 0;
    // TE went to level at t_ps; until_ps is when it changes next if the
    // panel is sent nothing meanwhile.
    virtual void te(bool level, uint64_t t_ps, uint64_t until_ps)
    {
        (void)level, (void)t_ps, (void)until_ps;
    }

  protected:
    ~WireProbe() = default;
};

class BoardRecords {
  public:
    BoardRecords(Bus &bus, Ssi &ssi, const Panel &panel) : bus_(bus), ssi_(ssi), panel_(panel) {}

    bool recording() const { return recording_; }
    void set_recording(bool on);
    // What was kept, with the bus's queued stores handed over first.
    const std::vector<Access> &accesses()
    {
        bus_.settle();
        return bus_.accesses();
    }
    const std::vector<WireByte> &wire();
    void clear();

    // Probes see the wires from now on.
    void add_probe(WireProbe &probe)
    {
        probes_.push_back(&probe);
        bus_.watch_every_access();
    }
    bool probed() const { return !probes_.empty(); }

    // What the wiring tells the hub.
    void wire_byte(uint64_t t_ps, uint8_t value, bool dc, uint64_t bit_ps);
    void wire_run(const uint8_t *bytes, size_t n, bool dc, uint64_t first_t, uint64_t byte_ps);
    void pin(uint32_t pin, bool level, uint64_t t_ps);
    void chip_select(bool active, uint64_t t_ps);
    // The TE output's edges up to t: they come from the scan-out's
    // arithmetic, told before any other event at t and at the end.
    void te_until(uint64_t t_ps)
    {
        if (!probes_.empty())
            te_edges(t_ps);
    }

  private:
    void te_edges(uint64_t t_ps);

    Bus &bus_;
    Ssi &ssi_;
    const Panel &panel_;
    bool te_ = false;         // the TE level the probes were last told
    uint64_t te_checked_ = 0; // edges up to here are told
    bool recording_ = false;
    std::vector<WireByte> wire_;
    std::vector<WireProbe *> probes_;
};

} // namespace sim
