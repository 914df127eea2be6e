// quarnel-sim --window on an X display (ctest runs this under xvfb-run): a
// screenshot of the screen holds the glass's picture, at the window's zoom.
// The tests act as a user and a window manager would: keys sent to the
// window, a resize, WM_DELETE_WINDOW to close it.
//
// The self-test runs at the board's pace; each of its pauses holds one
// picture on the glass for half a second or more. The same pictures, from a
// run on the virtual clock alone, are what the screenshots are searched for.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/picture.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

extern char **environ;

namespace {

using qtest::load_png;
using qtest::Picture;

// Where the screen holds `glass` at `zoom`, anywhere.
struct Found {
    bool found = false;
    int x = 0, y = 0;
};

Found find_glass(const Picture &screen, const Picture &glass, int zoom)
{
    const int w = glass.w * zoom, h = glass.h * zoom;
    auto same = [&](int ox, int oy, int x, int y) {
        const unsigned char *s = screen.at(ox + x, oy + y), *g = glass.at(x / zoom, y / zoom);
        return s[0] == g[0] && s[1] == g[1] && s[2] == g[2];
    };
    for (int oy = 0; oy + h <= screen.h; ++oy) {
        for (int ox = 0; ox + w <= screen.w; ++ox) {
            if (!same(ox, oy, 0, 0) || !same(ox, oy, w / 2, h / 2) || !same(ox, oy, w - 1, h - 1))
                continue;
            bool all = true;
            for (int y = 0; y < h && all; ++y)
                for (int x = 0; x < w && all; ++x)
                    all = same(ox, oy, x, y);
            if (all)
                return {true, ox, oy};
        }
    }
    return {};
}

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

// The simulated time a title "quarnel-sim: t=1.234 s..." shows; -1 for another.
double title_seconds(const std::string &title)
{
    const std::string head = "quarnel-sim: t=";
    if (title.rfind(head, 0) != 0)
        return -1;
    return std::strtod(title.c_str() + head.size(), nullptr);
}

bool contains(const std::string &s, const std::string &part)
{
    return s.find(part) != std::string::npos;
}

// One connection for every test: an X server resets when its last client
// leaves, and a connection tried meanwhile fails.
qtest::XDisplay &x_display()
{
    static qtest::XDisplay x;
    return x;
}

class Window : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!QUARNEL_SIM_WINDOW)
            GTEST_SKIP() << "quarnel-sim was built without SDL2 (Debian libsdl2-dev): no --window";
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no X display: install xvfb, whose xvfb-run ctest runs this test under";
        import_ = qtest::find_program("import");
        if (import_.empty())
            GTEST_SKIP() << "no screenshot tool: install imagemagick (import)";
        if (!x_.ok())
            GTEST_SKIP() << "this build has no Xlib (Debian libx11-dev) to act on the window";
    }

    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // quarnel-sim with these arguments, its stdout and stderr into a log.
    void start(std::vector<std::string> args)
    {
        args.insert(args.begin(), QUARNEL_SIM);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log().c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    std::string log() const { return dir_ / "window.log"; }
    std::string said() const { return qtest::run_command({"/bin/cat", log()}).out; }
    bool running() { return pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0; }

    // Asks again every 50 ms until `done` holds, the run has ended or (a
    // guard, not a measure) two minutes have passed.
    bool until(const std::function<bool()> &done)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < give_up) {
            if (done())
                return true;
            if (!running()) {
                pid_ = -1;
                return done();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The run's window, once its title shows the simulated time.
    unsigned long window()
    {
        unsigned long w = 0;
        until([&] { return (w = x_.find_window("quarnel-sim: t=")) != 0; });
        return w;
    }

    std::string title(unsigned long w) { return x_.title(w); }

    Picture screenshot()
    {
        const std::string shot = dir_ / "screen.png";
        if (qtest::run_command({import_, "-window", "root", shot}).status != 0)
            return {};
        return load_png(shot);
    }

    // Screenshots until one shows `glass` at `zoom`.
    Found shown(const Picture &glass, int zoom)
    {
        Found f;
        until([&] { return (f = find_glass(screenshot(), glass, zoom)).found; });
        return f;
    }

    // The run's exit status once it has ended; -1 while it runs on.
    int ended()
    {
        if (pid_ > 0)
            until([] { return false; });
        if (pid_ > 0)
            return -1; // still running; TearDown ends it
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    qtest::TempDir dir_;
    qtest::XDisplay &x_ = x_display();
    std::string import_;
    pid_t pid_ = -1;
    int status_ = 0;
};

TEST_F(Window, ScreenshotShowsTheGlassAtTheBoardsPace)
{
    ASSERT_EQ(qtest::run_command(
                  {QUARNEL_SIM, "--selftest", "--png-every", "100", "--png-dir", dir_ / "glass"})
                  .status,
              0);
    std::set<Picture> wanted;
    if (DIR *d = opendir((dir_ / "glass").c_str())) {
        while (const dirent *e = readdir(d)) {
            if (e->d_name[0] != '.') {
                Picture p = load_png(dir_ / "glass/" + e->d_name);
                if (distinctive(p))
                    wanted.insert(std::move(p));
            }
        }
        closedir(d);
    }
    ASSERT_GE(wanted.size(), 3u) << "the self-test shows several pictures";

    // The self-test in a window, paced since --window paces; screenshots
    // until one shows a picture of the glass or the run is over.
    start({"--selftest", "--window", "--window-close"});
    int shots = 0;
    const bool found = until([&] {
        ++shots;
        const Picture screen = screenshot();
        for (const Picture &p : wanted) {
            if (find_glass(screen, p, 2).found)
                return true;
        }
        return false;
    });
    EXPECT_TRUE(found) << shots << " screenshots, none with a picture of the glass; quarnel-sim "
                       << "said:\n"
                       << said();
}

TEST_F(Window, StaysOpenAfterTheRunUntilClosed)
{
    start({"--seconds", "1", "--window", "--png", dir_ / "end.png", "m"});
    const unsigned long w = window();
    ASSERT_NE(w, 0u) << said();
    ASSERT_TRUE(until([&] { return contains(title(w), "run over"); })) << said();
    EXPECT_TRUE(running()) << "the run is over, its window is still open";
    // The summary is out, and the title shows the time it ended at.
    const std::string log = said();
    const auto summary = log.find("\nsim: t=");
    ASSERT_NE(summary, std::string::npos) << log;
    const double end_s = std::strtod(log.c_str() + summary + 8, nullptr);
    EXPECT_GE(end_s, 1);
    EXPECT_NEAR(title_seconds(title(w)), end_s, 0.0005) << title(w);
    EXPECT_TRUE(contains(log, "sim: the run is over; its window stays open until it is closed"))
        << log;
    // The window shows the last glass, the one --png wrote.
    const Picture end = load_png(dir_ / "end.png");
    ASSERT_TRUE(distinctive(end));
    EXPECT_TRUE(shown(end, 2).found) << "the last glass in the window";
    EXPECT_TRUE(running());

    x_.close(w);
    EXPECT_EQ(ended(), 0) << said();
}

TEST_F(Window, WindowCloseEndsItWithTheRun)
{
    start({"--seconds", "0.2", "--window", "--window-close", "m"});
    EXPECT_EQ(ended(), 0) << said();
    EXPECT_FALSE(contains(said(), "stays open")) << said();
}

TEST_F(Window, ZoomKeysAndResizingShowWholePixels)
{
    start({"--seconds", "1", "--window", "--png", dir_ / "end.png", "m"});
    const unsigned long w = window();
    ASSERT_NE(w, 0u) << said();
    ASSERT_TRUE(until([&] { return contains(title(w), "run over"); })) << said();
    const Picture end = load_png(dir_ / "end.png");
    ASSERT_TRUE(distinctive(end));
    // Each step, then the window's size and the zoom the glass shows at,
    // centred in the window.
    const struct {
        const char *key; // nullptr: resized to width x height
        int width, height, zoom;
    } steps[] = {
        {"1", 240, 320, 1},     {"KP_Add", 480, 640, 2}, {"minus", 240, 320, 1},
        {"2", 480, 640, 2},     {"minus", 240, 320, 1},  {"minus", 240, 320, 1}, // no zoom 0
        {nullptr, 700, 690, 2}, {nullptr, 250, 660, 1},  {"equal", 480, 640, 2},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.key ? s.key : "resize") + " -> " + std::to_string(s.width) +
                     "x" + std::to_string(s.height));
        if (s.key)
            x_.key(w, s.key);
        else
            x_.resize(w, s.width, s.height);
        int x = 0, y = 0, width = 0, height = 0;
        EXPECT_TRUE(until([&] {
            return x_.geometry(w, x, y, width, height) && width == s.width && height == s.height;
        }));
        const Found f = shown(end, s.zoom);
        ASSERT_TRUE(f.found) << "no glass at zoom " << s.zoom;
        EXPECT_EQ(f.x, x + (width - 240 * s.zoom) / 2);
        EXPECT_EQ(f.y, y + (height - 320 * s.zoom) / 2);
    }
    x_.key(w, "q");
    EXPECT_EQ(ended(), 0) << said();
}

