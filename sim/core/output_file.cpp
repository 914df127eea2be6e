/*
 * Writes an output under a temporary name in the target's directory and renames it over the target
 * on commit, so a reader of the final name never meets half a file. open resolves the links and
 * picks between writing in place and a temporary; commit or abandon ends the stream. An empty
 * temp_ marks a stream written in place, which has nothing to rename or unlink. Temporaries are
 * also listed in a fixed global table, which a signal handler can walk without touching any
 * stream.
 */
#include "core/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Temporary files of the streams open now, for a signal handler to remove.
constexpr int max_temporaries = 16;
// A fixed array with an atomic flag, since a handler may interrupt a std::string halfway through a
// change.
struct Temporary {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};
Temporary temporaries[max_temporaries];

int remember(const std::string &path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < max_temporaries; ++i) {
        if (!temporaries[i].used.load()) {
            std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
            // Set only after the path is complete, so a handler that sees the flag never reads
            // half a name.
            temporaries[i].used.store(true);
            return i;
        }
    }
    // With the table full the stream still works; only the signal handler will not know its file.
    return -1;
}

void forget(int slot)
{
    if (slot >= 0)
        temporaries[slot].used.store(false);
}

std::string directory_of(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

int standard_output_fd = 1;

} // namespace

void set_standard_output(int fd) { standard_output_fd = fd; }
int standard_output() { return standard_output_fd; }

std::string output_target(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // A pipe or a device is written in place, through whatever links
        // lead to it (/dev/fd/3 among them).
        char resolved[PATH_MAX];
        if (!S_ISREG(st.st_mode) || !::realpath(path.c_str(), resolved))
            return path;
        return resolved;
    }
    // A link to a file not made yet: followed link by link.
    std::string at = path;
    // As the kernel does, a bounded number of links.
    for (int hops = 0; hops < 40; ++hops) {
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), link, sizeof link - 1);
        if (n < 0)
            return at;
        link[n] = '\0';
        // A relative link counts from the directory that holds it: out/log pointing to run1 gives
        // out/run1.
        at = link[0] == '/' ? std::string(link) : directory_of(at) + link;
    }
    return at;
}

OutputStream::~OutputStream() { abandon(); }

bool OutputStream::open(const std::string &path)
{
    abandon();
    path_ = path;
    if (is_standard_output(path)) {
        // A duplicate, so that closing the stream leaves the real descriptor open; 3 keeps it
        // clear of the standard three.
        const int fd = ::fcntl(standard_output_fd, F_DUPFD_CLOEXEC, 3);
        if (fd >= 0 && !(file_ = ::fdopen(fd, "w")))
            ::close(fd);
        target_ = path;
        return file_ != nullptr;
    }
    target_ = output_target(path);
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return false;
    if (exists && !S_ISREG(st.st_mode)) {
        // A pipe or a device: written as it comes.
        file_ = std::fopen(target_.c_str(), "w");
        return file_ != nullptr;
    }
    mode_t mode = st.st_mode & 07777;
    if (!exists) {
        // The mask can only be read by setting it, so it is put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const auto slash = target_.rfind('/');
    // out/log.txt becomes out/.log.txt.XXXXXX; staying in one directory keeps the rename within
    // one file system.
    std::string temp = directory_of(target_) + "." +
                       (slash == std::string::npos ? target_ : target_.substr(slash + 1)) +
                       ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    temp_ = temp;
    slot_ = remember(temp_);
    // mkostemp creates the file for its owner only, so the old file's mode, or the usual one for a
    // new file, is applied here.
    if (::fchmod(fd, mode) != 0 || !(file_ = ::fdopen(fd, "w"))) {
        const int saved = errno;
        if (!file_)
            ::close(fd);
        abandon();
        errno = saved;
        return false;
    }
    return true;
}

bool OutputStream::commit()
{
    if (!file_)
        return true;
    const bool bad = std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    // Cleared even when fclose failed, since the stream is gone either way and abandon must not
    // close it again.
    file_ = nullptr;
    if (bad || !closed) {
        // The error flag may stem from a much earlier write whose errno is lost; EIO stands in
        // when it reads 0.
        const int saved = errno ? errno : EIO;
        abandon();
        errno = saved;
        return false;
    }
    if (!temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int saved = errno;
        abandon();
        errno = saved;
        return false;
    }
    // Released after the rename: a signal in between merely tries to unlink a name that no longer
    // exists.
    forget(slot_);
    slot_ = -1;
    temp_.clear();
    return true;
}

void OutputStream::abandon()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    // Unlinked before its slot is given up, so a signal between the two still finds the file
    // listed.
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    forget(slot_);
    slot_ = -1;
}

void remove_output_temporaries() noexcept
{
    for (Temporary &t : temporaries) {
        if (t.used.load())
            ::unlink(t.path);
    }
}

} // namespace sim
