// The configure's advice "install libsdl2-dev" works as written: a build
// configured while SDL2 was missing notes the package, the scripts'
// check (scripts/packages-appeared.sh) names it once it is installed, and
// the configure they then run turns the live window on. SDL2 is hidden
// from the first configure by a private mount namespace.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

std::string cache_of(const std::string &build)
{
    std::ifstream in(build + "/CMakeCache.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A cache entry's value; "?" when it is not there.
std::string entry(const std::string &cache, const std::string &name)
{
    const std::string head = "\n" + name + ":";
    const auto at = cache.find(head);
    if (at == std::string::npos)
        return "?";
    const auto value = cache.find('=', at) + 1;
    return cache.substr(value, cache.find('\n', value) - value);
}

// The folder of SDL2's CMake package as Debian's libsdl2-dev installs it.
std::string sdl2_config_dir()
{
    const qtest::Outcome listed = qtest::run_command({"/usr/bin/dpkg", "-L", "libsdl2-dev"});
    for (const std::string &l : qtest::lines_of(listed.out)) {
        const std::string file = "/sdl2-config.cmake";
        if (l.size() > file.size() && l.compare(l.size() - file.size(), file.size(), file) == 0)
            return l.substr(0, l.size() - file.size());
    }
    return "";
}

TEST(Reconfigure, AnOptionalPackageInstalledSinceTurnsItsPartOn)
{
    const std::string sdl2 = sdl2_config_dir();
    if (sdl2.empty())
        GTEST_SKIP() << "libsdl2-dev is not installed (Debian's dpkg does not list it)";
    const std::string cmake = qtest::find_program("cmake"),
                      unshare = qtest::find_program("unshare");
    if (unshare.empty())
        GTEST_SKIP() << "no unshare (util-linux) to hide SDL2 from a configure";
    qtest::TempDir tmp;
    const std::string build = tmp / "build", empty = tmp / "empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);

    // The first configure sees no SDL2.
    const qtest::Outcome hidden = qtest::run_command(
        {unshare, "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
         "mount --bind \"$1\" \"$2\" || exit 90; exec \"$3\" -S \"$4\" -B \"$5\"", "sh", empty,
         sdl2, cmake, QUARNEL_SOURCE_DIR, build});
    if (hidden.status == 90 || (hidden.status != 0 && cache_of(build).empty()))
        GTEST_SKIP() << "cannot hide SDL2 in a private mount namespace here: " << hidden.err;
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_NE(hidden.out.find("no SDL2, no live window (install libsdl2-dev)"), std::string::npos)
        << hidden.out;
    std::string cache = cache_of(build);
    EXPECT_EQ(entry(cache, "QUARNEL_SIM_HAS_WINDOW"), "0");
    EXPECT_NE(entry(cache, "QUARNEL_MISSING_PACKAGES").find("libsdl2-dev"), std::string::npos);

    // Installed, as it is outside the namespace: the check names it.
    const std::string check = QUARNEL_SOURCE_DIR "/scripts/packages-appeared.sh";
    const qtest::Outcome appeared = qtest::run_command({check, build});
    EXPECT_EQ(appeared.status, 0);
    EXPECT_NE(appeared.out.find("libsdl2-dev"), std::string::npos) << appeared.out;

    // Configured again, as the scripts then do, the build has the window.
    const qtest::Outcome again = qtest::run_command({cmake, "-S", QUARNEL_SOURCE_DIR, "-B", build});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("quarnel-sim: live window with SDL2"), std::string::npos) << again.out;
    cache = cache_of(build);
    EXPECT_EQ(entry(cache, "QUARNEL_SIM_HAS_WINDOW"), "1");
    EXPECT_EQ(entry(cache, "QUARNEL_MISSING_PACKAGES").find("libsdl2-dev"), std::string::npos);
    EXPECT_NE(qtest::run_command({check, build}).status, 0) << "nothing more to configure for";

    // No configure at all: nothing to configure for.
    EXPECT_NE(qtest::run_command({check, tmp / "none"}).status, 0);
}

} // namespace