TEST_F(Window, PauseHoldsTheVirtualClockAndTheGlass)
{
    start({"--seconds", "60", "--window", "s"});
    const unsigned long w = window();
    ASSERT_NE(w, 0u) << said();
    ASSERT_TRUE(until([&] { return title_seconds(title(w)) >= 0.5; })) << said();

    // Half a second held: at the board's pace the clock would move as much.
    x_.key(w, "space");
    ASSERT_TRUE(until([&] { return contains(title(w), "paused"); })) << title(w);
    const double paused_at = title_seconds(title(w));
    const Picture before = screenshot();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Picture after = screenshot();
    ASSERT_GT(before.w, 0) << "screenshots taken";
    EXPECT_EQ(title_seconds(title(w)), paused_at) << "the virtual clock waits";
    EXPECT_TRUE(before.rgb == after.rgb) << "the glass stands still";

    x_.key(w, "space");
    EXPECT_TRUE(until([&] { return title_seconds(title(w)) > paused_at; })) << title(w);
    EXPECT_FALSE(contains(title(w), "paused"));
    EXPECT_TRUE(until([&] { return screenshot().rgb != before.rgb; }))
        << "the stress test moves on";

    x_.close(w);
    EXPECT_EQ(ended(), 0) << said();
    EXPECT_TRUE(contains(said(), "sim: t=")) << "closed mid-run, with its summary";
}

} // namespace
