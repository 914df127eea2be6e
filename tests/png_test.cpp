// Pictures reach their file whole or not at all, and a failed write says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "show/png.h"
#include "support/picture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a directory and a noise image of its own. gtest builds a new fixture object per
// test, so files left by one test don't show up in another's names().
class PngFile : public testing::Test {
  protected:
    void SetUp() override
    {
        // Noise does not compress: the file is about as large as the pixels.
        image_.resize(64, 48);
        // A fixed seed makes the same picture on every run.
        uint32_t x = 12345;
        for (uint8_t &b : image_.rgb) {
            x = x * 1103515245u + 12345u;
            // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very
            // few steps.
            b = uint8_t(x >> 16);
        }
    }

    std::string path(const char *name) const { return dir_ / name; }
    // Directory order is unspecified, so compare the result directly only when at most one entry
    // is expected, as the tests here do.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(dir_.path()))
            out.push_back(e.path().filename());
        return out;
    }
    static std::string slurp(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The file decodes to exactly the image.
    void expect_picture(const std::string &file)
    {
        const qtest::Picture got = qtest::load_png(file);
        // The sizes must match before std::equal runs, since it reads as many bytes from got as
        // the image has. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(got.w, image_.width) << "a PNG of the image's size";
        ASSERT_EQ(got.h, image_.height);
        EXPECT_TRUE(std::equal(image_.rgb.begin(), image_.rgb.end(), got.rgb.begin()));
    }

    qtest::TempDir dir_;
    sim::Image image_;
};

TEST_F(PngFile, NewAndReplacedFilesHoldThePictureAndNothingElseIsLeft)
{
    const std::string p = path("glass.png");
    ASSERT_TRUE(sim::write_png(p, image_));
    expect_picture(p);
    chmod(p.c_str(), 0640);
    // Changes one byte so the second picture differs from the first; a write that did nothing
    // would then be noticed.
    image_.rgb[0] ^= 0xFF;
    ASSERT_TRUE(sim::write_png(p, image_));
    expect_picture(p);
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
    EXPECT_EQ(names(), std::vector<std::string>{"glass.png"});
}

TEST_F(PngFile, AFileSizeLimitFailsTheWriteAndKeepsTheOldPicture)
{
    const std::string p = path("glass.png");
    {
        std::ofstream(p) << "the old picture";
    }
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ kills the process at the limit. Ignored, it lets the write fail with
    // EFBIG instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so the saved one can be restored without privileges. 1024 bytes
    // is well below the size of the noise picture.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    errno = 0;
    const bool ok = sim::write_png(p, image_);
    // Kept at once, because the calls that restore the limit and the handler may change errno.
    // They run before the checks so that gtest's own output isn't limited.
    const int err = errno;
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(slurp(p), "the old picture");
    EXPECT_EQ(names(), std::vector<std::string>{"glass.png"}) << "no temporary file left";
}

TEST_F(PngFile, APipeIsWrittenInPlace)
{
    const std::string p = path("pipe");
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    // Opening a pipe for writing waits for a reader, so one is opened first, without blocking.
    // Nothing is read until write_png returns, so the whole picture must fit in the pipe's buffer.
    const int reader = open(p.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(sim::write_png(p, image_));
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;)
        got.append(buf, size_t(n));
    close(reader);
    const std::string copy = path("from-the-pipe.png");
    // The temporary stream closes at the end of this statement, so the copy is complete before it
    // is decoded.
    std::ofstream(copy, std::ios::binary) << got;
    expect_picture(copy);
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "still the pipe";
}

TEST_F(PngFile, ALinkKeepsPointingAtItsReplacedFile)
{
    const std::string file = path("real.png"), link = path("link.png");
    {
        std::ofstream(file) << "old";
    }
    // The relative target is resolved from the link's own directory, not the working directory.
    ASSERT_EQ(symlink("real.png", link.c_str()), 0);
    ASSERT_TRUE(sim::write_png(link, image_));
    // Renaming a new file over the link's path would have turned the link into a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    expect_picture(file);
}

TEST_F(PngFile, AMissingDirectoryIsAnError)
{
    errno = 0;
    EXPECT_FALSE(sim::write_png(path("no/such/dir.png"), image_));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(names().empty());
}

} // namespace
