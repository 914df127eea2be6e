// Without the Unicorn CPU emulator the board cannot run a board binary.
#include "host/emulated/board_binary.h"

#include <cstdlib>

namespace sim {

// Empty, but it has to be complete here: the unique_ptr's destructor deletes an Impl.
struct BoardBinary::Impl {};

bool BoardBinary::built_in() { return false; }
BoardBinary::BoardBinary() = default;
BoardBinary::~BoardBinary() = default;

bool BoardBinary::load(const std::string &, std::string &why, int &status)
{
    // Fails whatever the path, with a status different from the 65 and 66 for a file that is
    // unusable or unreadable.
    why = "--board-binary is not built in (install libunicorn-dev and rebuild)";
    status = 69;
    return false;
}

bool BoardBinary::has_symbols() const { return false; }
bool BoardBinary::has_flush_callback() const { return false; }
const ProgramView *BoardBinary::program_view() const { return nullptr; }
bool BoardBinary::listen_for_debugger(const std::string &, std::vector<uint32_t>, std::string &why)
{
    why = "--gdb needs --board-binary, which is not built in";
    return false;
}
// Declared never to return, so it aborts; none of the callbacks in Run is called.
void BoardBinary::run(Board &, Run) { std::abort(); }
void BoardBinary::run_ended(int) {}
std::string BoardBinary::syscall_summary() const { return ""; }
std::vector<ProfileRow> BoardBinary::profile(bool &stripped) const
{
    // Set even with no rows, so the caller's flag has a definite value.
    stripped = false;
    return {};
}

} // namespace sim
