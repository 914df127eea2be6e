/*
 * Opens one listening socket and hands out the connections made to it. listen() drops any earlier
 * socket, lets one of two bind helpers fill fd_ and address_, then starts listening; accept()
 * comes after that. path_ is set only for a unix socket, so it tells close() what to unlink and
 * accept() which kind of connection it has.
 */
#include "host/emulated/gdb_listener.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

GdbListener::~GdbListener() { close(); }

void GdbListener::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // path_ is set only after a successful bind, so a failed bind on someone else's file never
    // deletes that file.
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

bool GdbListener::bind_unix(const std::string &path, std::string &why)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The limit leaves room for the terminating NUL that the memcpy below copies along.
    if (path.empty() || path.size() >= sizeof sa.sun_path) {
        why = "a unix socket's path must have 1 to " + std::to_string(sizeof sa.sun_path - 1) +
              " bytes";
        return false;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // An existing file is never replaced: bind fails on it.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        // The reason is built before close(), whose system calls could overwrite errno.
        why = "cannot listen at " + path + ": " + std::strerror(errno);
        close();
        return false;
    }
    path_ = address_ = path;
    return true;
}

bool GdbListener::bind_loopback(const std::string &where, std::string &why)
{
    uint32_t port = 0;
    // At most five digits keeps stoul from overflowing or throwing; 99999 still gets through here
    // and is refused by the range check.
    bool digits = !where.empty() && where.size() <= 5;
    for (const char c : where)
        digits = digits && c >= '0' && c <= '9';
    if (digits)
        port = uint32_t(std::stoul(where));
    if (!digits || port > 65535) {
        why = "wants a port from 0 to 65535 or unix:PATH, not '" + where + "'";
        return false;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        why = "cannot listen on 127.0.0.1:" + where + ": " + std::strerror(errno);
        close();
        return false;
    }
    // getsockname has refilled sa, so a request for port 0 shows the port the system picked.
    address_ = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
    return true;
}

bool GdbListener::listen(const std::string &where, std::string &why)
{
    close();
    const bool bound =
        where.rfind("unix:", 0) == 0 ? bind_unix(where.substr(5), why) : bind_loopback(where, why);
    if (!bound)
        return false;
    if (::listen(fd_, 1) != 0) {
        why = "cannot listen at " + address_ + ": " + std::strerror(errno);
        close();
        return false;
    }
    return true;
}

int GdbListener::accept(std::string &why)
{
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // An empty path_ means TCP; a unix socket has no such option.
            if (path_.empty()) {
                const int on = 1; // small packets go out at once
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            }
            return fd;
        }
        // The peer gave up before it was accepted, so the wait goes on for the next one.
        if (errno == ECONNABORTED)
            continue;
        why = errno == EINTR ? "interrupted by a signal" : std::strerror(errno);
        return -1;
    }
}

} // namespace sim
