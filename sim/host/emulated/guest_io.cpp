// The guest's standard streams and its /dev/mem: what it may reach of the
// host. Every host buffer a call needs is bounded, whatever length the guest
// names: copies go in chunks.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "board/board.h"
#include "host/emulated/guest_calls.h"
#include "host/emulated/terminal_text.h"

namespace sim {

namespace {

// The most any call copies through the host at once.
constexpr uint32_t chunk_bytes = 64 * 1024;
// What one getrandom returns at most, as Linux caps it.
constexpr uint32_t getrandom_most = 0x1FFFFFF;

// The guest's open flags (MIPS values) as the build machine's.
int host_open_flags(uint32_t g)
{
    int h = int(g & 3); // access mode
    const std::pair<uint32_t, int> bits[] = {
        {0x0008, O_APPEND},    {0x0010, O_DSYNC},           {0x0080, O_NONBLOCK},
        {0x0100, O_CREAT},     {0x0200, O_TRUNC},           {0x0400, O_EXCL},
        {0x0800, O_NOCTTY},    {0x4000, O_SYNC & ~O_DSYNC}, {0x10000, O_DIRECTORY},
        {0x20000, O_NOFOLLOW}, {0x80000, O_CLOEXEC},
    };
    // 0x2000 (O_LARGEFILE) is implied on a 64-bit machine.
    for (const auto &[gb, hb] : bits) {
        if (g & gb)
            h |= hb;
    }
    return h;
}

constexpr uint32_t g_tcgets = 0x540D, g_tiocgwinsz = 0x40087468;

// Reads guest memory from addr on into buf, as much of len as is mapped
// there, page by page where the whole does not read.
uint32_t read_mapped(GuestMemory &memory, uint32_t addr, uint8_t *buf, uint32_t len)
{
    if (memory.read(addr, buf, len))
        return len;
    uint32_t done = 0;
    while (done < len) {
        const uint32_t page_left = guest_page - (addr + done) % guest_page;
        const uint32_t n = std::min(page_left, len - done);
        if (!memory.read(addr + done, buf + done, n))
            break;
        done += n;
    }
    return done;
}

bool write_all(int fd, const void *p, size_t n)
{
    const char *c = static_cast<const char *>(p);
    while (n) {
        const ssize_t w = ::write(fd, c, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        c += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

int GuestMachine::host_fd(uint32_t fd) const
{
    const auto it = streams_.find(int(fd));
    if (it == streams_.end())
        return -1;
    return it->second == 0 && empty_stdin_ >= 0 ? empty_stdin_ : it->second;
}

// Like Linux's write: as much as the guest's memory holds of the buffer, in
// order; EFAULT when not even its first byte is there.
int64_t GuestMachine::sys_write(uint32_t fd, uint32_t buf, uint32_t len)
{
    const int host = host_fd(fd);
    if (host != 1 && host != 2)
        return -EBADF;
    if (!terminal_[host - 1] && isatty(host))
        terminal_[host - 1] = std::make_unique<TerminalText>();
    std::vector<uint8_t> bytes(std::min(len, chunk_bytes));
    uint32_t done = 0;
    while (done < len) {
        const uint32_t want = std::min(len - done, chunk_bytes);
        const uint32_t got = read_mapped(memory_, buf + done, bytes.data(), want);
        if (got == 0)
            return done ? int64_t(done) : -EFAULT;
        if (host == 1)
            board_.run().program_output({reinterpret_cast<const char *>(bytes.data()), got});
        bool written;
        if (TerminalText *term = terminal_[host - 1].get()) {
            const std::string shown = term->show(bytes.data(), got);
            written = write_all(host, shown.data(), shown.size());
        } else {
            written = write_all(host, bytes.data(), got);
        }
        if (!written)
            return done ? int64_t(done) : -guest_errno(errno);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

int64_t GuestMachine::Calls::write(GuestMachine &m, Thread &, const uint32_t *a)
{
    return m.sys_write(a[0], a[1], a[2]);
}

int64_t GuestMachine::Calls::writev(GuestMachine &m, Thread &, const uint32_t *a)
{
    int64_t total = 0;
    for (uint32_t i = 0; i < a[2]; ++i) {
        uint32_t iov[2];
        if (!m.memory_.read(a[1] + i * 8, iov, 8))
            return total ? total : -EFAULT;
        const int64_t n = m.sys_write(a[0], iov[0], iov[1]);
        if (n < 0)
            return total ? total : n;
        total += n;
        if (uint64_t(n) < iov[1])
            break;
    }
    return total;
}

// Standard input only: the simulator's with --stdin, else empty.
int64_t GuestMachine::Calls::read(GuestMachine &m, Thread &, const uint32_t *a)
{
    const int host = m.host_fd(a[0]);
    if (host < 0 || host == 1 || host == 2)
        return -EBADF;
    std::vector<uint8_t> bytes(std::min(a[2], chunk_bytes));
    ssize_t n;
    do {
        n = ::read(host, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -guest_errno(errno);
    return m.memory_.write(a[1], bytes.data(), uint32_t(n)) ? n : -EFAULT;
}

int64_t GuestMachine::Calls::getrandom(GuestMachine &m, Thread &, const uint32_t *a)
{
    const uint32_t len = std::min(a[1], getrandom_most);
    std::vector<uint8_t> bytes(std::min(len, chunk_bytes));
    uint32_t done = 0;
    while (done < len) {
        const uint32_t n = std::min(len - done, chunk_bytes);
        for (uint32_t i = 0; i < n; ++i)
            bytes[i] = uint8_t(m.next_random());
        if (!m.memory_.write(a[0] + done, bytes.data(), n))
            return done ? int64_t(done) : -EFAULT;
        done += n;
    }
    return done;
}

int64_t GuestMachine::Calls::open(GuestMachine &m, Thread &, const uint32_t *a)
{
    std::string path;
    if (!m.memory_.read_string(a[0], path))
        return -EFAULT;
    const int fd = m.board_.os().open(path.c_str(), host_open_flags(a[1]));
    return fd < 0 ? -guest_errno(errno) : fd;
}

int64_t GuestMachine::Calls::openat(GuestMachine &m, Thread &t, const uint32_t *a)
{
    return open(m, t, a + 1);
}

int64_t GuestMachine::Calls::close(GuestMachine &m, Thread &, const uint32_t *a)
{
    if (a[0] > 2)
        m.streams_.erase(int(a[0]));
    return 0;
}

int64_t GuestMachine::Calls::dup(GuestMachine &m, Thread &, const uint32_t *a)
{
    const auto it = m.streams_.find(int(a[0]));
    if (it == m.streams_.end())
        return -EBADF;
    int fd = 3;
    while (m.streams_.count(fd))
        ++fd;
    m.streams_[fd] = it->second;
    return fd;
}

int64_t GuestMachine::Calls::fcntl(GuestMachine &m, Thread &, const uint32_t *a)
{
    const int host = m.host_fd(a[0]);
    if (host < 0)
        return -EBADF;
    if (a[1] != 3) // F_GETFL; F_GETFD, F_SETFD and the rest change nothing here
        return 0;
    const int fl = ::fcntl(host, F_GETFL);
    if (fl < 0)
        return -guest_errno(errno);
    return (fl & O_ACCMODE) | (fl & O_APPEND ? 0x8 : 0) | (fl & O_NONBLOCK ? 0x80 : 0);
}

// What the program learns is whether its stream is a terminal, as on the
// board with the same redirection; the terminal's settings stay ours.
int64_t GuestMachine::Calls::ioctl(GuestMachine &m, Thread &, const uint32_t *a)
{
    const int fd = m.host_fd(a[0]);
    if (fd < 0)
        return -ENOTTY;
    if (a[1] == g_tcgets) {
        struct termios tio;
        if (tcgetattr(fd, &tio) != 0)
            return -guest_errno(errno);
        const std::string zeros(40, '\0');
        return m.memory_.write(a[2], zeros.data(), 40) ? 0 : -EFAULT;
    }
    if (a[1] == g_tiocgwinsz) {
        struct winsize ws;
        if (::ioctl(fd, TIOCGWINSZ, &ws) != 0)
            return -guest_errno(errno);
        return m.memory_.write(a[2], &ws, sizeof ws) ? 0 : -EFAULT;
    }
    return -ENOTTY;
}

int64_t GuestMachine::Calls::statx(GuestMachine &m, Thread &, const uint32_t *a)
{
    const int fd = m.host_fd(a[0]);
    std::string path;
    if (!m.memory_.read_string(a[1], path))
        return -EFAULT;
    // Only the standard streams exist for the program besides /dev/mem; they
    // are what ours are (standard input /dev/null without --stdin).
    if (!path.empty() || fd < 0)
        return -ENOENT;
    struct statx sx;
    if (::statx(fd, "", int(a[2]) | AT_EMPTY_PATH, a[3], &sx) != 0)
        return -guest_errno(errno);
    return m.memory_.write(a[4], &sx, sizeof sx) ? 0 : -EFAULT;
}

} // namespace sim
