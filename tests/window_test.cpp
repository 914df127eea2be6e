// quarnel-sim --window on an X display (ctest runs this under xvfb-run): a
// screenshot of the screen holds the glass's picture, at the window's scale.
//
// The self-test runs at the board's pace; each of its pauses holds one
// picture on the glass for half a second or more. The same pictures, from a
// run on the virtual clock alone, are what the screenshots are searched for.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/picture.h"
#include "support/process.h"
#include "support/temp_dir.h"

extern char **environ;

namespace {

using qtest::load_png;
using qtest::Picture;

constexpr int scale = 2; // the window shows each glass pixel as 2 x 2

// A picture only a working window shows: not a dark glass or a plain fill,
// which an empty window or the screen's background could pass for.
bool distinctive(const Picture &p)
{
    for (size_t i = 3; i < p.rgb.size(); ++i) {
        if (p.rgb[i] != p.rgb[i % 3])
            return true;
    }
    return false;
}

// Whether the screen holds `glass` scaled up, anywhere.
bool shows(const Picture &screen, const Picture &glass)
{
    const int w = glass.w * scale, h = glass.h * scale;
    auto same = [&](int ox, int oy, int gx, int gy) {
        const unsigned char *s = screen.at(ox + gx * scale, oy + gy * scale), *g = glass.at(gx, gy);
        return s[0] == g[0] && s[1] == g[1] && s[2] == g[2];
    };
    for (int oy = 0; oy + h <= screen.h; ++oy) {
        for (int ox = 0; ox + w <= screen.w; ++ox) {
            if (!same(ox, oy, 0, 0) || !same(ox, oy, glass.w / 2, glass.h / 2) ||
                !same(ox, oy, glass.w - 1, glass.h - 1))
                continue;
            bool all = true;
            for (int y = 0; y < h && all; ++y)
                for (int x = 0; x < w && all; ++x) {
                    const unsigned char *s = screen.at(ox + x, oy + y),
                                        *g = glass.at(x / scale, y / scale);
                    all = s[0] == g[0] && s[1] == g[1] && s[2] == g[2];
                }
            if (all)
                return true;
        }
    }
    return false;
}

TEST(Window, ScreenshotShowsTheGlass)
{
    if (!QUARNEL_SIM_WINDOW)
        GTEST_SKIP() << "quarnel-sim was built without SDL2 (Debian libsdl2-dev): no --window";
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no X display: install xvfb, whose xvfb-run ctest runs this test under";
    const std::string import = qtest::find_program("import");
    if (import.empty())
        GTEST_SKIP() << "no screenshot tool: install imagemagick (import)";

    qtest::TempDir dir;
    ASSERT_EQ(qtest::run_command(
                  {QUARNEL_SIM, "--selftest", "--png-every", "100", "--png-dir", dir / "glass"})
                  .status,
              0);
    std::set<Picture> wanted;
    if (DIR *d = opendir((dir / "glass").c_str())) {
        while (const dirent *e = readdir(d)) {
            if (e->d_name[0] != '.') {
                Picture p = load_png(dir / "glass/" + e->d_name);
                if (distinctive(p))
                    wanted.insert(std::move(p));
            }
        }
        closedir(d);
    }
    ASSERT_GE(wanted.size(), 3u) << "the self-test shows several pictures";

    // The self-test at the board's pace in a window; screenshots until one
    // shows a picture of the glass or the run is over.
    const std::string log = dir / "window.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args = {QUARNEL_SIM, "--selftest", "--window", "--realtime"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    bool found = false, running = true;
    int shots = 0, status = 0;
    while (!found && running) {
        running = waitpid(pid, &status, WNOHANG) == 0;
        const std::string shot = dir / "screen.png";
        if (qtest::run_command({import, "-window", "root", shot}).status != 0)
            continue;
        ++shots;
        const Picture screen = load_png(shot);
        for (const Picture &p : wanted)
            found = found || shows(screen, p);
    }
    if (running) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(found) << shots
                       << " screenshots, none with a picture of the glass; quarnel-sim said:\n"
                       << qtest::run_command({"/bin/cat", log}).out;
}

} // namespace
