/*
 * Exchanges packets of GDB's remote protocol over a Unix socket, framing payloads on the way out
 * and cutting replies out of a receive buffer. The buffer outlives a call, so several packets
 * arriving together are handed out one at a time. Bytes found ahead of a packet are kept apart for
 * take_acks().
 */
#include "gdb_client.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qtest {

GdbClient::~GdbClient() { close(); }

void GdbClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Retries every 20 ms until the timeout, so the server may begin listening after this call starts.
bool GdbClient::connect_unix(const std::string &path, double timeout_s)
{
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long>(timeout_s * 1000));
    while (std::chrono::steady_clock::now() < until) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) {
            fd_ = fd;
            return true;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void GdbClient::send_raw(const std::string &bytes)
{
    for (size_t done = 0; fd_ >= 0 && done < bytes.size();) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
        // peer into an error return instead of SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// The checksum is the byte sum modulo 256 in two hex digits: "OK" is 0x4F + 0x4B = 0x9A, sent as
// $OK#9a.
void GdbClient::send(const std::string &payload)
{
    unsigned sum = 0;
    for (const char c : payload)
        sum += static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    send_raw("$" + payload + tail);
}

std::string GdbClient::receive(double timeout_s)
{
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long>(timeout_s * 1000));
    for (;;) {
        while (!in_.empty() && in_[0] != '$') {
            acks_ += in_[0];
            in_.erase(0, 1);
        }
        const size_t hash = in_.find('#');
        // A packet is complete only with both digits after '#'. For $OK#9a, hash is 3 and six
        // bytes are needed.
        if (hash != std::string::npos && in_.size() >= hash + 3) {
            const std::string payload = in_.substr(1, hash - 1);
            in_.erase(0, hash + 3);
            return payload;
        }
        if (fd_ < 0)
            return "<closed>";
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // Tested after the buffer, so a packet already received is returned even when time is up.
        if (left.count() <= 0)
            return "<timeout>";
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            // The next pass finds no complete packet and reports "<closed>".
            close();
            continue;
        }
        in_.append(buf, size_t(n));
    }
}

// Skips replies starting with 'O', which carry console output, but keeps "OK". The timeout starts
// afresh for each packet.
std::string GdbClient::ask(const std::string &payload, double timeout_s)
{
    send(payload);
    for (;;) {
        const std::string r = receive(timeout_s);
        if (r.empty() || r[0] != 'O' || r == "OK")
            return r;
    }
}

std::string GdbClient::take_acks()
{
    std::string a;
    a.swap(acks_);
    return a;
}

// `at` counts hex digits, not bytes. Reading from the last pair back, "78563412" gives 0x12345678.
unsigned le32(const std::string &hex, size_t at)
{
    unsigned v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | unsigned(std::stoul(hex.substr(at + size_t(i) * 2, 2), nullptr, 16));
    return v;
}

} // namespace qtest
