#include "host/in_process/program_view.h"

#include "soc/soc_map.h"
#include "soc/ssi_regs.h"
#include "xhal.h"

namespace sim {

namespace {
class InProcessView final : public ProgramView {
  public:
    // The SPI driver polls the SSI's status and, between two reads, calls
    // nothing but its handle's wait callback.
    bool poll_loop_is_silent(uint32_t window_offset) const override
    {
        return window_offset == soc::ssi_base + ssi_reg::status && xhspi.wait_cb == nullptr;
    }
};
const InProcessView view;
} // namespace

const ProgramView &in_process_program_view() { return view; }

} // namespace sim
