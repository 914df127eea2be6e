/*
 * Encodes a picture as PNG in memory and delivers the bytes. write_png() encodes and hands over to
 * write_file_safely(), which picks the route: standard output, writing in place for an existing
 * target that is not a regular file, or a temporary file renamed over the target. Callers read the
 * cause of a failure from errno, so the helpers keep it across the clean-up calls that could
 * change it.
 */
#include "show/png.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/output_file.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace sim {

namespace {

// Callback for the encoder, which hands back the output vector as context; each piece goes on the
// end.
void append(void *context, void *data, int size)
{
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const auto *p = static_cast<const uint8_t *>(data);
    out->insert(out->end(), p, p + size);
}

bool write_all(int fd, const std::vector<uint8_t> &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered, so each round goes on from what is done.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so one is supplied for the caller.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Closes fd; false with errno set if the close or an earlier step failed.
bool close_after(int fd, bool ok)
{
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok)
        errno = saved;
    return ok && closed;
}

bool write_in_place(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // Neither creates nor truncates: the target is already there and is not a regular file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    return close_after(fd, write_all(fd, bytes));
}

bool write_and_rename(const std::string &path, const std::vector<uint8_t> &bytes, mode_t mode)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // In the target's own directory, because rename() cannot cross file systems: "out/a.png" goes
    // through "out/.a.png.XXXXXX", whose X's mkstemp() replaces.
    std::string tmp = dir + "." + base + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    // mkstemp() makes the file private to its owner, so the wanted mode is set explicitly. Closing
    // comes before the rename, so an error reported only at close still leaves the old file in
    // place.
    const bool ok = close_after(fd, ::fchmod(fd, mode) == 0 && write_all(fd, bytes));
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    const int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return false;
}

} // namespace

std::vector<uint8_t> encode_png(const Image &image)
{
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(append, &out, image.width, image.height, 3, image.rgb.data(),
                                image.width * 3))
        out.clear();
    return out;
}

bool write_file_safely(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // Through a link to its file, also one not made yet, so the link stays.
    if (is_standard_output(path))
        return write_all(standard_output(), bytes);
    const std::string target = output_target(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return write_in_place(target, bytes);
        return write_and_rename(target, bytes, st.st_mode & 07777);
    }
    if (errno != ENOENT)
        return false;
    // The mask can only be read by setting it, so it is put back at once. fchmod() ignores it,
    // hence the masking by hand: 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return write_and_rename(target, bytes, 0666 & ~mask);
}

bool write_png(const std::string &path, const Image &image)
{
    const std::vector<uint8_t> png = encode_png(image);
    if (png.empty()) {
        errno = ENOMEM;
        return false;
    }
    return write_file_safely(path, png);
}

} // namespace sim
