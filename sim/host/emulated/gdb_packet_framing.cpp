// The protocol's framing: $payload#checksum packets, acknowledgements and
// their retransmission, gdb's Ctrl-C byte, and a connection that breaks.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

#include "host/emulated/gdb_encoding.h"
#include "host/emulated/gdb_server.h"

namespace sim {

using namespace gdb;

GdbServer::GdbServer(GdbTarget &target, std::function<void(const std::string &)> say)
    : target_(target), say_(std::move(say))
{
    if (!say_)
        say_ = [](const std::string &line) { std::fprintf(stderr, "sim: %s\n", line.c_str()); };
}

GdbServer::~GdbServer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void GdbServer::attach(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    in_.clear();
    last_sent_.clear();
    ack_ = true;
    waiting_ = false;
    g_thread_ = c_thread_ = 0;
}

void GdbServer::drop(const std::string &why)
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    say_("gdb: " + why + "; the run goes on");
}

void GdbServer::send_raw(const std::string &bytes)
{
    for (size_t done = 0; fd_ >= 0 && done < bytes.size();) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            drop("the debugger's connection broke");
            return;
        }
        done += size_t(n);
    }
}

void GdbServer::send_packet(const std::string &payload)
{
    const uint8_t sum = checksum(payload);
    last_sent_ = "$" + payload + "#" + hex_of(&sum, 1);
    send_raw(last_sent_);
}

// The packet whose '#' is at end, taken off the input and acknowledged when
// its checksum holds.
bool GdbServer::take_frame(size_t end, std::string &packet)
{
    const std::string payload = in_.substr(1, end - 1);
    const int hi = hex_value(in_[end + 1]), lo = hex_value(in_[end + 2]);
    in_.erase(0, end + 3);
    if (hi < 0 || lo < 0 || checksum(payload) != uint8_t(hi << 4 | lo)) {
        say_("gdb: packet with a bad checksum ignored: " + shown(payload));
        if (ack_)
            send_raw("-");
        return false;
    }
    if (ack_)
        send_raw("+");
    packet = payload;
    return true;
}

// A whole packet or a Ctrl-C from the bytes received; none until more come.
GdbServer::Input GdbServer::take_buffered(std::string &packet)
{
    while (!in_.empty()) {
        const char c = in_[0];
        if (c != '$') {
            // '+' acknowledges, '-' asks for the last packet again; anything
            // else between packets is noise.
            in_.erase(0, 1);
            if (c == 0x03)
                return Input::interrupt;
            if (c == '-' && !last_sent_.empty())
                send_raw(last_sent_);
            continue;
        }
        const size_t end = in_.find('#');
        const size_t restart = in_.find('$', 1);
        if (restart != std::string::npos && restart < end) {
            say_("gdb: packet cut short ignored: " + shown(in_.substr(0, restart)));
            in_.erase(0, restart);
            continue;
        }
        if (end == std::string::npos || in_.size() < end + 3) {
            if (in_.size() > max_pending) {
                say_("gdb: packet too long ignored: " + shown(in_));
                in_.clear();
            }
            return Input::none;
        }
        if (take_frame(end, packet))
            return Input::packet;
    }
    return Input::none;
}

GdbServer::Input GdbServer::next(std::string &packet, bool block)
{
    for (;;) {
        const Input buffered = take_buffered(packet);
        if (buffered != Input::none)
            return buffered;
        if (fd_ < 0)
            return Input::gone;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, block ? 0 : MSG_DONTWAIT);
        if (n > 0) {
            in_.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && !block && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Input::none;
        // A signal while gdb holds the program is for the simulator (SIGINT,
        // SIGTERM): the program goes on, to act on it.
        drop(n == 0 || errno == ECONNRESET ? "the debugger has gone"
             : errno == EINTR
                 ? "interrupted by a signal, the debugger lets go"
                 : std::string("the debugger's connection broke: ") + std::strerror(errno));
        return Input::gone;
    }
}

} // namespace sim
