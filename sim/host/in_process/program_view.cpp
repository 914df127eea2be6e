#include "host/in_process/program_view.h"

#include "xhal.h"

namespace sim {

namespace {
class InProcessView final : public ProgramView {
  public:
    bool status_loop_is_silent() const override { return xhspi.wait_cb == nullptr; }
};
const InProcessView view;
} // namespace

const ProgramView &in_process_program_view() { return view; }

} // namespace sim
