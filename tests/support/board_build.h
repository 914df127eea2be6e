// The mipsel build whose binaries the board-binary tests run:
// QUARNEL_BOARD_BUILD in the environment, else the one configured
// (QUARNEL_BOARD_BUILD_DIR, a definition of the test executables that run
// board binaries).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace qtest {

inline std::string board_build()
{
    const char *env = std::getenv("QUARNEL_BOARD_BUILD");
    return env && *env ? env : QUARNEL_BOARD_BUILD_DIR;
}

// The graphics core the board build holds, as it wrote it at configure time
// ("" when it did not).
inline std::string board_core()
{
    std::ifstream in(board_build() + "/gfx-core.txt");
    std::string core;
    in >> core;
    return core;
}

} // namespace qtest
