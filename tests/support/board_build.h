// The mipsel build whose binaries the board-binary tests run:
// QUARNEL_BOARD_BUILD in the environment, else the one configured
// (QUARNEL_BOARD_BUILD_DIR, a definition of the test executables that run
// board binaries).
#pragma once

#include <cstdlib>
#include <filesystem>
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

// Why the board binary at `path` cannot run here, or "" when it can;
// `unicorn`: quarnel-sim runs board binaries (QUARNEL_BOARD_BINARY_HOST).
inline std::string board_binary_missing(bool unicorn, const std::string &path)
{
    if (!unicorn)
        return "quarnel-sim was built without Unicorn (libunicorn-dev)";
    if (!std::filesystem::exists(path))
        return "no board build at " + board_build() +
               " (scripts/build.sh --target, or set QUARNEL_BOARD_BUILD)";
    return "";
}

} // namespace qtest

// Skips the calling test, saying why, when the board binary at `path`
// cannot run here.
#define QTEST_NEED_BOARD_BINARY(path)                                                              \
    do {                                                                                           \
        if (const std::string why_ = qtest::board_binary_missing(QUARNEL_BOARD_BINARY_HOST, path); \
            !why_.empty())                                                                         \
            GTEST_SKIP() << why_;                                                                  \
    } while (0)
