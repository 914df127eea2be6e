// The debugger's side of the GDB remote protocol, for tests: packets out with
// their checksums, replies in, acknowledgements taken as gdb takes them.
#pragma once

#include <string>

namespace qtest {

class GdbClient {
  public:
    explicit GdbClient(int fd = -1) : fd_(fd) {}
    ~GdbClient();
    GdbClient(const GdbClient &) = delete;
    GdbClient &operator=(const GdbClient &) = delete;

    // Connects to a unix socket, trying for up to timeout_s seconds (the
    // simulator makes it when it starts).
    bool connect_unix(const std::string &path, double timeout_s = 20);
    bool connected() const { return fd_ >= 0; }
    void close();

    // $payload#checksum.
    void send(const std::string &payload);
    // Bytes as they are, e.g. "\x03" for Ctrl-C or a broken packet.
    void send_raw(const std::string &bytes);
    // The next packet's payload ("O..." console output included), skipping
    // acknowledgements, which go to acks; "<closed>" when the connection ends
    // and "<timeout>" after timeout_s seconds.
    std::string receive(double timeout_s = 60);
    // send() then receive(), console output skipped.
    std::string ask(const std::string &payload, double timeout_s = 60);
    // What came outside packets since the last call: '+', '-'.
    std::string take_acks();

  private:
    int fd_ = -1;
    std::string in_;
    std::string acks_;
};

// "aabbccdd" (memory order) as a little-endian 32-bit value.
unsigned le32(const std::string &hex, size_t at = 0);

} // namespace qtest
