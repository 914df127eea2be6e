// Without the Unicorn CPU emulator the board cannot run a board binary.
#include "host/emulated/board_binary.h"

#include <cstdlib>

namespace sim {

struct BoardBinary::Impl {};

bool BoardBinary::built_in() { return false; }
BoardBinary::BoardBinary() = default;
BoardBinary::~BoardBinary() = default;

bool BoardBinary::load(const std::string &, std::string &why, int &status)
{
    why = "--board-binary is not built in (install libunicorn-dev and rebuild)";
    status = 69;
    return false;
}

bool BoardBinary::has_symbols() const { return false; }
const ProgramView *BoardBinary::program_view() const { return nullptr; }
void BoardBinary::run(Board &, Run) { std::abort(); }
std::string BoardBinary::syscall_summary() const { return ""; }

} // namespace sim
